#include "models/unit_SearchModel.h"

#include <QSet>
#include <stdexcept>
#include <unordered_map>

#include "db/SqliteConnection.h"
#include "models/unit_ProjectAccess.h"
#include "models/unit_SearchIndex.h"

namespace db = qor::db;

std::vector<TSearchResult> TSearchModel::Search(const QString &Term) { return run(Term, std::nullopt); }

std::vector<TSearchResult> TSearchModel::Search(const QString &Term, qint32 UserId, TDBRole Role) {
  TProjectAccessReader reader(FManager);
  return run(Term, reader.ReadableProjects("i." + FManager.Connection().quote("ProjectID"), reader.User(UserId, Role)));
}

namespace {
// The words a word search runs a pass for.
QStringList searchedWords(const QString &Term) {
  QStringList words;
  for (const QString &w : Term.split(QLatin1Char(' '), Qt::SkipEmptyParts))
    if (w.size() >= 2) words << w;
  return words;
}
}  // namespace

QString TSearchModel::Refusal(const QString &Term) {
  const qsizetype n = searchedWords(Term).size();
  if (n <= MaxWords) return {};
  return QStringLiteral("The search has %1 words; search for at most %2 words at a time.").arg(n).arg(MaxWords);
}

std::vector<TSearchResult> TSearchModel::run(const QString &Term, const std::optional<TSqlCondition> &scope) {
  std::vector<TSearchResult> result;
  if (Term.size() < 2) return result;
  if (const QString why = Refusal(Term); !why.isEmpty()) throw std::invalid_argument(why.toStdString());
  // SQLite's trigram index narrows the rows LIKE reads, for terms long enough.
  const bool indexed = qor::search::HasIndex(FManager.Connection());
  // What the user typed is matched as it stands: a "%" or "_" is a character to find.
  pass(Term, indexed, scope, result);
  const QStringList words = Term.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (!result.empty() || words.size() < 2) return result;

  std::vector<std::vector<TSearchResult>> lists;
  for (const QString &w : searchedWords(Term)) {
    lists.emplace_back();
    pass(w, indexed, scope, lists.back());
  }
  // An item qualifies when every word list holds it.
  std::unordered_map<qint32, size_t> listsHolding;
  for (const auto &list : lists) {
    QSet<qint32> seen;
    for (const auto &hit : list)
      if (!seen.contains(hit.ItemId)) {
        seen.insert(hit.ItemId);
        ++listsHolding[hit.ItemId];
      }
  }
  std::unordered_map<qint32, size_t> appended;  // item id -> index in result
  for (const auto &list : lists)
    for (const auto &hit : list) {
      if (listsHolding[hit.ItemId] != lists.size()) continue;
      auto at = appended.find(hit.ItemId);
      if (at == appended.end()) {
        TSearchResult r = hit;
        r.Kind = srkItem;
        r.EntityName = r.ItemTitle;
        appended.emplace(hit.ItemId, result.size());
        result.push_back(std::move(r));
      } else {
        QString &field = result[at->second].MatchedField;
        if (!field.contains(hit.MatchedField)) field += QStringLiteral(", ") + hit.MatchedField;
      }
    }
  return result;
}

