/*
 * Declares the update dialog and TWidgetUpdateDialog. TWidgetUpdateDialog implements the
 * update-dialog interface by forwarding each call to the static ShowUpdate, with the parent it was
 * constructed with. Action and SnoozeDays are read after exec has returned. Choose is public, and
 * ends the dialog with a recorded action for whichever caller uses it.
 */
#pragma once
// "Update Available": current and new version, the release notes, and
// Download, Remind Me Later (1 day, 1 week, 1 month) or Skip Version.
#include <QDialog>

#include "mainwindow/unit_UpdateCheck.h"

class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;

class TdlgUpdateAvailable : public QDialog {
  Q_OBJECT
 public:
  TdlgUpdateAvailable(const QString &Current, const TUpdateInfo &Info, QWidget *Parent = nullptr);
  static TUpdateAction ShowUpdate(const QString &Current, const TUpdateInfo &Info, int &SnoozeDays, QWidget *Parent = nullptr);

  TUpdateAction Action() const { return FAction; }
  int SnoozeDays() const { return FSnoozeDays; }
  void Choose(TUpdateAction Action, int Days = 0);

  QLabel *lblTitle = nullptr;
  QLabel *lblCurrentVersion = nullptr;
  QLabel *lblNewVersion = nullptr;
  QPlainTextEdit *memoNotes = nullptr;
  QPushButton *btnDownload = nullptr;
  QPushButton *btnRemind = nullptr;
  QPushButton *btnSkip = nullptr;
  QMenu *pmRemind = nullptr;

 protected:
  void keyPressEvent(QKeyEvent *Event) override;

 private:
  // A dialog closed without a choice reports uaClose with 0 snooze days.
  TUpdateAction FAction = uaClose;
  int FSnoozeDays = 0;
};

class TWidgetUpdateDialog : public IUpdateDialog {
 public:
  explicit TWidgetUpdateDialog(QWidget *Parent = nullptr) : FParent(Parent) {}
  TUpdateAction ShowUpdate(const QString &Current, const TUpdateInfo &Info, int &SnoozeDays) override {
    return TdlgUpdateAvailable::ShowUpdate(Current, Info, SnoozeDays, FParent);
  }

 private:
  QWidget *FParent;
};
