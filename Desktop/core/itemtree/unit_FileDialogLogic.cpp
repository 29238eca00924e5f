/*
 * Backs the add-file dialogs: Load caches the file types and action types, and every lookup,
 * allowed-type list and type decision afterwards reads those cached vectors, so Load must come
 * first. The chosen action type narrows the file types offered, which feed the filter entries and
 * the decision on a single file's type. The start folder comes from the settings once and is
 * written back on each remember. The free functions split a typed path field into files, give
 * several files their types and names, and word the message for files without a type.
 */
#include "itemtree/unit_FileDialogLogic.h"

#include <QDir>
#include <QFileInfo>

#include "entities/Entities.h"
#include "models/unit_ActionTypeModel.h"
#include "models/unit_FileTypeModel.h"
#include "unit_DataModel.h"
#include "settings/unit_Settings.h"

namespace {

// The settings place shared by StartFolder and RememberFolder.
const QString kSection = QStringLiteral("AddFile");
const QString kKey = QStringLiteral("LastDir");

// QFileInfo::suffix takes the text after the last dot, so "run.tar.gz" gives ".gz". A file without
// an extension gives an empty string, and a type can then never be found by extension.
QString DottedSuffix(const QString &Path) {
  const QString suffix = QFileInfo(Path).suffix();
  return suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
}

}  // namespace

// Built once on first use; AllowedFileTypes compares these entries ignoring case.
const QStringList &AlwaysOfferedExtensions() {
  static const QStringList exts{QStringLiteral(".opju"), QStringLiteral(".pdf"), QStringLiteral(".xlsx")};
  return exts;
}

TFileDialogLogic::TFileDialogLogic(TActionTypeModel &ActionTypes, TFileTypeModel &FileTypes, TSettings *Settings)
    : FActionTypeModel(ActionTypes), FFileTypeModel(FileTypes), FSettings(Settings) {}

TFileDialogLogic::TFileDialogLogic(TDataModel &Dm, TSettings *Settings)
    : TFileDialogLogic(Dm.ActionTypes(), Dm.FileTypes(), Settings) {}

void TFileDialogLogic::Load() {
  FAllFileTypes = FFileTypeModel.GetFileTypes();
  FActionTypes = FActionTypeModel.GetTypes();
}

// Only an empty list gives -1. A null or unknown action type falls back to the first entry.
int TFileDialogLogic::InitialActionTypeIndex(const std::shared_ptr<TActionType> &ActionType) const {
  if (FActionTypes.empty()) return -1;
  if (ActionType)
    for (size_t i = 0; i < FActionTypes.size(); ++i)
      if (FActionTypes[i]->Id == ActionType->Id) return int(i);
  return 0;
}

// Any index out of range, including the -1 above, gives every type. An action type with no linked
// types is not restricted either.
std::vector<std::shared_ptr<TFileType>> TFileDialogLogic::AllowedFileTypes(int ActionTypeIndex) const {
  if (ActionTypeIndex < 0 || ActionTypeIndex >= int(FActionTypes.size())) return FAllFileTypes;
  auto allowed = FActionTypeModel.GetFileTypes(FActionTypes[ActionTypeIndex]->Id);
  if (allowed.empty()) return FAllFileTypes;
  // The always-offered types are appended in the order of all types, skipping any already linked
  // (by id), so the linked types stay first.
  for (const auto &t : FAllFileTypes) {
    if (!AlwaysOfferedExtensions().contains(t->Ext, Qt::CaseInsensitive)) continue;
    bool held = false;
    for (const auto &a : allowed) held = held || a->Id == t->Id;
    if (!held) allowed.push_back(t);
  }
  return allowed;
}

// The mask is "*" plus the stored extension, ".csv" giving "*.csv". "All files" always comes last
// with a null type.
std::vector<TFileFilterEntry> TFileDialogLogic::FilterEntries(const std::vector<std::shared_ptr<TFileType>> &Allowed) {
  std::vector<TFileFilterEntry> entries;
  for (const auto &t : Allowed) entries.push_back({t->Description, QLatin1Char('*') + t->Ext, t});
  entries.push_back({QStringLiteral("All files"), QStringLiteral("*.*"), nullptr});
  return entries;
}

