#pragma once
// Package export: chosen items with their protocols, file metadata, values
// and descendants, plus the protocol templates they use, as one ".qorpkg"
// JSON file another notebook database can import.
#include <QString>
#include <memory>
#include <vector>

#include "entities/Entities.h"
#include "unit_QORDB_Dictionary.h"

class TObjectManager;

struct TQORPackageExportOptions {
  bool IncludeFiles = true;
  bool IncludeStatusHistory = true;
};

class TQORPackageExporter {
 public:
  explicit TQORPackageExporter(TObjectManager &Manager) : FManager(Manager) {}

  // Writes the package (UTF-8 with byte-order mark, indented by 2) and
  // returns true; database and file errors raise.
  bool ExportItems(const std::vector<std::shared_ptr<TItem>> &Items, const QString &OutputPath, const QString &ExportedBy,
                   const TQORPackageExportOptions &Options);

  // Date and time as the package writes them (the system's short date and time).
  static QString FormatDateTime(TDateTime Value);

 private:
  TObjectManager &FManager;
  TQORPackageExportOptions FOptions;
  std::vector<qint32> FTemplateIds;
  TProtocolStatusChangeDictionary FStatusDic;
};
