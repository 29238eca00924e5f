#include "models/unit_SearchIndex.h"

#include <QChar>
#include <QSet>
#include <QStringList>

#include "db/Connection.h"
#include "db/SqliteConnection.h"
#include "unit_DataLog.h"

namespace qor::search {

const TIndexedTable IndexedTables[4] = {
    {"SearchItems", "Items", "ID", {"Title", "Description", "Properties"}},
    {"SearchEntries", "LabEntries", "ID", {"Title", nullptr, nullptr}},
    {"SearchFiles", "Files", "Id", {"Title", nullptr, nullptr}},
    {"SearchValues", "DataValues", "Id", {"Description", nullptr, nullptr}},
};

namespace {

const char *const kTriggerSuffixes[] = {"_ai", "_ad", "_au"};

QStringList columnsOf(const TIndexedTable &t) {
  QStringList out;
  for (const char *c : t.Columns)
    if (c) out << QString::fromLatin1(c);
  return out;
}

// The statements that make one table's index, fill it and keep it in step.
QStringList indexStatements(db::Connection &C, const TIndexedTable &t) {
  const auto q = [&](const QString &n) { return C.quote(n); };
  const QString fts = q(QString::fromLatin1(t.Fts)), table = q(QString::fromLatin1(t.Table)),
                key = q(QString::fromLatin1(t.Key));
  const QStringList columns = columnsOf(t);
  QStringList quoted, folded, newFolded, longEnough, newLongEnough, changed;
  for (const QString &c : columns) {
    quoted << q(c);
    folded << "qor_fold(" + q(c) + ")";
    newFolded << "qor_fold(new." + q(c) + ")";
    // A text shorter than a searched term can hold none.
    longEnough << "length(" + q(c) + ") >= " + QString::number(IndexedTermLength);
    newLongEnough << "length(new." + q(c) + ") >= " + QString::number(IndexedTermLength);
    changed << "old." + q(c) + " IS NOT new." + q(c);
  }
  const QString insertNew = "INSERT INTO " + fts + " (rowid, " + quoted.join(", ") + ") SELECT new." + key + ", " +
                            newFolded.join(", ") + " WHERE " + newLongEnough.join(" OR ") + ";";
  const QString deleteOld = "DELETE FROM " + fts + " WHERE rowid = old." + key + ";";
  const QString trigger = QString::fromLatin1(t.Fts);
  return {
      // Trigrams of the folded text; detail=none keeps the index small (a
      // term's trigrams are all required; LIKE then tests their order).
      "CREATE VIRTUAL TABLE " + fts + " USING fts5(" + quoted.join(", ") + ", tokenize = 'trigram case_sensitive 1', detail = none)",
      "INSERT INTO " + fts + " (rowid, " + quoted.join(", ") + ") SELECT " + key + ", " + folded.join(", ") + " FROM " + table +
          " WHERE " + longEnough.join(" OR "),
      "CREATE TRIGGER " + q(trigger + "_ai") + " AFTER INSERT ON " + table + " BEGIN " + insertNew + " END",
      "CREATE TRIGGER " + q(trigger + "_ad") + " AFTER DELETE ON " + table + " BEGIN " + deleteOld + " END",
      "CREATE TRIGGER " + q(trigger + "_au") + " AFTER UPDATE OF " + key + ", " + quoted.join(", ") + " ON " + table +
          " WHEN old." + key + " IS NOT new." + key + " OR " + changed.join(" OR ") + " BEGIN " + deleteOld + " " + insertNew +
          " END",
  };
}

QString markerSql(db::Connection &C) {
  return "SELECT " + C.quote("SettingValue") + " FROM " + C.quote("DBSettings") + " WHERE " + C.quote("SettingKey") + " = ?";
}

}  // namespace

QString MarkerValue() { return QStringLiteral("1;unicode %1").arg(int(QChar::currentUnicodeVersion())); }

bool HasIndex(db::Connection &C) {
  if (C.dialect() != db::Dialect::SQLite) return false;
  QStringList names;
  for (const auto &t : IndexedTables) {
    names << QString::fromLatin1(t.Fts);
    for (const char *s : kTriggerSuffixes) names << QString::fromLatin1(t.Fts) + QString::fromLatin1(s);
  }
  QStringList marks;
  db::Params p;
  for (const QString &n : names) {
    marks << QStringLiteral("?");
    p.push_back(n);
  }
  const qint64 present = db::toInt(
      C.scalar("SELECT COUNT(*) FROM sqlite_master WHERE type IN ('table', 'trigger') AND name IN (" + marks.join(", ") + ")", p,
               db::ValueType::Integer));
  if (present != names.size()) return false;
  const db::Value marker = C.scalar(markerSql(C), {QString::fromLatin1(MarkerKey)});
  return !db::isNull(marker) && db::toText(marker) == MarkerValue();
}

void EnsureIndex(db::Connection &C) {
  if (C.dialect() != db::Dialect::SQLite || HasIndex(C)) return;
  try {
    db::Transaction tx(C);
    if (HasIndex(C)) return;  // another program made it meanwhile
    for (const auto &t : IndexedTables) {
      for (const char *s : kTriggerSuffixes)
        C.exec("DROP TRIGGER IF EXISTS " + C.quote(QString::fromLatin1(t.Fts) + QString::fromLatin1(s)));
      C.exec("DROP TABLE IF EXISTS " + C.quote(QString::fromLatin1(t.Fts)));
      for (const QString &sql : indexStatements(C, t)) C.exec(sql);
    }
    const QString settings = C.quote("DBSettings"), key = C.quote("SettingKey"), value = C.quote("SettingValue");
    if (C.exec("UPDATE " + settings + " SET " + value + " = ? WHERE " + key + " = ?",
               {MarkerValue(), QString::fromLatin1(MarkerKey)}) == 0)
      C.exec("INSERT INTO " + settings + " (" + key + ", " + value + ") VALUES (?, ?)",
             {QString::fromLatin1(MarkerKey), MarkerValue()});
    tx.commit();
    qCInfo(lcData, "Made the search index");
  } catch (const db::EDatabaseError &e) {
    // An SQLite without FTS5 or its trigram tokenizer: the search reads every row.
    qCWarning(lcData, "The search index was not made; searching reads every row: %s", e.what());
  }
}

QString MatchQuery(const QString &Term) {
  const QList<uint> codes = db::caseFolded(Term).toUcs4();
  if (codes.size() < IndexedTermLength) return {};
  QStringList trigrams;
  QSet<QString> seen;
  for (qsizetype i = 0; i + IndexedTermLength <= codes.size(); ++i) {
    const QString gram = QString::fromUcs4(reinterpret_cast<const char32_t *>(codes.constData() + i), IndexedTermLength);
    if (seen.contains(gram)) continue;
    seen.insert(gram);
    // A quoted string: nothing in it is query syntax; its quotes are doubled.
    trigrams << QLatin1Char('"') + QString(gram).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
  }
  return trigrams.join(QStringLiteral(" AND "));
}

}  // namespace qor::search
