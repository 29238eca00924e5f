#pragma once
// The protocol editor: title, type, review status, template and the form,
// which it shows in the protocol viewer's borrowed frame.
#include <QDialog>
#include <QPointer>

#include <memory>

#include "entities/unit_Types.h"
#include "shared/unit_Prompter.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QWidget;
class IProtocolEditor;
class IProtocolFormState;
class TDataModel;
class TProtocol;
class TProtocolEditorLogic;
class TBorrowedFrame;

class TedProtocols : public QDialog {
  Q_OBJECT
 public:
  // Plugin: the protocol viewer plug-in, or null.
  TedProtocols(TDataModel &Dm, IPrompter &Prompter, const std::shared_ptr<TProtocol> &Protocol, qint32 UserId, TDBRole Role,
               QObject *Plugin, QWidget *Parent = nullptr);
  ~TedProtocols() override;

  // Shows the editor modally; the protocol is saved only through "Save".
  static void ShowEditor(QWidget *Owner, TDataModel &Dm, IPrompter &Prompter, const std::shared_ptr<TProtocol> &Protocol,
                         qint32 UserId, TDBRole Role, QObject *Plugin);

  void btnSaveClick();
  void cmbTemplateChange(int Index);
  void btnHistoryClick();

  QLineEdit *edtTitle = nullptr;
  QComboBox *cmbProtocolType = nullptr;
  QComboBox *cmbValidationStatus = nullptr;
  QComboBox *cmbTemplate = nullptr;
  QWidget *pnlFormArea = nullptr;
  QPushButton *btnHistory = nullptr;
  QPushButton *btnSave = nullptr;
  QPushButton *btnCancel = nullptr;

 protected:
  void showEvent(QShowEvent *Event) override;

 private:
  void loadForm();
  void giveFrameBack();
  void save();
  void setWaitingForForm(bool Waiting);

  IPrompter &FPrompter;
  std::unique_ptr<TProtocolEditorLogic> FLogic;
  QString FFormData;
  IProtocolEditor *FEditor = nullptr;
  IProtocolFormState *FFormState = nullptr;  // null when the editor's form has no loading state
  std::unique_ptr<TBorrowedFrame> FFrame;
  int FTemplateIndex = 0;
  bool FLoaded = false;
};

// The chooser shown before a protocol is added. False on cancel; on OK,
// TemplateId is the chosen template's id or 0 for "(No template)".
bool ChooseProtocolTemplate(QWidget *Owner, TDataModel &Dm, qint32 &TemplateId);