// The first match in the order of Types wins when two types share an extension.
std::shared_ptr<TFileType> TFileDialogLogic::ByExtension(const std::vector<std::shared_ptr<TFileType>> &Types,
                                                         const QString &Path) const {
  const QString ext = DottedSuffix(Path);
  if (ext.isEmpty()) return nullptr;
  for (const auto &t : Types)
    if (t->Ext.compare(ext, Qt::CaseInsensitive) == 0) return t;
  return nullptr;
}

// Allowed is searched before all types, so an allowed type wins over another type with the same
// extension.
std::shared_ptr<TFileType> TFileDialogLogic::DetermineFileType(const std::shared_ptr<TFileType> &Chosen,
                                                               const std::vector<std::shared_ptr<TFileType>> &Allowed,
                                                               const QString &Path) const {
  if (Chosen) return Chosen;
  if (auto t = ByExtension(Allowed, Path)) return t;
  return ByExtension(FAllFileTypes, Path);
}

// The checks run in this order and only the first failing one is reported.
QString TFileDialogLogic::SingleFileRefusal(const QString &Path, const QString &Name, const std::shared_ptr<TFileType> &Chosen,
                                            const std::vector<std::shared_ptr<TFileType>> &Allowed) const {
  if (Path.trimmed().isEmpty()) return QStringLiteral("Please choose a file.");
  if (!DetermineFileType(Chosen, Allowed, Path)) return NoFileTypeMessage({Path}, true);
  if (Name.trimmed().isEmpty()) return QStringLiteral("Please enter a display name.");
  return {};
}

bool TFileDialogLogic::MakeSingleFile(const QString &Path, const QString &Name, const std::shared_ptr<TFileType> &Chosen,
                                      const std::vector<std::shared_ptr<TFileType>> &Allowed, TFileInfo &Out) const {
  // Out is written only on success; reusing the refusal keeps this test and the message shown in
  // step.
  if (!SingleFileRefusal(Path, Name, Chosen, Allowed).isEmpty()) return false;
  const auto chosen = DetermineFileType(Chosen, Allowed, Path);
  // The file's own extension wins over the filter: a stored file keeps a
  // type that matches its bytes.
  auto type = ByExtension(FAllFileTypes, Path);
  // The chosen type, even one picked explicitly, is used only when no type has the file's
  // extension.
  Out = TFileInfo{Path, Name, type ? type : chosen};
  return true;
}

QString TFileDialogLogic::StartFolder() {
  // The settings are read only while nothing is remembered, so a folder remembered during this run
  // wins. Without settings the result stays empty.
  if (FLastFolder.isEmpty() && FSettings) FLastFolder = FSettings->LoadUIString(kSection, kKey, QString());
  return FLastFolder;
}

void TFileDialogLogic::RememberFolder(const QString &Folder) {
  // An empty folder is ignored, so it never erases the remembered one; a real one is saved to the
  // settings at once.
  if (Folder.isEmpty()) return;
  FLastFolder = Folder;
  if (FSettings) FSettings->SaveUIString(kSection, kKey, Folder);
}

QString NoFileTypeMessage(const QStringList &Paths, bool ChooseInList) {
  QStringList names, extensions;
  for (const QString &p : Paths) {
    names << QStringLiteral("\"%1\"").arg(QFileInfo(p).fileName());
    const QString ext = DottedSuffix(p);
    // Extensions are gathered once each, ignoring case: "a.xyz" and "b.XYZ" name only ".xyz".
    if (!ext.isEmpty() && !extensions.contains(ext, Qt::CaseInsensitive)) extensions << ext;
  }
  const bool one = Paths.size() == 1;
  const QString add = (extensions.isEmpty() ? QStringLiteral("add a file type for it")
                                            : QStringLiteral("add the extension %1").arg(extensions.join(QStringLiteral(", ")))) +
                      QStringLiteral(" under Administration > File Types..., then add ") +
                      (one ? QStringLiteral("the file again.") : QStringLiteral("these files again."));
  if (ChooseInList)
    return QStringLiteral("No file type is known for %1. Choose its type under \"File type\", or %2").arg(names.join(", "), add);
  const QString which = one ? QStringLiteral("No file type is known for %1, so it was not added.").arg(names.first())
                            : QStringLiteral("No file type is known for these files, so they were not added:\n%1")
                                  .arg(names.join(QLatin1Char('\n')));
  // The advice starts the second paragraph here, so its first letter is raised.
  return which + QStringLiteral("\n\n") + add.left(1).toUpper() + add.mid(1);
}

