#include "models/unit_SearchIndex.h"

#include <QChar>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <iterator>
#include <tuple>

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

bool markerCurrent(db::Connection &C) {
  const db::Value marker = C.scalar(markerSql(C), {QString::fromLatin1(MarkerKey)});
  return !db::isNull(marker) && db::toText(marker) == MarkerValue();
}

void writeMarker(db::Connection &C) {
  const QString settings = C.quote("DBSettings"), key = C.quote("SettingKey"), value = C.quote("SettingValue");
  if (C.exec("UPDATE " + settings + " SET " + value + " = ? WHERE " + key + " = ?", {MarkerValue(), QString::fromLatin1(MarkerKey)}) ==
      0)
    C.exec("INSERT INTO " + settings + " (" + key + ", " + value + ") VALUES (?, ?)", {QString::fromLatin1(MarkerKey), MarkerValue()});
}

// "?, ?, ..." of n placeholders, and their values.
QString marks(qsizetype n) {
  QString out;
  out.reserve(n * 3);
  for (qsizetype i = 0; i < n; ++i) out += i ? QStringLiteral(", ?") : QStringLiteral("?");
  return out;
}

// ---- MariaDB

const char *const kQueueTriggers[] = {"_ai", "_au"};

QStringList mariaTriggerNames() {
  QStringList names;
  for (const auto &t : IndexedTables)
    for (const char *s : kQueueTriggers) names << QString::fromLatin1(t.Fts) + QString::fromLatin1(s);
  return names;
}

// The tables, and with Triggers the triggers too, exist, and the marker is current.
bool mariaHasIndex(db::Connection &C, bool Triggers) {
  const db::Params tables{QString::fromLatin1(GramsTable), QString::fromLatin1(QueueTable)};
  if (db::toInt(C.scalar("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME IN (?, ?)",
                         tables, db::ValueType::Integer)) != 2)
    return false;
  if (Triggers) {
    const QStringList names = mariaTriggerNames();
    db::Params p(names.begin(), names.end());
    if (db::toInt(C.scalar("SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = DATABASE() AND TRIGGER_NAME IN (" +
                               marks(names.size()) + ")",
                           p, db::ValueType::Integer)) != names.size())
      return false;
  }
  return markerCurrent(C);
}

// Of a row (alias R: NEW, or the table's own columns): a text long enough to hold a trigram.
QString mariaLongEnough(db::Connection &C, const TIndexedTable &t, const QString &R) {
  QStringList any;
  for (const QString &c : columnsOf(t)) any << "CHAR_LENGTH(" + R + C.quote(c) + ") >= " + QString::number(IndexedTermLength);
  return "(" + any.join(" OR ") + ")";
}

// A row whose text the search reads is queued when it is written with a
// text long enough for a trigram (the trigrams of a text it held before may
// stay: the search tests each row it reads); a change of case alone is
// compared too (BINARY), as the columns' collation would not see an accent
// changed.
QStringList mariaTriggers(db::Connection &C, const TIndexedTable &t, int Source) {
  const auto q = [&](const QString &n) { return C.quote(n); };
  const QString table = q(QString::fromLatin1(t.Table)), key = q(QString::fromLatin1(t.Key)),
                name = QString::fromLatin1(t.Fts);
  const QString queue = "INSERT INTO " + q(QString::fromLatin1(QueueTable)) + " (" + q("Src") + ", " + q("RowId") + ") VALUES (" +
                        QString::number(Source) + ", NEW." + key + ")";
  QStringList changed{"NOT (OLD." + key + " <=> NEW." + key + ")"};
  for (const QString &c : columnsOf(t)) changed << "NOT (BINARY OLD." + q(c) + " <=> BINARY NEW." + q(c) + ")";
  const QString longEnough = mariaLongEnough(C, t, QStringLiteral("NEW."));
  return {
      "CREATE TRIGGER IF NOT EXISTS " + q(name + "_ai") + " AFTER INSERT ON " + table + " FOR EACH ROW BEGIN IF " + longEnough +
          " THEN " + queue + "; END IF; END",
      "CREATE TRIGGER IF NOT EXISTS " + q(name + "_au") + " AFTER UPDATE ON " + table + " FOR EACH ROW BEGIN IF " + longEnough +
          " AND (" + changed.join(" OR ") + ") THEN " + queue + "; END IF; END",
  };
}

