#pragma once
// Package import: ".qorpkg" files into a chosen project folder, and full
// packages (demo and seed data) with users, projects, folders, items and
// everything hanging on them, rows referring to each other by "$ref" texts.
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class IFileStore;
class TFile;
class TNewFileBytes;
class TDataModel;
class TObjectManager;

struct TQORPackageImportResult {
  bool Success = false;
  int ItemCount = 0;
  int TemplateCount = 0;
  QString ErrorMessage;
  // What the package holds that this notebook has no reference data for:
  // such values and files are left out, never attached to another type.
  int SkippedValues = 0;
  QStringList MissingValueTypes;  // "Hardness (H) [GPa]", each once
  int SkippedFiles = 0;
  QStringList MissingFileTypes;  // ".mit", each once
  // File rows whose contents the store holds under no file of the same hash.
  int FilesWithoutContents = 0;
  // Values of an older package that names no type: taken by the exporter's key.
  int ValuesMatchedById = 0;
  // Stopped through StopCheck: nothing of the package stayed.
  bool Cancelled = false;
};

// The completion message of a package import: the counts, then what was left
// out and which files came without contents.
QString PackageImportMessage(const TQORPackageImportResult &Result);

class TQORPackageImporter {
 public:
  explicit TQORPackageImporter(TDataModel &DataModel);

  // Summary text of a ".qorpkg" file, or "Invalid package file.".
  QString PreviewPackage(const QString &PackagePath);
  // Imports into the folder (-1: the project's top level) for the user, who
  // must be able to write to the project. Never raises for content problems.
  // With a store, each file row gets the contents of a stored file with the
  // same hash that the user may see, kept only when the copy's MD5 is that
  // hash. The copies are made before the import's unit of work opens, under
  // names of their own in the project's folder, and take their rows' names
  // inside it. Whole or nothing: a failure (of the store too) or a stop
  // removes the bytes copied and keeps no row.
  TQORPackageImportResult ImportPackage(const QString &PackagePath, qint32 ProjectId, qint32 FolderId, qint32 UserId,
                                        IFileStore *Store = nullptr);
  TQORPackageImportResult ImportFullPackage(const QString &PackagePath);

  // Asked between the steps of ImportPackage, and by the store while bytes
  // are copied: true stops the import.
  std::function<bool()> StopCheck;
  // Told how many of the package's items and files are done, of how many.
  std::function<void(qint64 Done, qint64 Total, const QString &Text)> OnProgress;

  // Set by the demo generator: sample files are copied from FDemoFilesDir
  // into FStorageRoot; either empty copies nothing.
  QString FDemoFilesDir;
  QString FStorageRoot;

 private:
  struct Full;
  struct Into;
  // For each (title, hash) a package names, the contents of a stored file
  // with that hash that the user may see, copied under a name of their own
  // in ProjectFolder; null where there is none. Raises when the store fails
  // or the import is stopped (what was copied goes again).
  std::vector<std::unique_ptr<TNewFileBytes>> StageContents(const std::vector<std::pair<QString, QString>> &Wanted,
                                                            const QString &ProjectFolder, IFileStore &Store, qint32 UserId,
                                                            const std::function<void(const QString &)> &Step);
  TDataModel &FDataModel;
  TObjectManager &FManager;
  std::map<qint64, qint32> FTemplateMap;
  std::map<QString, qint32> FRefMap;
};
