#pragma once
// The reference-data import dialog's logic: what a folder holds, and the
// import of all seven files with a log and a summary.
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class IProgress;
class TObjectManager;
namespace qor::db {
class Connection;
}

struct TImportScanLine {
  QString Text;  // "%s  (%d rows)" or "%s  (not found)"
  bool Found = false;
};

struct TImportScan {
  std::vector<TImportScanLine> Lines;  // seven, in import order
  bool CanImport = false;
  QString Status;  // "%d files found, %d total rows"
};

struct TImportSummary {
  QStringList Lines;  // appended to the log after the import's own lines
  QString Status;     // "Done: %d inserted, %d updated, %d errors" ("Cancelled: ..." when stopped)
};

class TServiceImportLogic {
 public:
  using TConnectionFactory = std::function<std::unique_ptr<qor::db::Connection>()>;

  // With a connection factory and a progress window the import runs on a
  // worker, on a connection of its own; without them in place on Manager.
  explicit TServiceImportLogic(TObjectManager &Manager, TConnectionFactory OpenConnection = {}, IProgress *Progress = nullptr)
      : FManager(Manager), FOpen(std::move(OpenConnection)), FProgress(Progress) {}

  TImportScan Scan(const QString &Folder);
  // Errors of the database or of reading a file are raised. Cancel in the
  // progress window stops before the next file. OnLog gets the import's
  // lines on the calling thread (after a worker's import, when it ended).
  TImportSummary Import(const QString &Folder, const std::function<void(const QString &)> &OnLog);

 private:
  TObjectManager &FManager;
  TConnectionFactory FOpen;
  IProgress *FProgress;
};
