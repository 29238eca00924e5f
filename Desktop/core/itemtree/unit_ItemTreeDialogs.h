#pragma once
// The dialogs the item tree's commands open, as one port: the commands live in
// the core and are tested with a scripted stand-in; the desktop implements the
// port with the real dialogs. Each dialog takes a value in and gives it back
// changed; True means the user saved.
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "shared/unit_DlgConstants.h"
#include "values/unit_ExtractKeyValue.h"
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

enum class TItemExtraDialog {
  ItemPicker,
  SignatureView,
  NewFromTemplate,
  ProtocolTemplate,
  ProtocolEditor,
  MoveTarget,
  Sign,
  Tags,
  Comments,
  Links,
  PackageExport,
  ReportExport,
  ExtractValues,
  Analysis,
  FileChooser,
};

// One row of a move dialog: the item's key (0: the root) and the text listed.
struct TMoveChoice {
  qint32 Id = 0;
  QString Text;
};

// What the sign dialog gives back.
struct TItemSignInput {
  QString Meaning, Comment, Password;
};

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
  // What a save from inside an edit dialog came to.
  enum class TDialogSave {
    Closes,   // stored, or told why it cannot be: the dialog closes
    Kept,     // not stored (said why): the dialog stays open with what was typed
    Rebased,  // another user's change was stored first: the dialog stays open
              // and shows the item again, which now holds what was typed and,
              // where nothing was typed, what is stored now
  };
  // Runs on Save once the dialog's values are in the item.
  using TSaveInDialog = std::function<TDialogSave()>;
  // The edit forms of the two above that save from inside the dialog; True
  // once Save closed it, False when cancelled. A dialog that cannot stay
  // open saves once after it closed.
  virtual bool EditItemDialog(TItem &Item, const TSaveInDialog &Save) {
    return ItemDialog(dmEdit, Item) && Save() == TDialogSave::Closes;
  }
  virtual bool EditActionDialog(TItem &Item, const TItemLevels &Allowed, const TSaveInDialog &Save) {
    return ActionDialog(dmEdit, Item, Allowed) && Save() == TDialogSave::Closes;
  }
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

  // The destination of a move, chosen among Rows; False when cancelled.
  virtual bool MoveTargetDialog(const QString &Title, const std::vector<TMoveChoice> &Rows, qint32 &Chosen) {
    (void)Title, (void)Rows, (void)Chosen;
    return false;
  }
  // Meaning, comment and password for a signature; False when cancelled.
  virtual bool SignDialog(const TItem &Item, TItemSignInput &Input) {
    (void)Item, (void)Input;
    return false;
  }
  // The tag manager, comments and links of one item; they save their own changes.
  virtual void TagsDialog(const TItem &Item) { (void)Item; }
  virtual void CommentsDialog(const TItem &Item, qint32 UserId, const QString &UserName) {
    (void)Item, (void)UserId, (void)UserName;
  }
  // Navigate(item, project, the acting user's real access to that project).
  virtual void LinksDialog(const TItem &Item, const std::function<void(qint32, qint32, TProjectAccess)> &Navigate) {
    (void)Item, (void)Navigate;
  }
  // Chooses items and options and writes the package; it reports the outcome.
  virtual void PackageExportDialog(const std::vector<std::shared_ptr<TItem>> &Items) { (void)Items; }
  // A report of Current, among every item of the location.
  virtual void ReportExportDialog(const std::shared_ptr<TItem> &Current, const std::vector<std::shared_ptr<TItem>> &Items) {
    (void)Current, (void)Items;
  }
  // The values read from a file, to store on the item; True when stored.
  virtual bool ExtractValuesDialog(const std::vector<TExtractKeyValue> &Values, const std::shared_ptr<TItem> &Item,
                                   qint32 UserId) {
    (void)Values, (void)Item, (void)UserId;
    return false;
  }
  virtual void AnalysisDialog(qint32 ProjectId, qint32 FolderId) { (void)ProjectId, (void)FolderId; }
  // File choosers; empty when cancelled. Filter: "Text (*.txt)|*.txt|..." pairs.
  virtual QString OpenFileDialog(const QString &Title, const QString &Filter) {
    (void)Title, (void)Filter;
    return {};
  }
  virtual QString SaveFileDialog(const QString &Title, const QString &Proposed, const QString &Filter,
                                 const QString &DefaultExt) {
    (void)Title, (void)Proposed, (void)Filter, (void)DefaultExt;
    return {};
  }
};
