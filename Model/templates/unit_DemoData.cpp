/*
 * Fills a notebook with reference, seed and demo content. Both generators first import the service
 * CSV folder. They then load JSON packages from folders in the parent of that folder through
 * TQORPackageImporter, and raise EImportError when a package fails. The demo path also takes the
 * value-type categories from the seed package and filters demos by name. It brings in each demo's
 * report templates before its package, and collects categories and skipped-value messages into the
 * lists the caller passes.
 */
#include "templates/unit_DemoData.h"

#include <QDir>
#include <QFileInfo>

#include "models/unit_DBSettingsModel.h"
#include "models/unit_TemplateModel.h"
#include "models/unit_ValueTypeModel.h"
#include "templates/FileText.h"
#include "templates/JsonText.h"
#include "templates/unit_PackageImport.h"
#include "templates/unit_ServiceImporter.h"
#include "unit_DataModel.h"
#include "unit_DataLog.h"

using namespace qor::json;

namespace {

// cleanPath removes a trailing slash first, so "Data/Csv/" and "Data/Csv" both give the absolute
// path of Data.
QString parentOf(const QString &csvFolder) { return QFileInfo(QDir::cleanPath(csvFolder)).absolutePath(); }

// For "SeedData/Chem_Demo.json", the lowered base name is "chem_demo". Removing the five
// characters of the first "_demo" leaves "chem".
QString demoName(const QString &path) {
  QString n = QFileInfo(path).completeBaseName().toLower();
  const int at = n.indexOf(QStringLiteral("_demo"));
  if (at >= 0) n.remove(at, 5);
  return n;
}

// Non-string members are skipped, and a missing or non-array key gives an empty list.
QStringList stringsAt(const json &root, const char *key) {
  QStringList out;
  if (auto a = arrayAt(root, key))
    for (const json &s : *a)
      if (s.is_string()) out << textOf(s);
  return out;
}

// Appends in order and skips names already present. A null list means the caller wants nothing
// back.
void addMissing(QStringList *list, const QStringList &names) {
  if (!list) return;
  for (const QString &n : names)
    if (!list->contains(n)) *list << n;
}

void importCsv(TDataModel &dm, const QString &csvFolder) { TServiceImporter(dm.Manager()).ImportAll(csvFolder); }

// The shipped value types number their categories as the seed package names
// them: a demo notebook takes those names too, and this session sees them.
void useShippedCategories(TDataModel &dm, const QString &SeedPackage) {
  // An unreadable seed package raises from ReadUtf8. Text that is not a JSON object leaves the
  // stored categories as they are.
  const auto root = tryParse(qor::files::ReadUtf8(SeedPackage));
  if (!root || !root->is_object()) return;
  if (const json *settings = arrayAt(*root, "dbSettings"))
    for (const json &s : *settings)
      if (textAt(s, "key") == QStringLiteral("ValueTypeCategories")) dm.DBSettings().SetValue(textAt(s, "key"), textAt(s, "value"));
  dm.ValueTypes().LoadCategories();
}

}  // namespace

