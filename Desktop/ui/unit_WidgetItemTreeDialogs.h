#pragma once
// The item tree's dialogs with widgets: each call prepares the dialog's
// logic from the session's data model, runs the dialog modally and writes the
// result into the caller's object.
#include <functional>
#include <memory>

#include "unit_ItemTreeDialogs.h"
#include "unit_Prompter.h"

class QWidget;
class TSession;
class TSettings;
class TFileDialogLogic;

class TWidgetItemTreeDialogs : public IItemTreeDialogs {
 public:
  // Settings may give null (the add-file folder is then kept for the session only).
  TWidgetItemTreeDialogs(TSession &Session, IPrompter &Prompter, std::function<TSettings *()> Settings, QWidget *Owner);
  ~TWidgetItemTreeDialogs() override;

  bool ItemDialog(TDlgMode Mode, TItem &Item) override;
  bool ActionDialog(TDlgMode Mode, TItem &Item, const TItemLevels &Allowed) override;
  bool ValueDialog(TDlgMode Mode, TValue &Value) override;
  bool AddFileDialog(std::vector<TFileInfo> &Files, const std::shared_ptr<TActionType> &ActionType) override;
  bool EditFileDialog(TFile &File) override;
  bool NoteDialog(TProtocol &Note) override;
  bool Available(TItemExtraDialog Dialog) const override;
  std::optional<qint32> NewFromTemplate(qint32 ProjectId, qint32 FolderId, qint32 UserId) override;
  bool ChooseProtocolTemplate(qint32 &TemplateId) override;
  void ProtocolEditor(const std::shared_ptr<TProtocol> &Protocol) override;

  // The protocol viewer plug-in whose frame the protocol editor borrows (may give null).
  std::function<QObject *()> ProtocolPlugin;

 private:
  TFileDialogLogic &FileLogic();

  TSession &FSession;
  IPrompter &FPrompter;
  std::function<TSettings *()> FSettings;
  QWidget *FOwner;
  // Keeps the last add-file folder; made again when a new connection brings
  // another data model or settings store.
  std::unique_ptr<TFileDialogLogic> FFileLogic;
  const void *FFileLogicModel = nullptr;
  TSettings *FFileLogicSettings = nullptr;
};
