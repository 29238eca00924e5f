#pragma once
// The help viewer: one page of the "Help" folder beside the program. Help
// pages are plain local HTML, so a text browser shows them; links to other
// pages follow inside the dialog, web addresses open in the desktop's browser.
#include <QDialog>

#include "shared/unit_Prompter.h"

class QTextBrowser;

class TdlgHelpViewer : public QDialog {
  Q_OBJECT
 public:
  TdlgHelpViewer(const QString &FileName, const QString &Caption, QWidget *Parent = nullptr);
  // "Help file not found: " + FileName (error) when the page is missing.
  static void ShowHelp(const QString &FileName, const QString &Caption, IPrompter &Prompter, QWidget *Parent = nullptr);

  QTextBrowser *Browser = nullptr;
};
