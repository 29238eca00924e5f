/*
 * Builds the two fixture notebooks for the audit tests by writing rows straight into the store,
 * and reads CSV text back into records so that an export can be compared cell by cell. FillLog
 * adds the two users and then seven AuditLog rows with fixed ids and timestamps.
 * FillReportNotebook adds the lookups first, then the items, files and values that refer to them,
 * then one rule with its required file and value types. ReadCsv needs no notebook and is used on
 * its own.
 */
#include "AuditFixture.h"

namespace audittest {

void FillLog(qortest::Notebook &nb) {
  nb.user(1, "ada", dbAdmin);
  nb.user(2, "bob", dbUser);
  // Every timestamp falls in March 2024; minutes and seconds default to zero, so at(5, 0) is
  // 2024-03-05 00:00:00 and at(4, 23, 59, 59) is the last second of the 4th.
  const auto at = [](int d, int h, int mi = 0, int s = 0) { return TDateTime::FromParts(2024, 3, d, h, mi, s); };
  struct Row {
    qint32 id;
    TDateTime when;
    TAuditEntityType type;
    qint32 entity;
    TAuditOperation op;
    qint32 user;
    QString text;
  } rows[] = {{1, at(4, 23, 59, 59), aetItem, 41, aoCreate, 1, "late"},
              {2, at(5, 0), aetItem, 42, aoCreate, 1, "midnight"},
              {3, at(5, 9), aetFile, 43, aoUpdate, 2, "file"},
              {4, at(5, 23, 59, 59), aetSignature, 44, aoCreate, 2, "signed"},
              {5, at(6, 0), aetSignature, 45, aoCreate, 1, "next midnight"},
              {6, at(6, 1), aetItem, 0, aoDelete, 9, "Recycle bin emptied"},
              {7, at(5, 9), aetNote, 47, aoCreate, 1, "note"}};
  // Ids are given explicitly, so the ordering tests can name entries by id. Enums and ids are
  // widened to qint64 for binding. Entry 6 refers to user 9, who has no user row.
  for (const Row &r : rows)
    nb.exec(
        "INSERT INTO AuditLog (Id, EntityType, EntityId, Operation, UserId, Timestamp, Description) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)",
        {qint64(r.id), qint64(r.type), qint64(r.entity), qint64(r.op), qint64(r.user), r.when, r.text});
}

void FillReportNotebook(qortest::Notebook &nb) {
  nb.project(3, "Alloys, \"hot\"", 0);
  nb.folder(7, 3, "Furnace; north");
  nb.project(4, "Clean", 0);
  nb.fileType(1, ".csv", "Table");
  nb.valueType(1, "T", "Temperature", "K");
  nb.equipment(1, "Oven");
  nb.actionType(1, "Anneal");
  using L = TItemLevel;
  nb.item({10, 3, 7, 0, "Proc \"A\"; first", L::Proc});
  nb.item({11, 3, 7, 10, QString::fromUtf8("Zwei\nZeilen, Glühen"), L::Action, {}, {}, 1, 1});
  nb.item({12, 3, 0, 0, "Complete", L::Action, {}, {}, 1, 1});
  nb.item({13, 4, 0, 0, "Complete too", L::Action});
  nb.file(1, 12, 1, "table");
  nb.value(1, 12, 1, 300);
  nb.file(2, 13, 1, "table");
  nb.value(3, 13, 1, 300);
  // Severity 0 is the level the header calls error. IsActive is 1, so RunAudit applies this rule.
  nb.exec(
      "INSERT INTO AuditRules (Id, Title, ActionTypeID, EquipmentID, Severity, IsActive, Version) "
      "VALUES (1, 'Anneal; \"strict\"', 1, 1, 0, 1, 0)");
  // The rule requires file type 1 and value type 1. Item 12 has both, so only item 11, which is
  // also Anneal on Oven, breaks the rule.
  nb.exec("INSERT INTO AuditRuleFiles (Id, AuditRuleID, FileTypeID) VALUES (1, 1, 1)");
  nb.exec("INSERT INTO AuditRuleValues (Id, AuditRuleID, ValueTypeID) VALUES (1, 1, 1)");
}

// A character-by-character state machine. The quoted flag turns on at an opening quote and off at
// a single closing quote. The separator ends a field, and CRLF outside quotes ends a record. The
// any flag notes that the current record has begun, so text ending in CRLF gives no empty last
// record. Example: a;"b""c"<CRLF> gives the single record {a, b"c}.
std::vector<QStringList> ReadCsv(const QString &Text, QChar Separator) {
  std::vector<QStringList> records;
  QStringList record;
  QString field;
  bool quoted = false, any = false;
  for (int i = 0; i < Text.size(); ++i) {
    const QChar c = Text[i];
    if (quoted) {
      // Inside quotes, a doubled quote stands for one literal quote; the index skips the second
      // quote so it does not close the field.
      if (c == u'"' && i + 1 < Text.size() && Text[i + 1] == u'"') {
        field += u'"';
        ++i;
      } else if (c == u'"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == u'"') {
      quoted = true;
      any = true;
    } else if (c == Separator) {
      record << field;
      field.clear();
      any = true;
    } else if (c == u'\r' && i + 1 < Text.size() && Text[i + 1] == u'\n') {
      record << field;
      records.push_back(record);
      record.clear();
      field.clear();
      any = false;
      ++i;
    } else {
      field += c;
      any = true;
    }
  }
  // Flushes a last record that has no CRLF after it, so "x" gives {x}. After a final CRLF, any is
  // false and the field is empty, so nothing is added. Empty text gives no records.
  if (any || !field.isEmpty()) {
    record << field;
    records.push_back(record);
  }
  return records;
}

}  // namespace audittest
