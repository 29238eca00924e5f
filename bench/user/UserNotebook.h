#pragma once
// The notebook of the user benchmark, written straight as rows: 500 projects,
// 100,000 items, 1,000,000 values, 200,000 file records and 1,000,000 audit
// rows (Scale multiplies the counts, for trying the benchmark out), with the
// places the steps work on.
#include <QString>

#include "db/Connection.h"
#include "unit_FileStore.h"

namespace qorbench {

struct TUserNotebook {
  // Logins (a cheap hash: the figures are the data, not bcrypt).
  static constexpr const char *Admin = "bench.admin";
  static constexpr const char *Supervisor = "bench.super";
  static constexpr const char *Password = "bench-pw";
  static constexpr const char *CommonWord = "anneal";
  static constexpr const char *TemplateName = "Run of 200";

  int Projects = 500, Items = 100000, Values = 1000000, Files = 200000, AuditRows = 1000000;
  // Project 1 ("Project 001") holds the folders the steps use.
  QString FirstProject = QStringLiteral("Project 001");
  QString BigFolder = QStringLiteral("Big folder");          // 5,000 items, 100,000 values (the analysis)
  QString ReportFolder = QStringLiteral("Report folder");    // a procedure of 500 items
  QString PackageFolder = QStringLiteral("Package folder");  // a procedure of 1,000 items
  QString FilesFolder = QStringLiteral("Files folder");      // a procedure with 1,000 stored files
  QString ImportFolder = QStringLiteral("Import folder");    // empty: packages are imported here
  // 50,000 of the other items (procedures of ten, as in the big folder), with
  // their share of the values and files: a folder larger than a screenful by far.
  QString HugeFolder = QStringLiteral("Huge folder");
  int BigFolderItems = 5000, ReportItems = 500, PackageItems = 1000, StoredFiles = 1000, HugeFolderItems = 50000;
  QString BigProcTitle = QStringLiteral("Big proc 0001");  // a procedure of the big folder with 9 actions
  QString ReportProc = QStringLiteral("Report run"), PackageProc = QStringLiteral("Package run"),
          FilesProc = QStringLiteral("Files run");
  QString ShownFileTitle = QStringLiteral("shown file");  // a stored ".csv" file of the files procedure

  // Counts times Scale (at least a few of each).
  explicit TUserNotebook(double Scale = 1.0);
  // Writes everything into an empty notebook (schema made by the connect
  // sequence); stored files go below StorageRoot in the store's layout
  // (local, or the WebDAV server's folder), copies of Sample (a ".csv" file
  // a viewer shows).
  void Fill(qor::db::Connection &C, const QString &StorageRoot, TStoreLayout Layout, const QString &Sample) const;
};

}  // namespace qorbench
