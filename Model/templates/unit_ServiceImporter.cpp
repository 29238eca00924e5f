#include "templates/unit_ServiceImporter.h"

#include <QDir>
#include <QFileInfo>

#include "entities/Entities.h"
#include "orm/ObjectManager.h"
#include "templates/FileText.h"
#include "unit_QORDB_Dictionary.h"

using namespace qor::orm;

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
  bool quoted = false;
  for (int i = 0; i < line.size(); ++i) {
    const QChar c = line[i];
    if (quoted) {
      if (c == u'"') {
        if (i + 1 < line.size() && line[i + 1] == u'"') {
          field += c;
          ++i;
        } else {
          quoted = false;
        }
      } else {
        field += c;
      }
    } else if (c == delim) {
      out << field.trimmed();
      field.clear();
    } else if (c == u'"' && field.trimmed().isEmpty()) {
      field.clear();
      quoted = true;
    } else {
      field += c;
    }
  }
  out << field.trimmed();
  return out;
}

QString col(const QStringList &row, int i) { return i < row.size() ? row[i] : QString(); }
bool same(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

template <class T, class Pred>
std::shared_ptr<T> firstWhere(TObjectManager &m, Pred &&pred) {
  // Lists are small (tens to hundreds of rows); reading the table per row
  // keeps rows added earlier in the same import visible.
  for (auto &e : m.Query<T>().OrderBy(TProp("Id")).List())
    if (pred(*e)) return e;
  return nullptr;
}

template <class E>
E enumByName(const QString &name, std::initializer_list<const char *> names) {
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
  return enumByName<TItemType>(
      n, {"Synthesis", "Treatment", "Measurement", "Testing", "Characterization", "Computing", "Specimen", "Model", "Other"});
}

}  // namespace

std::vector<QStringList> TServiceImporter::ParseCsv(const QString &Text, bool GuessHeader) {
  QString t = Text;
  if (t.startsWith(QChar(0xFEFF))) t.remove(0, 1);
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  t.replace(u'\r', u'\n');
  QStringList lines = t.split(u'\n');
  while (!lines.isEmpty() && lines.last().trimmed().isEmpty()) lines.removeLast();
  std::vector<QStringList> rows;
  if (lines.isEmpty()) return rows;
  const QChar delim = lines.first().contains(u';') ? u';' : u',';
  int start = 0;
  if (GuessHeader && lines.size() >= 2) {
    const QString first = splitLine(lines.first(), delim).value(0);
    if (!first.isEmpty() && !(first[0] >= u'0' && first[0] <= u'9')) start = 1;
  }
  for (int i = start; i < lines.size(); ++i) {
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
      f.RowCount = int(ParseCsv(qor::files::ReadUtf8(path)).size());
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
    log(QStringLiteral("Importing %1...").arg(QString::fromLatin1(EntityNames[i])));
    const QString path = dir.filePath(QString::fromLatin1(FileNames[i]));
    if (!QFileInfo(path).isFile()) continue;
    (this->*steps[i])(ParseCsv(qor::files::ReadUtf8(path)), result.Results[i]);
  }
  result.Success = true;
  log(QStringLiteral("Import completed."));
  return result;
}

namespace {
template <class T>
void insertRow(TObjectManager &m, const std::shared_ptr<T> &e) {
  e->CreatedDate = TDateTime::Now();
  e->CreatedBy = 1;
  m.Save(e);
  m.Flush();
}
template <class T>
void updateRow(TObjectManager &m, const std::shared_ptr<T> &e) {
  e->ModifiedDate = TDateTime::Now();
  m.Flush();
}
}  // namespace

void TServiceImporter::importEquipmentTypes(const std::vector<QStringList> &rows, TEntityImportResult &r) {
  for (const auto &row : rows) {
    const QString name = col(row, 0);
    if (name.isEmpty()) continue;
    if (auto e = firstWhere<TEquipmentType>(FManager, [&](const TEquipmentType &t) { return same(t.Type_, name); })) {
      if (row.size() > 1) e->Description = row[1];
      updateRow(FManager, e);
      ++r.Updated;
      log(QStringLiteral("  Updated: ") + name);
    } else {
      e = std::make_shared<TEquipmentType>();
      e->Type_ = name;
      e->Description = col(row, 1);
      insertRow(FManager, e);
      ++r.Inserted;
      log(QStringLiteral("  Inserted: ") + name);
    }
  }
}

