#pragma once
// The chooser that creates a new experiment from an experiment template.
#include <QDialog>

#include <optional>

#include "shared/unit_Prompter.h"

class QFrame;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTreeWidget;
class TDataModel;
class TExperimentTemplateCommands;

class TdlgNewFromTemplate : public QDialog {
  Q_OBJECT
 public:
  TdlgNewFromTemplate(TExperimentTemplateCommands &Templates, IPrompter &Prompter, QWidget *Parent = nullptr);

  // The key of the created root item; nullopt on cancel or when nothing was created.
  static std::optional<qint32> Execute(QWidget *Owner, TDataModel &Dm, IPrompter &Prompter, qint32 ProjectId, qint32 FolderId,
                                       qint32 UserId);

  void SelectCard(QFrame *Card);
  void btnCreateClick();
  qint32 SelectedTemplateId() const { return FSelectedTemplateId; }
  QString ExperimentTitle() const;

  QScrollArea *sbTemplates = nullptr;
  QTreeWidget *tvPreview = nullptr;
  QLineEdit *edtTitle = nullptr;
  QPushButton *btnCreate = nullptr;
  QPushButton *btnCancel = nullptr;

 protected:
  bool eventFilter(QObject *Watched, QEvent *Event) override;

 private:
  TExperimentTemplateCommands &FTemplates;
  IPrompter &FPrompter;
  qint32 FSelectedTemplateId = 0;
  QFrame *FSelectedPanel = nullptr;
};