void TDemoDataGenerator::PopulateDatabase(TDataModel &DataModel, const QString &CSVFolder, const QString &StorageRoot,
                                          const QString &DemoFilter, const TStatusProc &OnStatus, QStringList *ReportCategories,
                                          QStringList *ExperimentCategories, QStringList *Unmatched) {
  // Status messages are optional: an empty OnStatus is never called.
  auto status = [&](const QString &m) {
    if (OnStatus) OnStatus(m);
  };
  status(QStringLiteral("Importing service data..."));
  importCsv(DataModel, CSVFolder);

  // All data folders sit beside the CSV folder, so a CSVFolder of "Data/Csv" gives
  // "Data/SeedData", "Data/DemoFiles" and "Data/ProtocolTemplates".
  const QDir base(parentOf(CSVFolder));
  const QString seedDir = base.filePath(QStringLiteral("SeedData"));
  useShippedCategories(DataModel, QDir(seedDir).filePath(QStringLiteral("minimal.json")));
  const QString demoFilesDir = base.filePath(QStringLiteral("DemoFiles"));
  const QString templatesDir = base.filePath(QStringLiteral("ProtocolTemplates"));
  // Sorted, so demos load in the same order everywhere.
  const QStringList packages = qor::files::ListFiles(seedDir, QStringLiteral("*_demo.json"), false);

  QStringList filter;
  if (!DemoFilter.isEmpty()) {
    // The filter is lowered to match demoName's output, so "Chem,BIO" selects chem and bio. Empty
    // pieces, as from ",,", are dropped.
    filter = DemoFilter.toLower().split(u',', Qt::SkipEmptyParts);
    QStringList available;
    for (const QString &p : packages) available << demoName(p);
    // Every filter name is checked before any demo package loads, so a typo raises without loading
    // part of the demos.
    for (const QString &name : filter)
      if (!available.contains(name))
        throw EImportError(
            QStringLiteral("Demo filter \"%1\" does not match any demo package. Available: %2").arg(name, available.join(u',')));
  }

  TQORPackageImporter importer(DataModel);
  // One importer serves all demos; only its demo files folder changes from package to package.
  importer.FStorageRoot = StorageRoot;
  for (const QString &package : packages) {
    const QString name = demoName(package);
    if (!filter.isEmpty() && !filter.contains(name)) continue;
    // Sample folders may be named in any letter case.
    const QString demoDir = qor::files::FindEntryIgnoringCase(demoFilesDir, name);
    // With no matching folder the importer gets an empty path. Otherwise files come from the Files
    // subfolder, for example DemoFiles/Chem/Files for chem.
    importer.FDemoFilesDir = demoDir.isEmpty() ? QString() : QDir(demoDir).filePath(QStringLiteral("Files"));

    QStringList reportCategories, experimentCategories;
    // A package that is not a JSON object brings no categories, but it is still passed to the
    // importer below, whose failure raises.
    if (auto root = tryParse(qor::files::ReadUtf8(package)); root && root->is_object()) {
      reportCategories = stringsAt(*root, "reportTemplateCategories");
      experimentCategories = stringsAt(*root, "experimentTemplateCategories");
    }
    // The demo's protocols name their templates: bring those in first.
    if (!reportCategories.isEmpty()) DataModel.Templates().ReimportTemplates(templatesDir, false, reportCategories);

    // Capitalises the first letter for display, turning chem into Chem; an empty name is shown as
    // it is.
    status(QStringLiteral("Loading demo: ") + (name.isEmpty() ? name : name.left(1).toUpper() + name.mid(1)) +
           QStringLiteral("..."));
    const TQORPackageImportResult r = importer.ImportFullPackage(package);
    // A failed package raises and ends the loop, so later demos are not loaded.
    if (!r.Success)
      throw EImportError(QStringLiteral("Demo data import failed (%1): %2").arg(QFileInfo(package).fileName(), r.ErrorMessage));
    // Skipped values do not fail the import. They are logged and, when Unmatched is given, added
    // there as one line per package.
    if (r.SkippedValues > 0) {
      const QString line = QStringLiteral("%1: %2 values were not imported: this notebook has no value type %3.")
                               .arg(QFileInfo(package).fileName())
                               .arg(r.SkippedValues)
                               .arg(r.MissingValueTypes.join(QStringLiteral(", ")));
      qCWarning(lcData).noquote() << line;
      if (Unmatched) *Unmatched << line;
    }
    // Categories are merged only for demos that were actually loaded, in first-seen order.
    addMissing(ReportCategories, reportCategories);
    addMissing(ExperimentCategories, experimentCategories);
  }
}

// Loads only the seed package after the CSV import, with no filter, templates or status reports.
void TSeedDataGenerator::PopulateDatabase(TDataModel &DataModel, const QString &CSVFolder) {
  importCsv(DataModel, CSVFolder);
  TQORPackageImporter importer(DataModel);
  const TQORPackageImportResult r =
      importer.ImportFullPackage(QDir(parentOf(CSVFolder)).filePath(QStringLiteral("SeedData/minimal.json")));
  if (!r.Success) throw EImportError(QStringLiteral("Seed data import failed: ") + r.ErrorMessage);
  if (r.SkippedValues > 0)
    qCWarning(lcData).noquote() << QStringLiteral("Seed data: %1 values were not imported: this notebook has no value type %2.")
                                       .arg(r.SkippedValues)
                                       .arg(r.MissingValueTypes.join(QStringLiteral(", ")));
  // Reloads value-type categories after the package import, where the demo path sets them from the
  // package before its imports.
  DataModel.ValueTypes().LoadCategories();
}
