/*
 * Imports reference data from up to seven CSV files in one folder, in a fixed order, so that
 * equipment, action types and their links can find the rows that earlier files inserted.
 * ScanFolder only parses each file to count its rows. ImportAll runs one step per file, skips
 * files that are absent and checks StopCheck before each file. Each step loads its table once into
 * a map keyed by case-folded text, then updates a matching row or inserts a new one, counting
 * Inserted, Updated and Errors into the result slot with the file's index. Rows are flushed one by
 * one, so a cancelled import keeps the files already done.
 */
#include "templates/unit_ServiceImporter.h"

#include <QDir>
#include <QFileInfo>
#include <unordered_map>

#include "entities/Entities.h"
#include "orm/ObjectManager.h"
#include "templates/FileText.h"
#include "unit_QORDB_Dictionary.h"

using namespace qor::orm;

// FileNames, EntityNames, the steps table in ImportAll and the Results slots are all matched by
// index, so an entry added or moved in one must be added or moved in every one.
const std::array<const char *, 7> TServiceImporter::FileNames = {"EquipmentTypes.csv",     "ValueTypes.csv",  "FileTypes.csv",
                                                                 "Equipment.csv",          "ActionTypes.csv", "FileTypeLinks.csv",
                                                                 "ActionTypeEquipment.csv"};
const std::array<const char *, 7> TServiceImporter::EntityNames = {
    "Equipment Types", "Value Types", "File Types", "Equipment", "Action Types", "File Type Links", "Action Type Equipment"};

int TImportManifest::TotalFiles() const {
  int n = 0;
  for (const auto &f : Files) n += f.Found ? 1 : 0;
  return n;
}

int TImportManifest::TotalRows() const {
  int n = 0;
  for (const auto &f : Files) n += f.Found ? f.RowCount : 0;
  return n;
}

// Each slot is reset and named from EntityNames at the same index, so Results may hold no more
// slots than EntityNames has entries.
void TImportResult::Init() {
  Success = false;
  for (size_t i = 0; i < Results.size(); ++i) {
    Results[i] = TEntityImportResult();
    Results[i].EntityName = QString::fromLatin1(TServiceImporter::EntityNames[i]);
  }
}

