#pragma once
// The item tree's dialogs with widgets: each call prepares the dialog's
// logic from the session's data model, runs the dialog modally and writes the
// result into the caller's object.
#include <functional>
#include <memory>

#include "itemtree/unit_ItemTreeDialogs.h"
#include "shared/unit_Prompter.h"

class QWidget;
class TSession;
class TSettings;
class TFileDialogLogic;
struct TAccessUser;

class TWidgetItemTreeDialogs : public IItemTreeDialogs {
 public:
  // Settings may give null (the add-file folder is then kept for the session only).
  TWidgetItemTreeDialogs(TSession &Session, IPrompter &Prompter, std::function<TSettings *()> Settings, QWidget *Owner);
  ~TWidgetItemTreeDialogs() override;

  bool ItemDialog(TDlgMode Mode, TItem &Item) override;
  bool ActionDialog(TDlgMode Mode, TItem &Item, const TItemLevels &Allowed) override;
  bool EditItemDialog(TItem &Item, const TSaveInDialog &Save) override;
  bool EditActionDialog(TItem &Item, const TItemLevels &Allowed, const TSaveInDialog &Save) override;
  bool ValueDialog(TDlgMode Mode, TValue &Value) override;
  bool AddFileDialog(std::vector<TFileInfo> &Files, const std::shared_ptr<TActionType> &ActionType) override;
  bool EditFileDialog(TFile &File) override;
  bool NoteDialog(TProtocol &Note) override;
  std::optional<qint32> NewFromTemplate(qint32 ProjectId, qint32 FolderId, qint32 UserId) override;
  bool ChooseProtocolTemplate(qint32 &TemplateId) override;
  void ProtocolEditor(const std::shared_ptr<TProtocol> &Protocol) override;

  // The protocol viewer plug-in whose frame the protocol editor borrows (may
  // give null), and its loan for as long as the editor is open.
  std::function<QObject *()> ProtocolPlugin;
  std::function<std::shared_ptr<void>()> LendProtocolViewer;

  bool Available(TItemExtraDialog Dialog) const override;
  bool DuplicateTargetDialog(const TItem &Source, TDuplicateTarget &Target) override;
  void SignatureView(const TItem &Item) override;
  bool MoveTargetDialog(const QString &Title, const std::vector<TMoveChoice> &Rows, qint32 &Chosen) override;
  bool SignDialog(const TItem &Item, TItemSignInput &Input) override;
  void TagsDialog(const TItem &Item) override;
  void CommentsDialog(const TItem &Item, qint32 UserId, const QString &UserName) override;
  void LinksDialog(const TItem &Item, const std::function<void(qint32, qint32, TProjectAccess)> &Navigate) override;
  void PackageExportDialog(const std::vector<std::shared_ptr<TItem>> &Items) override;
  QString OpenFileDialog(const QString &Title, const QString &Filter) override;
  QString SaveFileDialog(const QString &Title, const QString &Proposed, const QString &Filter,
                         const QString &DefaultExt) override;
  void ReportExportDialog(const std::shared_ptr<TItem> &Current, const std::vector<std::shared_ptr<TItem>> &Items) override;
  bool ExtractValuesDialog(const std::vector<TExtractKeyValue> &Values, const std::shared_ptr<TItem> &Item,
                           qint32 UserId) override;
  void AnalysisDialog(qint32 ProjectId, qint32 FolderId) override;

 private:
  bool ActionDialog(TDlgMode Mode, TItem &Item, const TItemLevels &Allowed, const TSaveInDialog &Save);
  TAccessUser accessUser() const;

  TSession &FSession;
  IPrompter &FPrompter;
  std::function<TSettings *()> FSettings;
  QWidget *FOwner;
  // The Add File browser's last folder, for the next Add File of the run.
  QString FLastFileFolder;
};
