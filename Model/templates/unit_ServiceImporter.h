#pragma once
// Reference data from a folder of seven CSV files: equipment types, value
// types, file types, equipment, action types, file-type links and each action
// type's default equipment, inserted or updated by name in a fixed order.
#include <QStringList>
#include <array>
#include <functional>

class TObjectManager;

using TImportLogEvent = std::function<void(const QString &Msg)>;

struct TImportFileInfo {
  QString FileName;
  int RowCount = 0;
  bool Found = false;
};

struct TImportManifest {
  QString FolderPath;
  std::array<TImportFileInfo, 7> Files;
  int TotalFiles() const;
  int TotalRows() const;
};

struct TEntityImportResult {
  QString EntityName;
  int Inserted = 0;
  int Updated = 0;
  int Errors = 0;
  QStringList ErrorMessages;
};

struct TImportResult {
  bool Success = false;
  bool Cancelled = false;  // stopped before a file (those before it are in)
  std::array<TEntityImportResult, 7> Results;
  void Init();
};

class TServiceImporter {
 public:
  // The seven files in import order.
  static const std::array<const char *, 7> FileNames;
  static const std::array<const char *, 7> EntityNames;

  explicit TServiceImporter(TObjectManager &AManager) : FManager(AManager) {}

  TImportManifest ScanFolder(const QString &FolderPath);
  // Row problems are counted and logged; a database error or an unreadable
  // file raises, leaving what was flushed before.
  TImportResult ImportAll(const QString &FolderPath);

  TImportLogEvent OnLog;
  // Asked before each file; True stops the import there.
  std::function<bool()> StopCheck;

  // The data rows of a CSV text (header and empty lines left out), fields
  // trimmed; ";" separates when the first line holds one, else ",".
  // GuessHeader false keeps the first line for the caller to judge.
  static std::vector<QStringList> ParseCsv(const QString &Text, bool GuessHeader = true);

 private:
  void log(const QString &m) const {
    if (OnLog) OnLog(m);
  }
  void importEquipmentTypes(const std::vector<QStringList> &rows, TEntityImportResult &r);
  void importValueTypes(const std::vector<QStringList> &rows, TEntityImportResult &r);
  void importFileTypes(const std::vector<QStringList> &rows, TEntityImportResult &r);
  void importEquipment(const std::vector<QStringList> &rows, TEntityImportResult &r);
  void importActionTypes(const std::vector<QStringList> &rows, TEntityImportResult &r);
  void importFileTypeLinks(const std::vector<QStringList> &rows, TEntityImportResult &r);
  void importActionTypeEquipment(const std::vector<QStringList> &rows, TEntityImportResult &r);

  TObjectManager &FManager;
};