void mariaDropTriggers(db::Connection &C) {
  for (const QString &n : mariaTriggerNames()) {
    try {
      C.exec("DROP TRIGGER IF EXISTS " + C.quote(n));
    } catch (const db::EDatabaseError &) {
      qor::log::Caught(lcData, QStringLiteral("Dropping a trigger of the search index"));
    }
  }
}

void mariaEnsureIndex(db::Connection &C) {
  if (!mariaHasIndex(C, true)) {
    try {
      const QString grams = C.quote(QString::fromLatin1(GramsTable)), queue = C.quote(QString::fromLatin1(QueueTable));
      C.exec("CREATE TABLE IF NOT EXISTS " + grams +
             " (Src TINYINT NOT NULL, Gram BIGINT NOT NULL, RowId INT NOT NULL, PRIMARY KEY (Src, Gram, RowId)) ENGINE=InnoDB");
      C.exec("CREATE TABLE IF NOT EXISTS " + queue +
             " (Seq BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY, Src TINYINT NOT NULL, RowId INT NOT NULL) ENGINE=InnoDB");
      // Made now, or folded by another Unicode version: folded again from the rows.
      C.exec("TRUNCATE TABLE " + grams);
      C.exec("TRUNCATE TABLE " + queue);
      // The triggers first: a row written from here on is queued by them.
      for (int s = 0; s < int(std::size(IndexedTables)); ++s)
        for (const QString &sql : mariaTriggers(C, IndexedTables[s], s)) C.exec(sql);
      for (int s = 0; s < int(std::size(IndexedTables)); ++s) {
        const TIndexedTable &t = IndexedTables[s];
        C.exec("INSERT INTO " + queue + " (Src, RowId) SELECT " + QString::number(s) + ", " + C.quote(QString::fromLatin1(t.Key)) +
               " FROM " + C.quote(QString::fromLatin1(t.Table)) + " WHERE " + mariaLongEnough(C, t, QString()));
      }
      writeMarker(C);
      qCInfo(lcData, "Made the search index");
    } catch (const db::EDatabaseError &e) {
      // An account without the right to make triggers (a server that logs its
      // changes asks for more): the search reads every row.
      qCWarning(lcData, "The search index was not made; searching reads every row: %s", e.what());
      mariaDropTriggers(C);
      return;
    }
  }
  try {
    FoldQueued(C);
  } catch (const db::EDatabaseError &) {
    // Not folded now: the search reads the queued rows until a later fold.
    qor::log::Caught(lcData, QStringLiteral("Folding the search index's queue"));
  }
}

}  // namespace

qint64 GramKey(char32_t A, char32_t B, char32_t C) { return (qint64(A) << 42) | (qint64(B) << 21) | qint64(C); }

std::vector<qint64> TextGrams(const QString &Text) {
  const QList<uint> codes = db::caseFolded(Text).toUcs4();
  std::vector<qint64> out;
  QSet<qint64> seen;
  for (qsizetype i = 0; i + IndexedTermLength <= codes.size(); ++i) {
    const qint64 g = GramKey(codes[i], codes[i + 1], codes[i + 2]);
    if (seen.contains(g)) continue;
    seen.insert(g);
    out.push_back(g);
  }
  return out;
}

