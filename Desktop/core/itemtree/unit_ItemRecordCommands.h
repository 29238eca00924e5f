#pragma once
// The item tree's commands on one item's record and its files: signing and
// the integrity check, favourites, tags, comments and links, the exports,
// value extraction, replacing a file's content, and the texts "Copy Path" and
// "Copy MCP Link" put on the clipboard. Dialogs come through the port; a
// refusal or failure is shown and changes nothing.
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "itemtree/unit_ItemTreeCommands.h"

class TItemTreeVM;
class TOwedBytes;
class IPrompter;
class IItemTreeDialogs;

// The MCP call naming a node: "get_item(item_id: 7)" for an item,
// "get_protocols(item_id: 7)" with the holding item for a protocol or note,
// "extract_file_data(file_id: 9)" for a file; empty for none.
QString McpLinkText(TItemNodeKind Kind, qint32 ItemId, qint32 FileId);
// Where a stored file lies: the WebDAV base URL and the file's path, or the
// storage root and the path below it.
QString StoredFileLocation(const QString &Base, const QString &RelativePath);
// The open-dialog filter of a file's replacement: its own type first, then
// the other types its item's action type allows (one per extension), then
// every file.
QString ReplacementFilter(const std::shared_ptr<TFileType> &Own, const std::vector<std::shared_ptr<TFileType>> &Allowed);

// How a file's values are read by its viewer.
enum class TValueReadResult { Ok, NoViewer, NotSupported, LoadFailed };

class TItemRecordCommands {
 public:
  TItemRecordCommands(TItemTreeVM &VM, IPrompter &Prompter, IItemTreeDialogs &Dialogs, TItemFileStorage Storage)
      : FVM(VM), FPrompter(Prompter), FDialogs(Dialogs), FStorage(std::move(Storage)) {}

  // Every file type (for a replacement of another extension).
  std::function<std::vector<std::shared_ptr<TFileType>>()> FileTypes;
  // The file types an action type allows.
  std::function<std::vector<std::shared_ptr<TFileType>>(const std::shared_ptr<TActionType> &)> AllowedFileTypes;
  // Remote mode: a local copy of a stored file (empty when it cannot be had),
  // fetched on a worker (Work: whether it is still wanted).
  std::function<QString(const QString &RelativePath, qint32 FileId, TWork &Work)> DownloadToTemp;
  // Reads a file's values with the viewer of its extension; with an empty
  // path it only tells whether such a viewer exists and gives values.
  std::function<TValueReadResult(const QString &Ext, const QString &LocalPath, std::vector<TExtractKeyValue> &)> ReadValues;
  // The favourites model's toggle and question for an item.
  std::function<void(const TItem &)> ToggleFavorite;
  std::function<bool(const TItem &)> IsFavoriteOf;
  // The main window shows a file's new content.
  std::function<void(qint32 FileId)> OnFileReplaced;
  // What the store still owes the user's program (shared with the other
  // roads that replace stored bytes); null: a list of its own.
  std::function<std::shared_ptr<TOwedBytes>()> Owed;

  // Each returns True when the tree is to be reloaded.
  bool Sign(qint32 ItemId);
  void ViewSignature(qint32 ItemId);
  void VerifyIntegrity(qint32 ItemId);
  void Favorite(qint32 ItemId);
  bool IsFavorite(qint32 ItemId) const;
  void Tags(qint32 ItemId);
  void Comments(qint32 ItemId);
  // Navigate(item, project, access) selects the target; another project's
  // place is published by the caller.
  void Links(qint32 ItemId, const std::function<void(qint32, qint32, TProjectAccess)> &Navigate);
  void ExportPackage();
  void ExportReport(qint32 ItemId);
  void Analyze(qint32 ItemId);
  bool ExtractValues(qint32 ItemId, qint32 FileId);
  void ExportFile(qint32 ItemId, qint32 FileId);
  bool Reupload(qint32 ItemId, qint32 FileId);
  // Whether the user may replace a file's content or preview (the rule of
  // Reupload); False after saying why, or without such a file.
  bool MayChangeFile(qint32 ItemId, qint32 FileId);
  // The same without a word: whether the commands that change a file are
  // offered at all (a guest, a read-only place or a signed item gets none).
  bool FileChangeOffered(qint32 ItemId, qint32 FileId) const;
  // The clipboard text of "Copy Path"; empty without a store.
  QString FilePath(qint32 ItemId, qint32 FileId);

 private:
  std::shared_ptr<TFile> fileOf(const std::shared_ptr<TItem> &Item, qint32 FileId) const;
  // Empty when the user may change the item's content.
  QString editRefusal(const std::shared_ptr<TItem> &Item) const;
  // A readable local copy of a stored file, or empty after telling why.
  QString localCopy(const std::shared_ptr<TItem> &Item, const std::shared_ptr<TFile> &File, bool Warn);

  TItemTreeVM &FVM;
  IPrompter &FPrompter;
  IItemTreeDialogs &FDialogs;
  TItemFileStorage FStorage;
};