void TServiceImporter::importValueTypes(const std::vector<QStringList> &rows, TEntityImportResult &r) {
  for (const auto &row : rows) {
    if (row.size() < 2) continue;
    const QString symbol = row[0], title = row[1];
    if (symbol.isEmpty() && title.isEmpty()) continue;
    const QString label = QStringLiteral("%1 (%2)").arg(symbol, title);
    bool catOk = false;
    const int cat = row.size() > 3 ? row[3].toInt(&catOk) : 0;
    if (auto v = firstWhere<TValueType>(FManager,
                                        [&](const TValueType &t) { return same(t.Symbol, symbol) && same(t.Title, title); })) {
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
      ++r.Inserted;
      log(QStringLiteral("  Inserted: ") + label);
    }
  }
}

void TServiceImporter::importFileTypes(const std::vector<QStringList> &rows, TEntityImportResult &r) {
  for (const auto &row : rows) {
    const QString ext = col(row, 0);
    if (ext.isEmpty()) continue;
    if (auto f = firstWhere<TFileType>(FManager, [&](const TFileType &t) { return same(t.Ext, ext); })) {
      if (row.size() > 1) f->Description = row[1];
      updateRow(FManager, f);
      ++r.Updated;
      log(QStringLiteral("  Updated: ") + ext);
    } else {
      f = std::make_shared<TFileType>();
      f->Ext = ext;
      f->Description = col(row, 1);
      insertRow(FManager, f);
      ++r.Inserted;
      log(QStringLiteral("  Inserted: ") + ext);
    }
  }
}

void TServiceImporter::importEquipment(const std::vector<QStringList> &rows, TEntityImportResult &r) {
  for (const auto &row : rows) {
    if (row.size() < 2 || row[1].isEmpty()) continue;
    const QString typeName = row[0], model = row[1];
    // Equipment always has a type: a row without one is an error row too.
    auto type = typeName.isEmpty()
                    ? nullptr
                    : firstWhere<TEquipmentType>(FManager, [&](const TEquipmentType &t) { return same(t.Type_, typeName); });
    if (!type) {
      ++r.Errors;
      log(QStringLiteral("  Error: EquipmentType \"%1\" not found for \"%2\"").arg(typeName, model));
      continue;
    }
    if (auto e = firstWhere<TEquipment>(FManager, [&](const TEquipment &t) { return same(t.Model, model); })) {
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
      ++r.Inserted;
      log(QStringLiteral("  Inserted: ") + model);
    }
  }
}

void TServiceImporter::importActionTypes(const std::vector<QStringList> &rows, TEntityImportResult &r) {
  for (const auto &row : rows) {
    const QString title = col(row, 0);
    if (title.isEmpty()) continue;
    const QString typeName = col(row, 3);
    auto findType = [&] {
      return typeName.isEmpty()
                 ? nullptr
                 : firstWhere<TEquipmentType>(FManager, [&](const TEquipmentType &t) { return same(t.Type_, typeName); });
    };
    if (auto a = firstWhere<TActionType>(FManager, [&](const TActionType &t) { return same(t.Title, title); })) {
      if (row.size() > 1) a->Kind = kindOf(row[1]);
      if (row.size() > 2) a->ItemType = itemTypeOf(row[2]);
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
      if (auto type = findType()) a->EquipmentType = type;
      insertRow(FManager, a);
      ++r.Inserted;
      log(QStringLiteral("  Inserted: ") + title);
    }
  }
}

void TServiceImporter::importFileTypeLinks(const std::vector<QStringList> &rows, TEntityImportResult &r) {
  for (const auto &row : rows) {
    const QString title = col(row, 0), ext = col(row, 1);
    if (title.isEmpty() || ext.isEmpty()) continue;
    auto a = firstWhere<TActionType>(FManager, [&](const TActionType &t) { return same(t.Title, title); });
    if (!a) {
      ++r.Errors;
      log(QStringLiteral("  Error: ActionType \"%1\" not found").arg(title));
      continue;
    }
    auto f = firstWhere<TFileType>(FManager, [&](const TFileType &t) { return same(t.Ext, ext); });
    if (!f) {
      ++r.Errors;
      log(QStringLiteral("  Error: FileType \"%1\" not found").arg(ext));
      continue;
    }
    TFileTypeLinkDictionary d;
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
  for (const auto &row : rows) {
    const QString title = col(row, 0), model = col(row, 1);
    if (title.isEmpty() || model.isEmpty()) continue;
    auto a = firstWhere<TActionType>(FManager, [&](const TActionType &t) { return same(t.Title, title); });
    if (!a) {
      ++r.Errors;
      log(QStringLiteral("  Error: ActionType \"%1\" not found").arg(title));
      continue;
    }
    auto e = firstWhere<TEquipment>(FManager, [&](const TEquipment &t) { return same(t.Model, model); });
    if (!e) {
      ++r.Errors;
      log(QStringLiteral("  Error: Equipment \"%1\" not found").arg(model));
      continue;
    }
    a->Equipment = e;
    FManager.Flush();
    ++r.Updated;
    log(QStringLiteral("  Assigned: %1 -> %2").arg(title, model));
  }
}
