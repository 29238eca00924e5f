#pragma once
// A note: title and rich-text content, stored as RTF.
#include <QByteArray>
#include <QDialog>

#include "shared/unit_Prompter.h"

class QLineEdit;
class QPushButton;
class QTextEdit;

class TdlgNote : public QDialog {
  Q_OBJECT
 public:
  TdlgNote(const QString &Title, const QString &FormData, IPrompter &Prompter, QWidget *Parent = nullptr);
  void btnOKClick();
  // Sets the attribute on the selection when absent, clears it when present.
  void ToggleBold();
  void ToggleItalic();
  void ToggleUnderline();
  QString Title() const;
  QString FormData() const;  // the editor's content as RTF

  QLineEdit *edtTitle = nullptr;
  QPushButton *btnBold = nullptr;
  QPushButton *btnItalic = nullptr;
  QPushButton *btnUnderline = nullptr;
  QTextEdit *reContent = nullptr;
  QPushButton *btnOK = nullptr;
  QPushButton *btnCancel = nullptr;

 private:
  IPrompter &FPrompter;
};
