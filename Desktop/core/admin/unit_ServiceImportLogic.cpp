/*
 * Lists what a reference-data folder holds and runs the import, then turns the per-entity results
 * into summary lines and a status. Scan and the in-place import work on the session's manager.
 * With a connection factory and a progress window, the import runs on a worker with its own
 * manager and connection. The worker collects log lines under a mutex, and they are handed to
 * OnLog only after the worker ends. The session's held reference rows are then read again, so they
 * show what the worker wrote.
 */
#include "admin/unit_ServiceImportLogic.h"

#include <QMutex>

#include "entities/Entities.h"
#include "orm/ObjectManager.h"
#include "shared/unit_Background.h"
#include "shared/unit_DesktopLog.h"
#include "templates/unit_ServiceImporter.h"

namespace {

// Rows the session's manager holds show what the worker's import wrote.
template <class T>
void refreshHeld(TObjectManager &Manager) {
  for (const auto &e : Manager.Query<T>().List()) Manager.Refresh(e);
}

void refreshReferenceData(TObjectManager &Manager) {
  refreshHeld<TEquipmentType>(Manager);
  refreshHeld<TValueType>(Manager);
  refreshHeld<TFileType>(Manager);
  refreshHeld<TEquipment>(Manager);
  refreshHeld<TActionType>(Manager);
}

}  // namespace

TImportScan TServiceImportLogic::Scan(const QString &Folder) {
  TServiceImporter importer(FManager);
  const TImportManifest manifest = importer.ScanFolder(Folder);
  TImportScan scan;
  // The i-th manifest entry is named by EntityNames[i], so both must list the entities in the same
  // order.
  for (size_t i = 0; i < manifest.Files.size(); ++i) {
    const TImportFileInfo &f = manifest.Files[i];
    const QString name = QString::fromLatin1(TServiceImporter::EntityNames[i]);
    scan.Lines.push_back(
        {f.Found ? QStringLiteral("%1  (%2 rows)").arg(name).arg(f.RowCount) : QStringLiteral("%1  (not found)").arg(name),
         f.Found});
  }
  // Import is offered as soon as one file is found, even if that file has no rows.
  scan.CanImport = manifest.TotalFiles() > 0;
  scan.Status = QStringLiteral("%1 files found, %2 total rows").arg(manifest.TotalFiles()).arg(manifest.TotalRows());
  return scan;
}

TImportSummary TServiceImportLogic::Import(const QString &Folder, const std::function<void(const QString &)> &OnLog) {
  TImportResult result;
  if (FOpen && FProgress) {
    // On a worker: the window keeps turning, and the user may stop it.
    QStringList lines;
    // Guards lines, which the worker fills and the calling thread reads and clears in flushLines.
    QMutex linesLock;
    const qor::orm::Schema &schema = FManager.Schema();
    const auto flushLines = [&] {
      const QMutexLocker locked(&linesLock);
      if (OnLog)
        for (const QString &line : std::as_const(lines)) OnLog(line);
      lines.clear();
    };
    try {
      RunWithProgress(FProgress, QStringLiteral("Importing reference data..."), true, [&](TWork &Work) {
        // The worker builds its own manager over a fresh connection and the session's schema, so
        // the session's manager is never touched from the worker thread.
        TObjectManager manager(std::shared_ptr<qor::db::Connection>(FOpen()), schema);
        TServiceImporter importer(manager);
        qint64 reported = 0;
        importer.OnLog = [&](const QString &Line) {
          {
            const QMutexLocker locked(&linesLock);
            lines << Line;
          }
          // Each line counts on: a text comes through only with a larger value.
          Work.Progress(++reported, 0, Line);
        };
        importer.StopCheck = Work.StopCheck();
        result = importer.ImportAll(Folder);
      });
    } catch (...) {
      // On failure the lines logged so far still reach OnLog, and the held rows are read again
      // before the exception is passed on.
      flushLines();
      try {
        refreshReferenceData(FManager);
      } catch (const std::exception &) {
        // A failing refresh is only logged, so the import's own exception is the one rethrown.
        qor::log::Caught(lcDesktop, QStringLiteral("Reading the reference data again after a failed import"));
      }
      throw;
    }
    flushLines();
    // This runs after the worker has ended, so the held rows pick up what it wrote.
    refreshReferenceData(FManager);
  } else {
    TServiceImporter importer(FManager);
    importer.OnLog = OnLog;
    result = importer.ImportAll(Folder);
  }
  TImportSummary s;
  s.Lines << QString() << QStringLiteral("--- Summary ---");
  int inserted = 0, updated = 0, errors = 0;
  for (const TEntityImportResult &r : result.Results) {
    inserted += r.Inserted;
    updated += r.Updated;
    errors += r.Errors;
    // Entities whose three counts are all zero get no summary line.
    if (r.Inserted || r.Updated || r.Errors)
      s.Lines << QStringLiteral("%1: %2 inserted, %3 updated, %4 errors")
                     .arg(r.EntityName)
                     .arg(r.Inserted)
                     .arg(r.Updated)
                     .arg(r.Errors);
  }
  // For example, entities with 3 and 2 inserted and nothing updated or failed give "Done: 5
  // inserted, 0 updated, 0 errors". "Cancelled" replaces "Done" when the importer reports a stop.
  s.Status = QStringLiteral("%1: %2 inserted, %3 updated, %4 errors")
                 .arg(result.Cancelled ? QStringLiteral("Cancelled") : QStringLiteral("Done"))
                 .arg(inserted)
                 .arg(updated)
                 .arg(errors);
  return s;
}
