#pragma once
// The splash window of start-up: a borderless top-most window with the
// program's version and a status line. One at a time, reached through its
// class-level operations.
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include "startup/unit_Splash.h"

class TfrmSplash : public QWidget {
  Q_OBJECT
 public:
  static void ShowSplash(const QString &Version);
  static void SetStatus(const QString &Text);
  static void CloseSplash();
  // Out of the top-most band (without activating it) so a modal dialog can
  // show in front; BlockDialogs puts it back.
  static void AllowDialogs();
  static void BlockDialogs();
  static TfrmSplash *Instance();

  QLabel *lblVersion = nullptr;
  QLabel *lblStatus = nullptr;

 protected:
  void paintEvent(QPaintEvent *Event) override;

 private:
  TfrmSplash();
  void SetTopMost(bool TopMost);
  static QPointer<TfrmSplash> FSplash;
};

// The splash as start-up's logic sees it.
class TSplashPort : public ISplash {
 public:
  void SetStatus(const QString &Text) override { TfrmSplash::SetStatus(Text); }
  void AllowDialogs() override { TfrmSplash::AllowDialogs(); }
  void BlockDialogs() override { TfrmSplash::BlockDialogs(); }
};
