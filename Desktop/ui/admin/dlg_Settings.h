#pragma once
// "Settings": folders, behaviour and, in remote mode, the connection. Edits a
// TSettingsPaths record and nothing else.
#include <QDialog>

#include <functional>

#include "shared/unit_Prompter.h"
#include "admin/unit_SettingsPaths.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;
class QTabWidget;
class QWidget;

class TdlgSettings : public QDialog {
  Q_OBJECT
 public:
  TdlgSettings(const TSettingsPaths &Paths, IPrompter &Prompter, QWidget *Parent = nullptr);
  // True on OK with Paths changed; otherwise Paths is untouched.
  static bool Execute(TSettingsPaths &Paths, IPrompter &Prompter, QWidget *Parent = nullptr);

  const TSettingsPaths &Result() const { return FResult; }
  void accept() override;
  void ReloadFromFile();

  // The file and password choosers of "Reload from file..."; tests replace them.
  std::function<QString()> ChooseConfigFile;
  std::function<bool(QString &Password)> AskPassword;

  QTabWidget *pcSettings = nullptr;
  QLineEdit *edtStorageRoot = nullptr, *edtTemplatesDir = nullptr, *edtPluginsDir = nullptr;
  QCheckBox *chkShowDashboard = nullptr, *chkDarkCharts = nullptr;
  QComboBox *cbPreviewScope = nullptr, *cbRemotePreview = nullptr;
  QSpinBox *seSessionTimeout = nullptr;
  QLineEdit *FLogoEdit = nullptr, *edtUpdateUrl = nullptr;
  QLineEdit *edtWebDAVUrl = nullptr, *edtWebDAVUser = nullptr, *edtWebDAVPassword = nullptr;
  QLineEdit *edtServer = nullptr, *edtPort = nullptr, *edtDatabase = nullptr, *edtUser = nullptr, *edtPassword = nullptr;
  QLineEdit *edtRemoteCAFile = nullptr, *edtWebDAVCAFile = nullptr;
  QWidget *tsConnection = nullptr;

 private:
  TSettingsPaths Form() const;
  void ShowConnection(const TSettingsPaths &P);

  TSettingsPaths FPaths, FResult;
  IPrompter &FPrompter;
};

class TWidgetSettingsDialog : public ISettingsDialog {
 public:
  TWidgetSettingsDialog(IPrompter &Prompter, QWidget *Parent) : FPrompter(Prompter), FParent(Parent) {}
  bool Execute(TSettingsPaths &Paths) override { return TdlgSettings::Execute(Paths, FPrompter, FParent); }

 private:
  IPrompter &FPrompter;
  QWidget *FParent;
};