qint64 FoldQueued(db::Connection &C, qint64 Limit) {
  // A caller's unit of work is not widened by the index's writes.
  if (C.dialect() != db::Dialect::MariaDB || C.inTransaction()) return 0;
  const QString grams = C.quote(QString::fromLatin1(GramsTable)), queue = C.quote(QString::fromLatin1(QueueTable));
  constexpr qint64 Chunk = 5000;
  constexpr int RowsPerInsert = 1000;
  qint64 taken = 0;
  while (Limit == 0 || taken < Limit) {
    const qint64 n = Limit == 0 ? Chunk : std::min(Chunk, Limit - taken);
    std::vector<qint64> seqs;
    std::vector<QSet<qint64>> keys(std::size(IndexedTables));
    {
      auto st = C.prepare("SELECT Seq, Src, RowId FROM " + queue + " ORDER BY Seq LIMIT ?");
      st->bind(1, n);
      st->execute();
      while (st->next()) {
        seqs.push_back(db::toInt(st->value(0, db::ValueType::Integer)));
        const qint64 src = db::toInt(st->value(1, db::ValueType::Integer));
        if (src >= 0 && src < qint64(keys.size())) keys[size_t(src)].insert(db::toInt(st->value(2, db::ValueType::Integer)));
      }
    }
    if (seqs.empty()) break;
    // Each row's text as it stands now (read after its queue entry was).
    std::vector<std::tuple<int, qint64, qint64>> rows;  // source, gram, row key
    for (int s = 0; s < int(keys.size()); ++s) {
      if (keys[size_t(s)].isEmpty()) continue;
      const TIndexedTable &t = IndexedTables[s];
      const QStringList columns = columnsOf(t);
      QStringList quoted;
      for (const QString &c : columns) quoted << C.quote(c);
      db::Params p(keys[size_t(s)].begin(), keys[size_t(s)].end());
      auto st = C.prepare("SELECT " + C.quote(QString::fromLatin1(t.Key)) + ", " + quoted.join(", ") + " FROM " +
                          C.quote(QString::fromLatin1(t.Table)) + " WHERE " + C.quote(QString::fromLatin1(t.Key)) + " IN (" +
                          marks(qsizetype(p.size())) + ")");
      st->bindAll(p);
      st->execute();
      while (st->next()) {
        const qint64 key = db::toInt(st->value(0, db::ValueType::Integer));
        QSet<qint64> seen;
        for (int c = 0; c < columns.size(); ++c)
          for (qint64 g : TextGrams(db::toText(st->value(c + 1, db::ValueType::Text))))
            if (!seen.contains(g)) {
              seen.insert(g);
              rows.emplace_back(s, g, key);
            }
      }
    }
    // Trigrams of a text it no longer holds stay: the search tests each row it reads.
    db::Transaction tx(C);
    for (size_t from = 0; from < rows.size(); from += RowsPerInsert) {
      const size_t to = std::min(rows.size(), from + RowsPerInsert);
      QStringList values;
      db::Params p;
      for (size_t i = from; i < to; ++i) {
        values << QStringLiteral("(?, ?, ?)");
        p.push_back(qint64(std::get<0>(rows[i])));
        p.push_back(std::get<1>(rows[i]));
        p.push_back(std::get<2>(rows[i]));
      }
      C.exec("INSERT IGNORE INTO " + grams + " (Src, Gram, RowId) VALUES " + values.join(", "), p);
    }
    C.exec("DELETE FROM " + queue + " WHERE Seq IN (" + marks(qsizetype(seqs.size())) + ")", db::Params(seqs.begin(), seqs.end()));
    tx.commit();
    taken += qint64(seqs.size());
    if (qint64(seqs.size()) < n) break;
  }
  return taken;
}

QString MarkerValue() { return QStringLiteral("1;unicode %1").arg(int(QChar::currentUnicodeVersion())); }

bool HasIndex(db::Connection &C) {
  if (C.dialect() == db::Dialect::MariaDB) return mariaHasIndex(C, false);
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
  return markerCurrent(C);
}

void EnsureIndex(db::Connection &C) {
  if (C.dialect() == db::Dialect::MariaDB) return mariaEnsureIndex(C);
  if (HasIndex(C)) return;
  try {
    db::Transaction tx(C);
    if (HasIndex(C)) return;  // another program made it meanwhile
    for (const auto &t : IndexedTables) {
      for (const char *s : kTriggerSuffixes)
        C.exec("DROP TRIGGER IF EXISTS " + C.quote(QString::fromLatin1(t.Fts) + QString::fromLatin1(s)));
      C.exec("DROP TABLE IF EXISTS " + C.quote(QString::fromLatin1(t.Fts)));
      for (const QString &sql : indexStatements(C, t)) C.exec(sql);
    }
    writeMarker(C);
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