QStringList TypedPaths(const QString &Text, const QString &Folder) {
  const auto resolve = [&](QString Path) {
    Path = Path.trimmed();
    // Only a leading "~" is replaced, and only as "~" alone or "~/...": "~/x" becomes the home
    // path plus "/x".
    if (Path.startsWith(QLatin1String("~/")) || Path == QLatin1String("~")) Path.replace(0, 1, QDir::homePath());
    // Absolute paths are kept as they are, as are relative ones when no folder is given.
    if (Path.isEmpty() || QDir::isAbsolutePath(Path) || Folder.isEmpty()) return Path;
    return QDir(Folder).filePath(Path);
  };
  const QString text = Text.trimmed();
  // Text that does not start with a quote is one path, even with spaces or quotes inside.
  if (!text.startsWith(QLatin1Char('"'))) return text.isEmpty() ? QStringList() : QStringList{resolve(text)};
  // "a" "b": each name between a pair of quotes; what lies between the pairs is blank.
  QStringList paths;
  // For "\"a.csv\" \"b.csv\"" the first pair gives a.csv and the search resumes after its closing
  // quote. An unclosed last quote takes the rest of the text, and blank names are skipped.
  for (qsizetype at = 0;;) {
    const qsizetype open = text.indexOf(QLatin1Char('"'), at);
    if (open < 0) break;
    const qsizetype close = text.indexOf(QLatin1Char('"'), open + 1);
    const QString name = close < 0 ? text.mid(open + 1) : text.mid(open + 1, close - open - 1);
    if (!name.trimmed().isEmpty()) paths << resolve(name);
    if (close < 0) break;
    at = close + 1;
  }
  return paths;
}

std::vector<TFileInfo> MultiFileInfos(const QStringList &Paths, const std::vector<std::shared_ptr<TFileType>> &AllTypes,
                                      const std::shared_ptr<TFileType> &Fallback) {
  std::vector<TFileInfo> files;
  for (const QString &p : Paths) {
    // The fallback, which may be null, stays when the file has no extension or no type matches it.
    TFileInfo f{p, QFileInfo(p).completeBaseName(), Fallback};
    const QString ext = DottedSuffix(p);
    for (const auto &t : AllTypes)
      if (!ext.isEmpty() && t->Ext.compare(ext, Qt::CaseInsensitive) == 0) {
        f.FileType = t;
        break;
      }
    files.push_back(f);
  }
  return files;
}

void NameFiles(std::vector<TFileInfo> &Files, bool UsePrefix, const QString &Prefix) {
  QString prefix = Prefix.trimmed();
  if (prefix.isEmpty()) prefix = QStringLiteral("File");
  // With prefix "Run" and three files: Run_001, Run_002, Run_003. The width of 3 is a minimum, so
  // the thousandth file is Run_1000. Otherwise "data.v2.csv" keeps "data.v2".
  for (size_t i = 0; i < Files.size(); ++i)
    Files[i].Name = UsePrefix ? QStringLiteral("%1_%2").arg(prefix).arg(int(i) + 1, 3, 10, QLatin1Char('0'))
                              : QFileInfo(Files[i].SourcePath).completeBaseName();
}

QString NamePreview(const std::vector<TFileInfo> &Files, bool UsePrefix) {
  if (!UsePrefix || Files.empty()) return {};
  // Reads the names already set, so NameFiles must run first.
  return QStringLiteral("Preview: %1 ... %2").arg(Files.front().Name, Files.back().Name);
}

bool AllFilesNamed(const std::vector<TFileInfo> &Files) {
  // An empty list counts as all named.
  for (const auto &f : Files)
    if (f.Name.trimmed().isEmpty()) return false;
  return true;
}
