#pragma once
// Title and description of a project or folder, new or edited; the archived
// box only when editing a project.
#include <QDialog>

#include "shared/unit_DlgConstants.h"

class IPrompter;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TdlgProject : public QDialog {
  Q_OBJECT
 public:
  explicit TdlgProject(QWidget *Parent = nullptr);

  // Archived null: no archived box.
  void Setup(TDlgMode Mode, const QString &Noun, const QString &Title, const QString &Description, const bool *Archived,
             IPrompter *Prompter = nullptr);
  QString Title() const;
  QString Description() const;
  bool Archived() const;

  QLabel *lblTitle = nullptr;
  QLineEdit *edTitle = nullptr;
  QLineEdit *edComment = nullptr;
  QCheckBox *cbArchived = nullptr;
  QPushButton *btnSave = nullptr;
  QPushButton *btnCancel = nullptr;

 private:
  void trySave();
  IPrompter *FPrompter = nullptr;
  QString FNoun = QStringLiteral("Title");
};

// True when the user saved (the button or Enter in either field) with a
// title that is not blank; the texts come back as typed.
bool ShowProjectDialog(QWidget *Owner, IPrompter &Prompter, TDlgMode Mode, const QString &Noun, QString &Title,
                       QString &Description, bool *Archived = nullptr);
