#pragma once
// The dialogs the item tree's commands open, as one port: the commands live in
// the core and are tested with a scripted stand-in; the desktop implements the
// port with the real dialogs. Each dialog takes a value in and gives it back
// changed; True means the user saved.
#include <QString>

#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "unit_DlgConstants.h"
#include "entities/unit_Types.h"

class TItem;
class TFile;
class TValue;
class TProtocol;
class TActionType;
class TFileType;

using TItemLevels = std::set<TItemLevel>;

// One file chosen in the add-file dialog.
struct TFileInfo {
  QString SourcePath;                   // full path of the chosen file
  QString Name;                         // display name, stored as the file's title
  std::shared_ptr<TFileType> FileType;  // may be empty
};

enum class TItemExtraDialog { ItemPicker, SignatureView, NewFromTemplate, ProtocolTemplate, ProtocolEditor };

// Where a duplicate goes.
struct TDuplicateTarget {
  qint32 ProjectId = 0;
  qint32 FolderId = -1;
  qint32 ParentId = 0;
  bool LinkToOriginal = false;
};

class IItemTreeDialogs {
 public:
  virtual ~IItemTreeDialogs() = default;
  // Items of level Item (specimen, model, other).
  virtual bool ItemDialog(TDlgMode Mode, TItem &Item) = 0;
  // Procs and actions; Allowed fixes the levels the caller offers.
  virtual bool ActionDialog(TDlgMode Mode, TItem &Item, const TItemLevels &Allowed) = 0;
  // One measured or set value.
  virtual bool ValueDialog(TDlgMode Mode, TValue &Value) = 0;
  // Files to add; ActionType preselects the allowed file types (may be empty).
  virtual bool AddFileDialog(std::vector<TFileInfo> &Files, const std::shared_ptr<TActionType> &ActionType) = 0;
  // Title and description of a stored file.
  virtual bool EditFileDialog(TFile &File) = 0;
  // Title and rich-text content (RTF in FormData) of a note.
  virtual bool NoteDialog(TProtocol &Note) = 0;

  // Dialogs not every implementation has yet. The commands that need one
  // stay disabled until Available says it is there; the defaults decline.
  virtual bool Available(TItemExtraDialog Dialog) const {
    (void)Dialog;
    return false;
  }
  // The destination of a duplicate, chosen in the item picker.
  virtual bool DuplicateTargetDialog(const TItem &Source, TDuplicateTarget &Target) {
    (void)Source, (void)Target;
    return false;
  }
  virtual void SignatureView(const TItem &Item) { (void)Item; }
  // The item created from a template, when one was.
  virtual std::optional<qint32> NewFromTemplate(qint32 ProjectId, qint32 FolderId, qint32 UserId) {
    (void)ProjectId, (void)FolderId, (void)UserId;
    return std::nullopt;
  }
  // False when cancelled; TemplateId 0 when no template was chosen.
  virtual bool ChooseProtocolTemplate(qint32 &TemplateId) {
    (void)TemplateId;
    return false;
  }
  // Edits a stored protocol; it saves its own changes.
  virtual void ProtocolEditor(const std::shared_ptr<TProtocol> &Protocol) { (void)Protocol; }
};
