#pragma once
// "Share Project": the users a project is shared with, and adding or
// removing them at once. The acting user's rights are checked by the logic.
#include <QDialog>

class IPrompter;
class QComboBox;
class QListWidget;
class QPushButton;
class TProjectPermissionsLogic;

// Fills and drives the dialog's controls (the form owns them).
class TPermDialogHelper : public QObject {
  Q_OBJECT
 public:
  TPermDialogHelper(TProjectPermissionsLogic &Logic, IPrompter &Prompter, QObject *Parent = nullptr)
      : QObject(Parent), FLogic(Logic), FPrompter(Prompter) {}

  void RefreshPermList();
  void RefreshUserCombo();
  void BtnAddClick();
  void BtnRemoveClick();
  void ListBoxClick();
  void UserChanged();

  QListWidget *FListBox = nullptr;
  QComboBox *FCbUser = nullptr;
  QComboBox *FCbAccess = nullptr;
  QPushButton *FBtnAdd = nullptr;
  QPushButton *FBtnRemove = nullptr;

 private:
  TProjectPermissionsLogic &FLogic;
  IPrompter &FPrompter;
};

class TdlgProjectPermissions : public QDialog {
  Q_OBJECT
 public:
  TdlgProjectPermissions(TProjectPermissionsLogic &Logic, IPrompter &Prompter, QWidget *Parent = nullptr);
  TPermDialogHelper &Helper() { return *FHelper; }

 private:
  TPermDialogHelper *FHelper;
};

// True when at least one permission was granted or revoked.
bool ShowShareProjectDialog(QWidget *Owner, TProjectPermissionsLogic &Logic, IPrompter &Prompter);