namespace {

// One line split at the delimiter; a field may be enclosed in double quotes
// (a doubled quote inside stands for one), every field trimmed.
QStringList splitLine(const QString &line, QChar delim) {
  QStringList out;
  QString field;
  // Whether the field so far is only white space; trimming it again at every
  // quote made a line of many quotes cost its length squared.
  bool blank = true;
  auto add = [&](QChar c) {
    field += c;
    blank = blank && c.isSpace();
  };
  // A quote opens quoting only while the field so far is blank, so a"b is kept as the three
  // characters a"b.
  bool quoted = false;
  for (qsizetype i = 0; i < line.size(); ++i) {
    const QChar c = line[i];
    if (quoted) {
      // Inside quotes the delimiter is plain text and a doubled quote gives one: "a""b;c";d splits
      // into a"b;c and d.
      if (c == u'"') {
        if (i + 1 < line.size() && line[i + 1] == u'"') {
          add(c);
          ++i;
        } else {
          // Characters after the closing quote are still added to the same field: "ab"cd gives
          // abcd.
          quoted = false;
        }
      } else {
        add(c);
      }
    } else if (c == delim) {
      out << field.trimmed();
      field.clear();
      blank = true;
    } else if (c == u'"' && blank) {
      // Drops the white space before an opening quote, so  "x" yields x without the leading
      // blanks.
      field.clear();
      quoted = true;
    } else {
      add(c);
    }
  }
  // The last field is always added, so a trailing delimiter yields a final empty field.
  out << field.trimmed();
  return out;
}

// A column beyond the row's end reads as empty, so short rows need no size check.
QString col(const QStringList &row, int i) { return i < row.size() ? row[i] : QString(); }
bool same(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// The key rows are matched by: equal when the texts compare equal ignoring
// case (QString::compare with Qt::CaseInsensitive folds each code point).
QString foldKey(const QString &s) {
  // Folds through UCS-4 so that characters outside the Basic Multilingual Plane fold as well.
  QList<uint> u = s.toUcs4();
  for (auto &c : u) c = QChar::toCaseFolded(char32_t(c));
  return QString::fromUcs4(reinterpret_cast<const char32_t *>(u.constData()), u.size());
}
QString foldKey(const QString &a, const QString &b) {
  const QString fa = foldKey(a);
  // The length prefix keeps pairs apart: ("ab","c") gives 2:abc while ("a","bc") gives 1:abc. The
  // length is that of the folded first text.
  return QString::number(fa.size()) + u':' + fa + foldKey(b);
}

// The rows of one table by key, read once per file: reading the table again
// for every line made a long file cost its length times the table's size.
// Rows the file adds are added here so later lines see them; the lowest Id
// wins among rows whose keys differ only in case.
template <class T>
class TByKey {
 public:
  template <class KeyOf>
  TByKey(TObjectManager &m, KeyOf &&keyOf) {
    // emplace keeps the first entry for a key, and the rows arrive ordered by Id, which is how the
    // lowest Id wins.
    for (auto &e : m.Query<T>().OrderBy(TProp("Id")).List()) FRows.emplace(keyOf(*e), e);
  }
  std::shared_ptr<T> Find(const QString &key) const {
    const auto it = FRows.find(key);
    return it == FRows.end() ? nullptr : it->second;
  }
  // emplace never replaces an entry, so adding a key that is already present keeps the old row.
  void Add(const QString &key, const std::shared_ptr<T> &e) { FRows.emplace(key, e); }

 private:
  std::unordered_map<QString, std::shared_ptr<T>> FRows;
};

auto equipmentTypeKey = [](const TEquipmentType &t) { return foldKey(t.Type_); };
// Value types are keyed on symbol and title together, so the same symbol with another title is a
// different row.
auto valueTypeKey = [](const TValueType &t) { return foldKey(t.Symbol, t.Title); };
auto fileTypeKey = [](const TFileType &t) { return foldKey(t.Ext); };
auto equipmentKey = [](const TEquipment &t) { return foldKey(t.Model); };
auto actionTypeKey = [](const TActionType &t) { return foldKey(t.Title); };

template <class E>
E enumByName(const QString &name, std::initializer_list<const char *> names) {
  // Names must match a listed spelling, ignoring case; any other text maps to the last listed
  // value, Other for kindOf.
  int i = 0;
  for (const char *n : names) {
    if (same(name, QString::fromLatin1(n))) return E(i);
    ++i;
  }
  return E(i - 1);
}
TActionKind kindOf(const QString &n) {
  return enumByName<TActionKind>(n, {"Synthesys", "Testing", "Measurement", "Analysis", "Simulation", "Other"});
}
TItemType itemTypeOf(const QString &n) {
  // Compares the name with the display name of each type before Other; no match gives Other.
  for (int t = 0; t < int(TItemType::Other); ++t)
    if (same(n, ItemTypeName(TItemType(t)))) return TItemType(t);
  return TItemType::Other;
}

}  // namespace

std::vector<QStringList> TServiceImporter::ParseCsv(const QString &Text, bool GuessHeader) {
  QString t = Text;
  // Removes a leading byte-order mark and turns CRLF and lone CR into LF before splitting, so all
  // line endings split the same way.
  if (t.startsWith(QChar(0xFEFF))) t.remove(0, 1);
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  t.replace(u'\r', u'\n');
  QStringList lines = t.split(u'\n');
  while (!lines.isEmpty() && lines.last().trimmed().isEmpty()) lines.removeLast();
  std::vector<QStringList> rows;
  if (lines.isEmpty()) return rows;
  // The delimiter is chosen from the first line only: a semicolon anywhere in it, even inside
  // quotes, makes ';' the delimiter for the whole file.
  const QChar delim = lines.first().contains(u';') ? u';' : u',';
  int start = 0;
  // A header is guessed only when there are two or more lines and the first field starts with
  // something other than a digit, so "Name;Desc" is skipped and "1;x" is kept. A one-line file is
  // always read as data.
  if (GuessHeader && lines.size() >= 2) {
    const QString first = splitLine(lines.first(), delim).value(0);
    if (!first.isEmpty() && !(first[0] >= u'0' && first[0] <= u'9')) start = 1;
  }
  for (int i = start; i < lines.size(); ++i) {
    // Blank lines between rows are dropped and give no row.
    if (lines[i].trimmed().isEmpty()) continue;
    rows.push_back(splitLine(lines[i], delim));
  }
  return rows;
}

TImportManifest TServiceImporter::ScanFolder(const QString &FolderPath) {
  TImportManifest m;
  m.FolderPath = FolderPath;
  const QDir dir(FolderPath);
  for (size_t i = 0; i < FileNames.size(); ++i) {
    auto &f = m.Files[i];
    f.FileName = QString::fromLatin1(FileNames[i]);
    const QString path = dir.filePath(f.FileName);
    f.Found = QFileInfo(path).isFile();
    if (f.Found) {
      // Uses the same parse ImportAll uses, so the counted rows are the rows the import will see.
      f.RowCount = int(ParseCsv(qor::files::ReadCsvText(path)).size());
      log(QStringLiteral("Found %1: %2 rows").arg(f.FileName).arg(f.RowCount));
    } else {
      log(QStringLiteral("Not found: %1").arg(f.FileName));
    }
  }
  return m;
}

TImportResult TServiceImporter::ImportAll(const QString &FolderPath) {
  TImportResult result;
  result.Init();
  log(QStringLiteral("Import started for folder: ") + FolderPath);
  using Step = void (TServiceImporter::*)(const std::vector<QStringList> &, TEntityImportResult &);
  static const Step steps[] = {&TServiceImporter::importEquipmentTypes,     &TServiceImporter::importValueTypes,
                               &TServiceImporter::importFileTypes,          &TServiceImporter::importEquipment,
                               &TServiceImporter::importActionTypes,        &TServiceImporter::importFileTypeLinks,
                               &TServiceImporter::importActionTypeEquipment};
  const QDir dir(FolderPath);
  for (size_t i = 0; i < FileNames.size(); ++i) {
    // StopCheck is asked only between files, not between rows. Files already done stay saved and
    // Success stays false.
    if (StopCheck && StopCheck()) {
      result.Cancelled = true;
      log(QStringLiteral("Import cancelled."));
      return result;
    }
    log(QStringLiteral("Importing %1...").arg(QString::fromLatin1(EntityNames[i])));
    const QString path = dir.filePath(QString::fromLatin1(FileNames[i]));
    // An absent file leaves its slot at zero counts and does not stop the import or clear Success.
    if (!QFileInfo(path).isFile()) continue;
    (this->*steps[i])(ParseCsv(qor::files::ReadCsvText(path)), result.Results[i]);
  }
  result.Success = true;
  log(QStringLiteral("Import completed."));
  return result;
}

namespace {
template <class T>
void insertRow(TObjectManager &m, const std::shared_ptr<T> &e) {
  // Every inserted row is stamped as created by 1. Flushing each row at once lets the next step's
  // table query find it.
  e->CreatedDate = TDateTime::Now();
  e->CreatedBy = 1;
  m.Save(e);
  m.Flush(e);
}
template <class T>
void updateRow(TObjectManager &m, const std::shared_ptr<T> &e) {
  e->ModifiedDate = TDateTime::Now();
  m.Flush(e);
}
}  // namespace

// Column 0 is the name and column 1 the description.
void TServiceImporter::importEquipmentTypes(const std::vector<QStringList> &rows, TEntityImportResult &r) {
  TByKey<TEquipmentType> types(FManager, equipmentTypeKey);
  for (const auto &row : rows) {
    const QString name = col(row, 0);
    if (name.isEmpty()) continue;
    if (auto e = types.Find(foldKey(name))) {
      // The description is overwritten only when the column exists, even if it is empty: "Furnace"
      // keeps the old text while "Furnace;" clears it.
      if (row.size() > 1) e->Description = row[1];
      updateRow(FManager, e);
      ++r.Updated;
      log(QStringLiteral("  Updated: ") + name);
    } else {
      e = std::make_shared<TEquipmentType>();
      e->Type_ = name;
      e->Description = col(row, 1);
      insertRow(FManager, e);
      // Adding the new row to the map makes a later line with the same name, in any case, update
      // it instead of inserting a duplicate.
      types.Add(foldKey(name), e);
      ++r.Inserted;
      log(QStringLiteral("  Inserted: ") + name);
    }
  }
}

void TServiceImporter::importValueTypes(const std::vector<QStringList> &rows, TEntityImportResult &r) {
  TByKey<TValueType> types(FManager, valueTypeKey);
  for (const auto &row : rows) {
    // A row needs both the symbol and title columns; one of them may be empty, but not both.
    if (row.size() < 2) continue;
    const QString symbol = row[0], title = row[1];
    if (symbol.isEmpty() && title.isEmpty()) continue;
    const QString label = QStringLiteral("%1 (%2)").arg(symbol, title);
    bool catOk = false;
    // The category is applied only when column 3 parses as an integer. On update a bad or absent
    // value keeps the old CatID; on insert it gives 0.
    const int cat = row.size() > 3 ? row[3].toInt(&catOk) : 0;
    const QString key = foldKey(symbol, title);
    if (auto v = types.Find(key)) {
      if (row.size() > 2) v->Units = row[2];
      if (catOk) v->CatID = cat;
      updateRow(FManager, v);
      ++r.Updated;
      log(QStringLiteral("  Updated: ") + label);
    } else {
      v = std::make_shared<TValueType>();
      v->Symbol = symbol;
      v->Title = title;
      v->Units = col(row, 2);
      v->CatID = catOk ? cat : 0;
      insertRow(FManager, v);
      types.Add(key, v);
      ++r.Inserted;
      log(QStringLiteral("  Inserted: ") + label);
    }
  }
}

void TServiceImporter::importFileTypes(const std::vector<QStringList> &rows, TEntityImportResult &r) {
  TByKey<TFileType> types(FManager, fileTypeKey);
  for (const auto &row : rows) {
    const QString ext = col(row, 0);
    if (ext.isEmpty()) continue;
    if (auto f = types.Find(foldKey(ext))) {
      if (row.size() > 1) f->Description = row[1];
      updateRow(FManager, f);
      ++r.Updated;
      log(QStringLiteral("  Updated: ") + ext);
    } else {
      f = std::make_shared<TFileType>();
      f->Ext = ext;
      f->Description = col(row, 1);
      insertRow(FManager, f);
      types.Add(foldKey(ext), f);
      ++r.Inserted;
      log(QStringLiteral("  Inserted: ") + ext);
    }
  }
}

void TServiceImporter::importEquipment(const std::vector<QStringList> &rows, TEntityImportResult &r) {
  // Equipment types are only read here, so the lookup table is const.
  const TByKey<TEquipmentType> types(FManager, equipmentTypeKey);
  TByKey<TEquipment> equipment(FManager, equipmentKey);
  for (const auto &row : rows) {
    if (row.size() < 2 || row[1].isEmpty()) continue;
    const QString typeName = row[0], model = row[1];
    // Equipment always has a type: a row without one is an error row too.
    auto type = typeName.isEmpty() ? nullptr : types.Find(foldKey(typeName));
    if (!type) {
      ++r.Errors;
      log(QStringLiteral("  Error: EquipmentType \"%1\" not found for \"%2\"").arg(typeName, model));
      continue;
    }
    // Equipment is matched by model alone, so the same model listed under another type is moved to
    // that type.
    if (auto e = equipment.Find(foldKey(model))) {
      e->EquipmentType = type;
      if (row.size() > 2) e->Manufacturer = row[2];
      if (row.size() > 3) e->Location = row[3];
      updateRow(FManager, e);
      ++r.Updated;
      log(QStringLiteral("  Updated: ") + model);
    } else {
      e = std::make_shared<TEquipment>();
      e->EquipmentType = type;
      e->Model = model;
      e->Manufacturer = col(row, 2);
      e->Location = col(row, 3);
      insertRow(FManager, e);
      equipment.Add(foldKey(model), e);
      ++r.Inserted;
      log(QStringLiteral("  Inserted: ") + model);
    }
  }
}

void TServiceImporter::importActionTypes(const std::vector<QStringList> &rows, TEntityImportResult &r) {
  const TByKey<TEquipmentType> types(FManager, equipmentTypeKey);
  TByKey<TActionType> actions(FManager, actionTypeKey);
  for (const auto &row : rows) {
    const QString title = col(row, 0);
    if (title.isEmpty()) continue;
    const QString typeName = col(row, 3);
    auto findType = [&] { return typeName.isEmpty() ? nullptr : types.Find(foldKey(typeName)); };
    if (auto a = actions.Find(foldKey(title))) {
      // Kind and item type are re-read only when their columns exist; text that matches no name
      // becomes Other.
      if (row.size() > 1) a->Kind = kindOf(row[1]);
      if (row.size() > 2) a->ItemType = itemTypeOf(row[2]);
      // On update an unknown type name only logs a warning and keeps the old type; an empty name
      // leaves the type unchanged.
      if (!typeName.isEmpty()) {
        if (auto type = findType())
          a->EquipmentType = type;
        else
          log(QStringLiteral("  Warning: EquipmentType \"%1\" not found for \"%2\"").arg(typeName, title));
      }
      updateRow(FManager, a);
      ++r.Updated;
      log(QStringLiteral("  Updated: ") + title);
    } else {
      a = std::make_shared<TActionType>();
      a->Title = title;
      a->Kind = row.size() > 1 ? kindOf(row[1]) : TActionKind::Other;
      a->ItemType = row.size() > 2 ? itemTypeOf(row[2]) : TItemType::Other;
      // On insert an unknown or empty type name leaves the type unset and logs nothing.
      if (auto type = findType()) a->EquipmentType = type;
      insertRow(FManager, a);
      actions.Add(foldKey(title), a);
      ++r.Inserted;
      log(QStringLiteral("  Inserted: ") + title);
    }
  }
}

void TServiceImporter::importFileTypeLinks(const std::vector<QStringList> &rows, TEntityImportResult &r) {
  const TByKey<TActionType> actions(FManager, actionTypeKey);
  const TByKey<TFileType> types(FManager, fileTypeKey);
  for (const auto &row : rows) {
    const QString title = col(row, 0), ext = col(row, 1);
    // Both the action type and the file type must already exist; a missing one counts as an error
    // and the row is skipped.
    if (title.isEmpty() || ext.isEmpty()) continue;
    auto a = actions.Find(foldKey(title));
    if (!a) {
      ++r.Errors;
      log(QStringLiteral("  Error: ActionType \"%1\" not found").arg(title));
      continue;
    }
    auto f = types.Find(foldKey(ext));
    if (!f) {
      ++r.Errors;
      log(QStringLiteral("  Error: FileType \"%1\" not found").arg(ext));
      continue;
    }
    TFileTypeLinkDictionary d;
    // An existing link is counted as Updated even though nothing is written.
    const bool exists =
        FManager.Query<TFileTypeLink>().Where(Eq(d.ActionType().Id(), a->Id) && Eq(d.FileType_().Id(), f->Id)).Count() > 0;
    if (exists) {
      ++r.Updated;
      log(QStringLiteral("  Exists: %1 -> %2").arg(title, ext));
      continue;
    }
    auto link = std::make_shared<TFileTypeLink>();
    link->ActionType = a;
    link->FileType = f;
    insertRow(FManager, link);
    ++r.Inserted;
    log(QStringLiteral("  Linked: %1 -> %2").arg(title, ext));
  }
}

void TServiceImporter::importActionTypeEquipment(const std::vector<QStringList> &rows, TEntityImportResult &r) {
  const TByKey<TActionType> actions(FManager, actionTypeKey);
  const TByKey<TEquipment> equipment(FManager, equipmentKey);
  for (const auto &row : rows) {
    const QString title = col(row, 0), model = col(row, 1);
    if (title.isEmpty() || model.isEmpty()) continue;
    auto a = actions.Find(foldKey(title));
    if (!a) {
      ++r.Errors;
      log(QStringLiteral("  Error: ActionType \"%1\" not found").arg(title));
      continue;
    }
    auto e = equipment.Find(foldKey(model));
    if (!e) {
      ++r.Errors;
      log(QStringLiteral("  Error: Equipment \"%1\" not found").arg(model));
      continue;
    }
    // An action type holds one piece of equipment, so a later row for the same title replaces an
    // earlier one: "Tensile;A" then "Tensile;B" leaves B, and both rows count as Updated.
    a->Equipment = e;
    FManager.Flush(a);
    ++r.Updated;
    log(QStringLiteral("  Assigned: %1 -> %2").arg(title, model));
  }
}
