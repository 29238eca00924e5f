#pragma once
// The credentials of the accounts an import created, shown once: they can be
// saved to a file only its owner may read, and are never logged.
#include <QDialog>

class QPlainTextEdit;
class QPushButton;
class IPrompter;

class TdlgCredentials : public QDialog {
  Q_OBJECT
 public:
  TdlgCredentials(const QStringList &Credentials, IPrompter &Prompter, QWidget *Parent = nullptr);
  ~TdlgCredentials() override;
  static void Execute(const QStringList &Credentials, IPrompter &Prompter, QWidget *Parent = nullptr);

  QPlainTextEdit *Memo = nullptr;
  QPushButton *btnSaveToFile = nullptr;
  QPushButton *btnClose = nullptr;
  // Asks for the file; tests answer in place of the save dialog.
  std::function<QString()> AskFileName;

 private:
  QStringList FLines;
  IPrompter &FPrompter;
};
