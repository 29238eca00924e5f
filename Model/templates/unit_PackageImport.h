#pragma once
// Package import: ".qorpkg" files into a chosen project folder, and full
// packages (demo and seed data) with users, projects, folders, items and
// everything hanging on them, rows referring to each other by "$ref" texts.
#include <QString>
#include <map>

class TDataModel;
class TObjectManager;

struct TQORPackageImportResult {
  bool Success = false;
  int ItemCount = 0;
  int TemplateCount = 0;
  QString ErrorMessage;
};

class TQORPackageImporter {
 public:
  explicit TQORPackageImporter(TDataModel &DataModel);

  // Summary text of a ".qorpkg" file, or "Invalid package file.".
  QString PreviewPackage(const QString &PackagePath);
  // Imports into the folder (-1: the project's top level) for the user, who
  // must be able to write to the project. Never raises for content problems.
  TQORPackageImportResult ImportPackage(const QString &PackagePath, qint32 ProjectId, qint32 FolderId, qint32 UserId);
  TQORPackageImportResult ImportFullPackage(const QString &PackagePath);

  // Set by the demo generator: sample files are copied from FDemoFilesDir
  // into FStorageRoot; either empty copies nothing.
  QString FDemoFilesDir;
  QString FStorageRoot;

 private:
  struct Full;
  TDataModel &FDataModel;
  TObjectManager &FManager;
  std::map<qint64, qint32> FTemplateMap;
  std::map<QString, qint32> FRefMap;
};
