#include "admin/unit_ServiceImportLogic.h"

#include "templates/unit_ServiceImporter.h"

TImportScan TServiceImportLogic::Scan(const QString &Folder) {
  TServiceImporter importer(FManager);
  const TImportManifest manifest = importer.ScanFolder(Folder);
  TImportScan scan;
  for (size_t i = 0; i < manifest.Files.size(); ++i) {
    const TImportFileInfo &f = manifest.Files[i];
    const QString name = QString::fromLatin1(TServiceImporter::EntityNames[i]);
    scan.Lines.push_back(
        {f.Found ? QStringLiteral("%1  (%2 rows)").arg(name).arg(f.RowCount) : QStringLiteral("%1  (not found)").arg(name),
         f.Found});
  }
  scan.CanImport = manifest.TotalFiles() > 0;
  scan.Status = QStringLiteral("%1 files found, %2 total rows").arg(manifest.TotalFiles()).arg(manifest.TotalRows());
  return scan;
}

TImportSummary TServiceImportLogic::Import(const QString &Folder, const std::function<void(const QString &)> &OnLog) {
  TServiceImporter importer(FManager);
  importer.OnLog = OnLog;
  const TImportResult result = importer.ImportAll(Folder);
  TImportSummary s;
  s.Lines << QString() << QStringLiteral("--- Summary ---");
  int inserted = 0, updated = 0, errors = 0;
  for (const TEntityImportResult &r : result.Results) {
    inserted += r.Inserted;
    updated += r.Updated;
    errors += r.Errors;
    if (r.Inserted || r.Updated || r.Errors)
      s.Lines << QStringLiteral("%1: %2 inserted, %3 updated, %4 errors")
                     .arg(r.EntityName)
                     .arg(r.Inserted)
                     .arg(r.Updated)
                     .arg(r.Errors);
  }
  s.Status = QStringLiteral("Done: %1 inserted, %2 updated, %3 errors").arg(inserted).arg(updated).arg(errors);
  return s;
}
