#pragma once
// Title and description of a stored file, and a note's title and rich text.
#include <QDialog>

#include "shared/unit_Prompter.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTextEdit;

class TdlgFileEdit : public QDialog {
  Q_OBJECT
 public:
  TdlgFileEdit(const QString &Title, const QString &Description, IPrompter &Prompter, QWidget *Parent = nullptr);
  void btnOKClick();
  QString Title() const;
  QString Description() const;  // trimmed

  QLineEdit *edtTitle = nullptr;
  QPlainTextEdit *edtDescription = nullptr;
  QPushButton *btnOK = nullptr;
  QPushButton *btnCancel = nullptr;

 private:
  IPrompter &FPrompter;
};
