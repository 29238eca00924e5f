#pragma once
// The editor of one protocol template: name, description, category, active
// flag and the form schema, as a tree of sections, rows and fields or as
// JSON text, with a live preview in the HTML viewer's borrowed frame.
#include <QDialog>

#include <memory>

#include "shared/unit_Prompter.h"

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class TBorrowedFrame;
class TSettings;
class TTemplate;
class IViewerPlugin;
struct TSchemaDocument;
struct TSchemaNode;

class TdlgTemplateEditor : public QDialog {
  Q_OBJECT
 public:
  // HtmlViewer: the viewer plug-in for ".html", or null (no preview).
  TdlgTemplateEditor(IPrompter &Prompter, QObject *HtmlViewer, TSettings *Settings, QWidget *Parent = nullptr);
  ~TdlgTemplateEditor() override;

  // Edits the template in place; True on OK (the caller stores it).
  static bool Execute(QWidget *Owner, TTemplate &Template, IPrompter &Prompter, QObject *HtmlViewer, TSettings *Settings);

  void LoadSchema(const QString &Json);
  QString SchemaText() const;
  void AddSection();
  void AddRow();
  void AddField();
  void DeleteNode();
  void MoveNode(int Delta);
  void ToggleJson();
  void RefreshPreview(bool UpdateStatus);
  void btnOKClick();

  QLineEdit *edtName = nullptr;
  QLineEdit *edtDescription = nullptr;
  QLineEdit *edtCategory = nullptr;
  QCheckBox *chkActive = nullptr;
  QWidget *pnlTreeCol = nullptr;
  QWidget *pnlPropsCol = nullptr;
  QTreeWidget *tvSchema = nullptr;
  QPlainTextEdit *memJson = nullptr;
  QPushButton *btnJson = nullptr;
  QLabel *lblProps = nullptr;
  QLabel *lblStatus = nullptr;
  QLineEdit *edtSectionTitle = nullptr;
  QLabel *lblRowInfo = nullptr;
  QLineEdit *edtFieldName = nullptr;
  QLineEdit *edtFieldLabel = nullptr;
  QComboBox *cmbFieldType = nullptr;
  QComboBox *cmbAutoFill = nullptr;
  QSpinBox *seFlex = nullptr;
  QLineEdit *edtPlaceholder = nullptr;
  QSpinBox *seRows = nullptr;
  QTableWidget *sgOptions = nullptr;
  QWidget *pnlPreview = nullptr;

 private:
  TSchemaNode &nodeOf(QTreeWidgetItem *Item) const;
  QTreeWidgetItem *addNode(const TSchemaNode &Node, QTreeWidgetItem *Parent);
  QTreeWidgetItem *ancestor(int Kind) const;
  void renumber(QTreeWidgetItem *Section);
  void showProps();
  void propsEdited();
  void optionsEdited();
  void schedulePreview();
  void setStatus(const QString &Error);

  IPrompter &FPrompter;
  TSettings *FSettings;
  IViewerPlugin *FHtmlViewer = nullptr;
  std::unique_ptr<TBorrowedFrame> FSavedParent;
  QTimer *FPreviewTimer = nullptr;
  QFormLayout *FPropsForm = nullptr;
  bool FUpdatingProps = false;
  bool FJsonMode = false;
  QString FSchemaTitle;
  QString FSchemaAccentColor;
};

// The choice of template sub-folders to re-import.
class TdlgCategorySelect {
 public:
  static bool Execute(QWidget *Owner, const QString &TemplatesDir, QStringList &SelectedCategories, bool &Overwrite);
};
