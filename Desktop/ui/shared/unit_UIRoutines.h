#pragma once
// Routines the windows share: the 400 x 300 snapshot of a viewer, the modal
// dialog runner and the check of a dialog's required title.
#include <QDialog>
#include <QString>

#include <functional>

class IPrompter;
class QLineEdit;
class QWidget;

// Renders the widget with its whole content, scales it to fit 400 x 300 and
// saves it as PNG; False when it cannot be saved.
bool SaveViewerSnapshot(const QString &FileName, QWidget *Viewer);

// A dialog's required title: True when Edit holds more than blanks;
// otherwise Refusal is shown as an error and the title takes the focus.
bool TitleGiven(QLineEdit &Edit, IPrompter &Prompter, const QString &Refusal);

// Creates the dialog (owner: Owner), calls Setup with it, shows it modally;
// when it ends with OK calls Accept and returns True. The dialog is freed in
// every case, also when Setup or Accept raises.
template <class TForm>
bool RunModalDialog(QWidget *Owner, const std::function<void(TForm &)> &Setup = {},
                    const std::function<void(TForm &)> &Accept = {}) {
  TForm form(Owner);
  if (Setup) Setup(form);
  if (form.exec() != QDialog::Accepted) return false;
  if (Accept) Accept(form);
  return true;
}
