#include "models/unit_SearchModel.h"

#include <QSet>
#include <unordered_map>

#include "db/SqliteConnection.h"

namespace db = qor::db;

std::vector<TSearchResult> TSearchModel::Search(const QString &Term) { return run(Term, std::nullopt); }

std::vector<TSearchResult> TSearchModel::Search(const QString &Term, qint32 UserId, TDBRole Role) {
  return run(Term, Role >= dbSuper ? std::nullopt : std::optional<qint32>(UserId));
}

std::vector<TSearchResult> TSearchModel::run(const QString &Term, std::optional<qint32> scopeUser) {
  std::vector<TSearchResult> result;
  if (Term.size() < 2) return result;
  pass("%" + Term + "%", scopeUser, result);
  const QStringList words = Term.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (!result.empty() || words.size() < 2) return result;

  std::vector<std::vector<TSearchResult>> lists;
  for (const QString &w : words) {
    if (w.size() < 2) continue;
    lists.emplace_back();
    pass("%" + w + "%", scopeUser, lists.back());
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

void TSearchModel::pass(const QString &Pattern, std::optional<qint32> scopeUser, std::vector<TSearchResult> &Out) {
  auto &c = FManager.Connection();
  auto q = [&](const char *name) { return c.quote(QString::fromLatin1(name)); };
  const QString like = c.likeOperator();
  auto col = [&](const char *alias, const char *name) { return QString::fromLatin1(alias) + "." + q(name); };

  // Every statement returns the item, its project and folder titles, then
  // the matching text; the scope limits items to the user's projects.
  const QString itemColumns = "SELECT " + col("i", "ID") + ", " + col("i", "ProjectID") + ", " + col("i", "FolderID") +
                              ", " + col("i", "Title") + ", " + col("p", "Title") + ", " + col("f", "Title");
  const QString paths = " LEFT JOIN " + q("Projects") + " p ON " + col("p", "Id") + " = " + col("i", "ProjectID") +
                        " LEFT JOIN " + q("Folders") + " f ON " + col("f", "Id") + " = " + col("i", "FolderID") + " AND " +
                        col("i", "FolderID") + " > 0";
  QString where = " WHERE " + col("i", "IsDeleted") + " = 0";
  if (scopeUser)
    where += " AND " + col("i", "ProjectID") + " IN (SELECT " + q("Id") + " FROM " + q("Projects") + " WHERE " +
             q("OwnerId") + " = ? UNION SELECT " + q("ProjectID") + " FROM " + q("ProjectPermissions") + " WHERE " +
             q("UserID") + " = ?)";

  QSet<QString> seen;
  auto run = [&](const QString &sql, int patternCount, TSearchResultKind kind, const QString &field) {
    auto st = c.prepare(sql);
    int n = 1;
    if (scopeUser) {
      st->bind(n++, qint64(*scopeUser));
      st->bind(n++, qint64(*scopeUser));
    }
    for (int k = 0; k < patternCount; ++k) st->bind(n++, Pattern);
    st->execute();
    while (st->next()) {
      TSearchResult r;
      r.Kind = kind;
      r.ItemId = qint32(db::toInt(st->value(0, db::ValueType::Integer)));
      r.ProjectId = qint32(db::toInt(st->value(1, db::ValueType::Integer)));
      r.FolderId = qint32(db::toInt(st->value(2, db::ValueType::Integer)));
      r.ItemTitle = db::toText(st->value(3, db::ValueType::Text));
      r.ProjectPath = db::toText(st->value(4, db::ValueType::Text));
      const QString folder = db::toText(st->value(5, db::ValueType::Text));
      if (!st->isNull(5)) r.ProjectPath += QStringLiteral(" > ") + folder;
      if (kind == srkItem) {
        r.EntityName = r.ItemTitle;
        // The first field that holds the pattern, tested as the database did.
        if (db::unicodeLike(Pattern, r.ItemTitle))
          r.MatchedField = QStringLiteral("Title");
        else if (db::unicodeLike(Pattern, db::toText(st->value(6, db::ValueType::Text))))
          r.MatchedField = QStringLiteral("Description");
        else
          r.MatchedField = QStringLiteral("Properties");
      } else {
        r.EntityName = db::toText(st->value(6, db::ValueType::Text));
        r.MatchedField = field;
      }
      const QString key = QStringLiteral("%1|%2|%3").arg(r.ItemId).arg(int(kind)).arg(r.EntityName);
      if (seen.contains(key)) continue;
      seen.insert(key);
      Out.push_back(std::move(r));
    }
  };

  // The scope test precedes the pattern tests: bound scope first, then patterns.
  const QString scope = where;
  run(itemColumns + ", " + col("i", "Description") + " FROM " + q("Items") + " i" + paths + scope + " AND (" +
          col("i", "Title") + " " + like + " OR " + col("i", "Description") + " " + like + " OR " + col("i", "Properties") +
          " " + like + ") ORDER BY " + col("i", "ID"),
      3, srkItem, {});
  auto joined = [&](const char *table, const char *key, const char *column, TSearchResultKind kind, const QString &field) {
    run(itemColumns + ", " + col("x", column) + " FROM " + q("Items") + " i INNER JOIN " + q(table) + " x ON " +
            col("x", "ItemID") + " = " + col("i", "ID") + paths + scope + " AND " + col("x", column) + " " + like +
            " ORDER BY " + col("i", "ID") + ", " + col("x", key),
        1, kind, field);
  };
  joined("LabEntries", "ID", "Title", srkEntry, QStringLiteral("Protocol Title"));
  joined("Files", "Id", "Title", srkFile, QStringLiteral("File Name"));
  joined("DataValues", "Id", "Description", srkValue, QStringLiteral("Value Description"));
  run(itemColumns + ", " + col("t", "Name") + " FROM " + q("Tags") + " t INNER JOIN " + q("ItemTags") + " it ON " +
          col("it", "TagId") + " = " + col("t", "Id") + " INNER JOIN " + q("Items") + " i ON " + col("i", "ID") + " = " +
          col("it", "ItemId") + paths + scope + " AND " + col("t", "Name") + " " + like + " ORDER BY " + col("t", "Id") +
          ", " + col("it", "Id"),
      1, srkTag, QStringLiteral("Tag"));
}
