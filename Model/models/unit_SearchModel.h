#pragma once
// Free-text search over item titles, descriptions and properties, lab-entry
// titles, file titles, value descriptions and tag names. Deleted items are
// never returned.
#include <optional>

#include "entities/Entities.h"
#include "models/unit_ProjectAccess.h"
#include "unit_QORDB_Dictionary.h"
#include "unit_TQORModel.h"

enum TSearchResultKind : int { srkItem, srkEntry, srkFile, srkValue, srkTag };

struct TSearchResult {
  TSearchResultKind Kind = srkItem;
  qint32 ItemId = 0;
  qint32 ProjectId = 0;
  qint32 FolderId = 0;
  QString ItemTitle;
  QString EntityName;    // the matching text: item, entry or file title, value description, tag name
  QString MatchedField;  // "Title", "Description", ..., or a ", "-joined list in a word search
  QString ProjectPath;   // project title [+ " > " + folder title]
};

class TSearchModel : public TManagerModel {
 public:
  explicit TSearchModel(TObjectManager &Manager) : TManagerModel(Manager) {}

  // Each word searched costs a pass over every table: a term with more
  // words (of at least two characters) than this is refused.
  static constexpr int MaxWords = 10;
  // Why the term is refused ("The search has 12 words; ..."), empty when it is not.
  static QString Refusal(const QString &Term);

  // Hits from every project. The term is found as it stands ("%" and "_"
  // are characters like any other), ignoring case; fewer than two characters give no
  // hits. When the whole term finds nothing and it has several words, items
  // matched by every word (in any of their fields) are returned. A term
  // with more than MaxWords words raises std::invalid_argument with Refusal's
  // text before anything is read.
  std::vector<TSearchResult> Search(const QString &Term);
  // The same, limited to the projects the user (acting with Role) can read
  // by the project access rule (unit_ProjectAccess).
  std::vector<TSearchResult> Search(const QString &Term, qint32 UserId, TDBRole Role);

  // The five statements of one pass over a pattern, in order (items, lab
  // entries, files, values, tags), limited by the condition Scope on the
  // items "i" when it is given. Bound: on MariaDB with Grams above 0 (its
  // search index), first Grams trigrams of the term (unit_SearchIndex
  // GramKey) in all but the last; then the scope's values, then the pattern
  // (three times in the first, once in the others), then, when Indexed on
  // SQLite (its search index), the index query (unit_SearchIndex
  // MatchQuery) in all but the last. Each row: item id, project id, folder
  // id, item title, project title, folder title, matching text (items: the
  // description, then the properties).
  QStringList PassStatements(const QString &Scope = {}, bool Indexed = false, int Grams = 0);
  // The trigrams of a term the MariaDB index is asked for: all of them up
  // to four, else four spread over it (the rows read are tested anyway).
  static std::vector<qint64> TermGrams(const QString &Term);

 private:
  std::vector<TSearchResult> run(const QString &Term, const std::optional<TSqlCondition> &scope);
  // The five statements of one text, appended to Out without duplicates.
  void pass(const QString &Text, bool Indexed, const std::optional<TSqlCondition> &scope, std::vector<TSearchResult> &Out);
};
