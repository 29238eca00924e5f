#pragma once
// The user editor: the base grid (never a password or its hash), the role
// list, a password edit with "Set Password", "Archive"/"Unarchive", and the
// user CSV import whose credentials are shown once.
#include "masterdata/frm_EditorBase.h"

class TUserEditorLogic;

class TedUsers : public TfrmEditorBase {
  Q_OBJECT
 public:
  explicit TedUsers(IPrompter &Prompter, QWidget *Parent = nullptr);
  int ShowEditor(TUserEditorLogic &Logic);

  QLineEdit *edPassword = nullptr;
  QPushButton *btnSetPassword = nullptr;
  QPushButton *btnArchive = nullptr;
  bool IsModified() const override;

 protected:
  void BuildExtras(QVBoxLayout *Detail) override;
  void TearDownExtras() override;
  void RecordShown(qint32 Id, const TEditorRecord &Record) override;
  TEditorRecord CollectRecord() const override;

 private:
  void updateArchiveButton();
  TUserEditorLogic *FUsers = nullptr;
};