QStringList TSearchModel::PassStatements(const QString &Scope, bool Indexed) {
  auto &c = FManager.Connection();
  auto q = [&](const char *name) { return c.quote(QString::fromLatin1(name)); };
  auto col = [&](const char *alias, const char *name) { return QString::fromLatin1(alias) + "." + q(name); };
  const QString like = c.likeOperator();
  const QString itemColumns = "SELECT " + col("i", "ID") + ", " + col("i", "ProjectID") + ", " + col("i", "FolderID") + ", " +
                              col("i", "Title") + ", " + col("p", "Title") + ", " + col("f", "Title");
  const QString paths = " LEFT JOIN " + q("Projects") + " p ON " + col("p", "Id") + " = " + col("i", "ProjectID") +
                        " LEFT JOIN " + q("Folders") + " f ON " + col("f", "Id") + " = " + col("i", "FolderID") + " AND " +
                        col("i", "FolderID") + " > 0";
  // The scope test precedes the pattern tests, so its values are bound first.
  QString where = " WHERE " + col("i", "IsDeleted") + " = 0";
  if (!Scope.isEmpty()) where += " AND (" + Scope + ")";
  // The index's candidates: rows whose folded text holds every trigram of the term.
  const auto candidates = [&](const char *alias, const char *key, const char *fts) {
    return Indexed ? " AND " + col(alias, key) + " IN (SELECT rowid FROM " + q(fts) + " WHERE " + q(fts) + " MATCH ?)" : QString();
  };
  QStringList out;
  out << itemColumns + ", " + col("i", "Description") + " FROM " + q("Items") + " i" + paths + where + " AND (" +
             col("i", "Title") + " " + like + " OR " + col("i", "Description") + " " + like + " OR " + col("i", "Properties") +
             " " + like + ")" + candidates("i", "ID", "SearchItems") + " ORDER BY " + col("i", "ID");
  // MariaDB starts these joins from the items, for their order, and looks up
  // each item's rows by index: several times slower than reading the searched
  // table through once. Unless a scope with values may narrow the items, the
  // searched table leads.
  const bool tableLeads = c.dialect() == db::Dialect::MariaDB && !Scope.contains(QLatin1Char('?'));
  auto joined = [&](const char *table, const char *key, const char *column, const char *fts) {
    const QString from = tableLeads ? q(table) + " x STRAIGHT_JOIN " + q("Items") + " i"
                                    : q("Items") + " i INNER JOIN " + q(table) + " x";
    return itemColumns + ", " + col("x", column) + " FROM " + from + " ON " +
           col("x", "ItemID") + " = " + col("i", "ID") + paths + where + " AND " + col("x", column) + " " + like +
           candidates("x", key, fts) + " ORDER BY " + col("i", "ID") + ", " + col("x", key);
  };
  out << joined("LabEntries", "ID", "Title", "SearchEntries") << joined("Files", "Id", "Title", "SearchFiles")
      << joined("DataValues", "Id", "Description", "SearchValues");
  out << itemColumns + ", " + col("t", "Name") + " FROM " + q("Tags") + " t INNER JOIN " + q("ItemTags") + " it ON " +
             col("it", "TagId") + " = " + col("t", "Id") + " INNER JOIN " + q("Items") + " i ON " + col("i", "ID") + " = " +
             col("it", "ItemId") + paths + where + " AND " + col("t", "Name") + " " + like + " ORDER BY " + col("t", "Id") +
             ", " + col("it", "Id");
  return out;
}

void TSearchModel::pass(const QString &Text, bool Indexed, const std::optional<TSqlCondition> &scope,
                        std::vector<TSearchResult> &Out) {
  static const TSearchResultKind kinds[] = {srkItem, srkEntry, srkFile, srkValue, srkTag};
  static const char *const fields[] = {"", "Protocol Title", "File Name", "Value Description", "Tag"};
  const QString Pattern = "%" + db::likeLiteral(Text) + "%";
  // A term shorter than a trigram reads every row.
  const QString match = Indexed ? qor::search::MatchQuery(Text) : QString();
  const QStringList statements = PassStatements(scope ? scope->Sql : QString(), !match.isEmpty());
  QSet<QString> seen;
  for (int s = 0; s < statements.size(); ++s) {
    const TSearchResultKind kind = kinds[s];
    auto st = FManager.Connection().prepare(statements[s]);
    int n = 1;
    if (scope)
      for (const auto &v : scope->Params) st->bind(n++, v);
    for (int k = 0; k < (kind == srkItem ? 3 : 1); ++k) st->bind(n++, Pattern);
    if (!match.isEmpty() && kind != srkTag) st->bind(n++, match);
    st->execute();
    while (st->next()) {
      TSearchResult r;
      r.Kind = kind;
      r.ItemId = qint32(db::toInt(st->value(0, db::ValueType::Integer)));
      r.ProjectId = qint32(db::toInt(st->value(1, db::ValueType::Integer)));
      r.FolderId = qint32(db::toInt(st->value(2, db::ValueType::Integer)));
      r.ItemTitle = db::toText(st->value(3, db::ValueType::Text));
      r.ProjectPath = db::toText(st->value(4, db::ValueType::Text));
      if (!st->isNull(5)) r.ProjectPath += QStringLiteral(" > ") + db::toText(st->value(5, db::ValueType::Text));
      if (kind == srkItem) {
        r.EntityName = r.ItemTitle;
        // The first field that holds the pattern, tested as the database did.
        if (db::unicodeLike(Pattern, r.ItemTitle, db::likeEscape))
          r.MatchedField = QStringLiteral("Title");
        else if (db::unicodeLike(Pattern, db::toText(st->value(6, db::ValueType::Text)), db::likeEscape))
          r.MatchedField = QStringLiteral("Description");
        else
          r.MatchedField = QStringLiteral("Properties");
      } else {
        r.EntityName = db::toText(st->value(6, db::ValueType::Text));
        r.MatchedField = QString::fromLatin1(fields[s]);
      }
      const QString key = QStringLiteral("%1|%2|%3").arg(r.ItemId).arg(int(kind)).arg(r.EntityName);
      if (seen.contains(key)) continue;
      seen.insert(key);
      Out.push_back(std::move(r));
    }
  }
}
