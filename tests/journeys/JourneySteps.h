#pragma once
// Steps several journeys take: finding rows whose text the tree decorates,
// and showing a project or folder as a user selects it.
#include <QModelIndex>

#include <functional>
#include <QString>

class QAbstractItemView;

// A fresh notebook on the test services into Var; without the services the
// test is skipped, and fails under CI.
#define QOR_REMOTE_NOTEBOOK_OR_SKIP(Var)                                                                          \
  const auto Var = ::journey::TJourney::MakeRemoteNotebook();                                                     \
  if (!Var) {                                                                                                     \
    if (qEnvironmentVariable("CI") == QLatin1String("true")) FAIL() << "MariaDB and WebDAV test services not started"; \
    GTEST_SKIP() << "MariaDB and WebDAV test services not started (tools/services/mariadb-start, webdav-start)";       \
  }

namespace journey {

class TJourney;

// The first row (column 0, whole model) whose text starts with Prefix; its
// parents are expanded. A shared project reads "Title [RW AB]".
QModelIndex FindRowStarting(TJourney &J, QAbstractItemView &View, const QString &Prefix);
// A fresh remote notebook has no reference data: the shipped CSV files
// (file, value, action and equipment types) are brought in, as an
// administrator does with "Import Service Data...".
void ImportReferenceData(TJourney &J);
// A project of this title in a fresh remote notebook, after its reference
// data (ImportReferenceData); the data model adds items to it next. Its key.
qint32 NewProjectWithReferenceData(TJourney &J, const QString &Title);
// Clicks the project (FolderId <= 0) or the folder in the project tree and
// waits until the item tree shows that place.
void ShowPlace(TJourney &J, qint32 ProjectId, qint32 FolderId);
// Add File on the item shown in the item tree: one file, its type found by
// its extension ("All files" chosen), stored under Name. BeforeSave runs in
// the dialog just before Save.
void AddFile(TJourney &J, const QString &Item, const QString &Source, const QString &Name,
             const std::function<void()> &BeforeSave = {});
// File > Import Package... with the package at Path; the prompts it gives
// are expected by the caller.
void ImportPackage(TJourney &J, const QString &Path);

// The next run of the program on the same notebook logs in as the demo user
// again (making an administrator first should the program ask for one).
void LogInAgainAsTheDemoUser(TJourney &J);

}  // namespace journey
