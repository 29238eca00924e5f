#pragma once
// The add-file dialogs without widgets: the file types an action type allows,
// the filter entries, the type of a chosen file, the names of several files
// and the folder remembered between calls and runs.
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include "itemtree/unit_ItemTreeDialogs.h"

class TActionTypeModel;
class TFileTypeModel;
class TSettings;
class TDataModel;

struct TFileFilterEntry {
  QString Description;              // the file type's description, or "All files"
  QString Mask;                     // "*.csv", "*.*"
  std::shared_ptr<TFileType> Type;  // empty for "All files"
};

class TFileDialogLogic {
 public:
  // Settings may be null (nothing is remembered across runs then).
  TFileDialogLogic(TActionTypeModel &ActionTypes, TFileTypeModel &FileTypes, TSettings *Settings);
  TFileDialogLogic(TDataModel &Dm, TSettings *Settings);

  // Reloads the file types and action types (each call of the dialog).
  void Load();
  const std::vector<std::shared_ptr<TActionType>> &ActionTypes() const { return FActionTypes; }
  const std::vector<std::shared_ptr<TFileType>> &AllFileTypes() const { return FAllFileTypes; }
  // The entry of the given action type (by id), else 0; -1 without entries.
  int InitialActionTypeIndex(const std::shared_ptr<TActionType> &ActionType) const;

  // The action type's linked types plus the always-offered ones; every type
  // when it has no links or none is chosen.
  std::vector<std::shared_ptr<TFileType>> AllowedFileTypes(int ActionTypeIndex) const;
  static std::vector<TFileFilterEntry> FilterEntries(const std::vector<std::shared_ptr<TFileType>> &Allowed);

  // The type of a single chosen file: Chosen, else the first allowed type with
  // the file's extension, else the first of all types with it; empty when none.
  std::shared_ptr<TFileType> DetermineFileType(const std::shared_ptr<TFileType> &Chosen,
                                               const std::vector<std::shared_ptr<TFileType>> &Allowed, const QString &Path) const;
  // The type the file's own extension names, of all file types; empty when
  // no file type has it (the user then chooses one in the dialog).
  std::shared_ptr<TFileType> KnownType(const QString &Path) const { return ByExtension(FAllFileTypes, Path); }
  // The single file to add; False when no file is chosen, no type is found or
  // the name is empty.
  bool MakeSingleFile(const QString &Path, const QString &Name, const std::shared_ptr<TFileType> &Chosen,
                      const std::vector<std::shared_ptr<TFileType>> &Allowed, TFileInfo &Out) const;
  // What the user is told when MakeSingleFile refuses; empty when it would not.
  QString SingleFileRefusal(const QString &Path, const QString &Name, const std::shared_ptr<TFileType> &Chosen,
                            const std::vector<std::shared_ptr<TFileType>> &Allowed) const;

  // The folder to open: the remembered one, else the settings' "AddFile" / "LastDir".
  QString StartFolder();
  const QString &LastFolder() const { return FLastFolder; }
  // Remembers the folder of Path (a file) or Path itself (a folder).
  void RememberFolder(const QString &Folder);

 private:
  std::shared_ptr<TFileType> ByExtension(const std::vector<std::shared_ptr<TFileType>> &Types, const QString &Path) const;

  TActionTypeModel &FActionTypeModel;
  TFileTypeModel &FFileTypeModel;
  TSettings *FSettings;
  std::vector<std::shared_ptr<TActionType>> FActionTypes;
  std::vector<std::shared_ptr<TFileType>> FAllFileTypes;
  QString FLastFolder;
};

// The extensions always offered next to an action type's own file types.
const QStringList &AlwaysOfferedExtensions();

// Which files have no file type and what to do about it (the File Types
// editor); ChooseInList: the dialog also offers a type for the file.
QString NoFileTypeMessage(const QStringList &Paths, bool ChooseInList);

// The files named in the path field: one path as typed, or several each in
// double quotes ("a.csv" "b.csv", as file dialogs write them). A name
// without a folder lies in Folder; "~" at the start is the home folder.
QStringList TypedPaths(const QString &Text, const QString &Folder);

// Several files at once: one entry per path, named by the file name without
// extension, typed by extension (ignoring case) or the fallback.
std::vector<TFileInfo> MultiFileInfos(const QStringList &Paths, const std::vector<std::shared_ptr<TFileType>> &AllTypes,
                                      const std::shared_ptr<TFileType> &Fallback);
// Names every file: the original base names, or Prefix_001, Prefix_002, ...
// (prefix trimmed, "File" when empty).
void NameFiles(std::vector<TFileInfo> &Files, bool UsePrefix, const QString &Prefix);
// "Preview: Run_001 ... Run_004" in prefix mode, else empty.
QString NamePreview(const std::vector<TFileInfo> &Files, bool UsePrefix);
// True when every file has a display name (after trimming).
bool AllFilesNamed(const std::vector<TFileInfo> &Files);
