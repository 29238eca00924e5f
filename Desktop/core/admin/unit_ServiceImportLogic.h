#pragma once
// The reference-data import dialog's logic: what a folder holds, and the
// import of all seven files with a log and a summary.
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class TObjectManager;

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
  QString Status;     // "Done: %d inserted, %d updated, %d errors"
};

class TServiceImportLogic {
 public:
  explicit TServiceImportLogic(TObjectManager &Manager) : FManager(Manager) {}

  TImportScan Scan(const QString &Folder);
  // Errors of the database or of reading a file are raised.
  TImportSummary Import(const QString &Folder, const std::function<void(const QString &)> &OnLog);

 private:
  TObjectManager &FManager;
};
