#pragma once
// "Export Configuration": writes an encrypted ".qorconfig" file of the
// current remote settings with the credentials of a target user.
#include <QDialog>

#include <functional>

#include "settings/unit_NCWParams.h"
#include "shared/unit_Prompter.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class TdlgExportConfig : public QDialog {
  Q_OBJECT
 public:
  TdlgExportConfig(const TNCWParams &Params, IPrompter &Prompter, QWidget *Parent = nullptr);
  // True when the dialog ended after a successful export.
  static bool Execute(const TNCWParams &Params, IPrompter &Prompter, QWidget *Parent = nullptr);

  void Export();
  // The save-file chooser; tests replace it. Empty: cancelled.
  std::function<QString()> ChooseFile;

  QPlainTextEdit *memoInfra = nullptr;
  QLineEdit *edDBUser = nullptr, *edDBPass = nullptr, *edDBPassConfirm = nullptr;
  QCheckBox *chkSameWebDAV = nullptr;
  QLineEdit *edWebDAVUser = nullptr, *edWebDAVPass = nullptr;
  QLineEdit *edEncPass = nullptr, *edEncPassConfirm = nullptr;
  QPushButton *btnExport = nullptr, *btnClose = nullptr;
  QLabel *lblStatus = nullptr;

 private:
  void SetStatus(const QString &Text, bool Good);

  TNCWParams FParams;
  IPrompter &FPrompter;
  QLabel *FWebDAVUserLabel = nullptr, *FWebDAVPassLabel = nullptr;
};
