#include "models/unit_SearchModel.h"

#include <QSet>
#include <stdexcept>
#include <unordered_map>

#include "db/SqliteConnection.h"
#include "models/unit_ProjectAccess.h"
#include "models/unit_SearchIndex.h"
#include "unit_DataLog.h"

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
  // The trigram index narrows the rows LIKE reads, for terms long enough.
  auto &c = FManager.Connection();
  const bool indexed = qor::search::HasIndex(c);
  // MariaDB's: the rows written since it was last folded are folded first, a
  // few thousand at most (the search reads those left in the queue).
  if (indexed && c.dialect() == db::Dialect::MariaDB) {
    try {
      qor::search::FoldQueued(c, 5000);
    } catch (const db::EDatabaseError &) {
      qor::log::Caught(lcData, QStringLiteral("Folding the search index's queue"));
    }
  }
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

std::vector<qint64> TSearchModel::TermGrams(const QString &Term) {
  std::vector<qint64> all = qor::search::TextGrams(Term);
  if (all.size() <= 4) return all;
  const size_t n = all.size();
  return {all[0], all[n / 3], all[2 * n / 3], all[n - 1]};
}

QStringList TSearchModel::PassStatements(const QString &Scope, bool Indexed, int Grams) {
  auto &c = FManager.Connection();
  auto q = [&](const char *name) { return c.quote(QString::fromLatin1(name)); };
  auto col = [&](const char *alias, const char *name) { return QString::fromLatin1(alias) + "." + q(name); };
  const bool maria = c.dialect() == db::Dialect::MariaDB;
  // A server's LIKE narrows the rows read, and each text read is then tested
  // as SQLite's LIKE does (pass): on MariaDB with the collation that takes
  // the most letters for the same (accents and all), so that nothing SQLite
  // would find is left unread.
  const QString like = maria ? QStringLiteral("LIKE ? COLLATE utf8mb4_unicode_520_ci ESCAPE '%1'").arg(QString(db::likeEscape))
                             : c.likeOperator();
  const QString itemColumns = "SELECT " + col("i", "ID") + ", " + col("i", "ProjectID") + ", " + col("i", "FolderID") + ", " +
                              col("i", "Title") + ", " + col("p", "Title") + ", " + col("f", "Title");
  const QString paths = " LEFT JOIN " + q("Projects") + " p ON " + col("p", "Id") + " = " + col("i", "ProjectID") +
                        " LEFT JOIN " + q("Folders") + " f ON " + col("f", "Id") + " = " + col("i", "FolderID") + " AND " +
                        col("i", "FolderID") + " > 0";
  // The scope test precedes the pattern tests, so its values are bound first.
  QString where = " WHERE " + col("i", "IsDeleted") + " = 0";
  if (!Scope.isEmpty()) where += " AND (" + Scope + ")";
  // SQLite's index: rows whose folded text holds every trigram of the term.
  const bool fts = Indexed && !maria;
  const auto candidates = [&](const char *alias, const char *key, const char *table) {
    return fts ? " AND " + col(alias, key) + " IN (SELECT rowid FROM " + q(table) + " WHERE " + q(table) + " MATCH ?)" : QString();
  };
  // MariaDB's index: the keys of the rows of source Source that hold the
  // bound trigrams, and of those queued to be folded. They lead the join:
  // the server then reads only these rows.
  const bool grams = Indexed && maria && Grams > 0;
  const auto keys = [&](int Source) {
    const QString g = q(qor::search::GramsTable), src = QString::number(Source);
    QString sql = "(SELECT g0." + q("RowId") + " AS k FROM " + g + " g0";
    for (int n = 1; n < Grams; ++n) {
      const QString a = QStringLiteral("g%1").arg(n);
      sql += " INNER JOIN " + g + " " + a + " ON " + a + "." + q("Src") + " = " + src + " AND " + a + "." + q("Gram") + " = ? AND " +
             a + "." + q("RowId") + " = g0." + q("RowId");
    }
    sql += " WHERE g0." + q("Src") + " = " + src + " AND g0." + q("Gram") + " = ? UNION SELECT " + q("RowId") + " FROM " +
           q(qor::search::QueueTable) + " WHERE " + q("Src") + " = " + src + ") c";
    return sql;
  };
  QStringList out;
  const QString itemsFrom = grams ? keys(0) + " STRAIGHT_JOIN " + q("Items") + " i ON " + col("i", "ID") + " = c.k"
                                  : q("Items") + " i";
  out << itemColumns + ", " + col("i", "Description") + ", " + col("i", "Properties") + " FROM " + itemsFrom + paths + where +
             " AND (" + col("i", "Title") + " " + like + " OR " + col("i", "Description") + " " + like + " OR " +
             col("i", "Properties") + " " + like + ")" + candidates("i", "ID", "SearchItems") + " ORDER BY " + col("i", "ID");
  // MariaDB starts these joins from the items, for their order, and looks up
  // each item's rows by index: several times slower than reading the searched
  // table through once. Unless a scope with values may narrow the items, the
  // searched table leads.
  const bool tableLeads = maria && !Scope.contains(QLatin1Char('?'));
  auto joined = [&](int Source, const char *table, const char *key, const char *column, const char *ftsTable) {
    const QString from = grams ? keys(Source) + " STRAIGHT_JOIN " + q(table) + " x ON " + col("x", key) + " = c.k STRAIGHT_JOIN " +
                                     q("Items") + " i"
                         : tableLeads ? q(table) + " x STRAIGHT_JOIN " + q("Items") + " i"
                                      : q("Items") + " i INNER JOIN " + q(table) + " x";
    return itemColumns + ", " + col("x", column) + " FROM " + from + " ON " + col("x", "ItemID") + " = " + col("i", "ID") + paths +
           where + " AND " + col("x", column) + " " + like + candidates("x", key, ftsTable) + " ORDER BY " + col("i", "ID") + ", " +
           col("x", key);
  };
  out << joined(1, "LabEntries", "ID", "Title", "SearchEntries") << joined(2, "Files", "Id", "Title", "SearchFiles")
      << joined(3, "DataValues", "Id", "Description", "SearchValues");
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
  const bool maria = FManager.Connection().dialect() == db::Dialect::MariaDB;
  // A term shorter than a trigram reads every row.
  const QString match = Indexed && !maria ? qor::search::MatchQuery(Text) : QString();
  const std::vector<qint64> grams = Indexed && maria ? TermGrams(Text) : std::vector<qint64>();
  const QStringList statements = PassStatements(scope ? scope->Sql : QString(), !match.isEmpty() || !grams.empty(), int(grams.size()));
  // Every text is tested as SQLite's LIKE tests it: a server's collation may
  // also take letters for the same that differ in their accents.
  const auto holds = [&](const QString &Text) { return db::unicodeLike(Pattern, Text, db::likeEscape); };
  QSet<QString> seen;
  for (int s = 0; s < statements.size(); ++s) {
    const TSearchResultKind kind = kinds[s];
    auto st = FManager.Connection().prepare(statements[s]);
    int n = 1;
    // Bound in the order they stand: the trigrams of the joins (g1, g2, ...) before g0's.
    if (!grams.empty() && kind != srkTag) {
      for (size_t g = 1; g < grams.size(); ++g) st->bind(n++, grams[g]);
      st->bind(n++, grams[0]);
    }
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
        // The first field that holds the pattern.
        if (holds(r.ItemTitle))
          r.MatchedField = QStringLiteral("Title");
        else if (holds(db::toText(st->value(6, db::ValueType::Text))))
          r.MatchedField = QStringLiteral("Description");
        else if (holds(db::toText(st->value(7, db::ValueType::Text))))
          r.MatchedField = QStringLiteral("Properties");
        else
          continue;
      } else {
        r.EntityName = db::toText(st->value(6, db::ValueType::Text));
        if (!holds(r.EntityName)) continue;
        r.MatchedField = QString::fromLatin1(fields[s]);
      }
      const QString key = QStringLiteral("%1|%2|%3").arg(r.ItemId).arg(int(kind)).arg(r.EntityName);
      if (seen.contains(key)) continue;
      seen.insert(key);
      Out.push_back(std::move(r));
    }
  }
}
