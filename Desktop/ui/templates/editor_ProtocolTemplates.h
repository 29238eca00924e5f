#pragma once
// The protocol template manager: the list of templates (active ones, or all
// versions) with add, edit, delete, duplicate and re-import.
#include <QDialog>

#include <memory>

#include "shared/unit_Prompter.h"

class QCheckBox;
class QTreeWidget;
class TDataModel;
class TProtocolTemplateManagerLogic;
class TSettings;

class TedTemplates : public QDialog {
  Q_OBJECT
 public:
  // HtmlViewer: the viewer plug-in for ".html" the template editor borrows, or null.
  TedTemplates(TDataModel &Dm, IPrompter &Prompter, QObject *HtmlViewer, TSettings *Settings, QWidget *Parent = nullptr);
  ~TedTemplates() override;

  static void ShowManager(QWidget *Owner, TDataModel &Dm, IPrompter &Prompter, QObject *HtmlViewer, TSettings *Settings);

  void LoadList();
  void AddClick();
  void EditClick();
  void DeleteClick();
  void DuplicateClick();
  void ReimportClick();

  QCheckBox *chkShowAll = nullptr;
  QTreeWidget *lvTemplates = nullptr;

 private:
  qint32 selectedId() const;

  std::unique_ptr<TProtocolTemplateManagerLogic> FLogic;
  IPrompter &FPrompter;
  QObject *FHtmlViewer;
  TSettings *FSettings;
};
