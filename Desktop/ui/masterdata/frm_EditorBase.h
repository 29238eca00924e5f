#pragma once
// The grid editor shared by the master-data editors: a grid over the logic's
// rows with a text filter, the detail edits of the current row, a navigator
// (new, save, cancel, delete, refresh), "Load CSV" and "Close". It only
// shows what the logic holds; every change goes through the logic. Edits of
// the detail area are posted as a data set posts them: before another row is
// shown, a new one is started, the rows are read again or imported into, and
// when the window is closed with "Close".
#include <QDialog>
#include <QMap>

#include "masterdata/unit_MasterDataLogic.h"

class QComboBox;
class QFormLayout;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;
class QVBoxLayout;
class TMasterDataGrid;

class TfrmEditorBase : public QDialog {
  Q_OBJECT
 public:
  TfrmEditorBase(IPrompter &Prompter, QWidget *Parent = nullptr);
  ~TfrmEditorBase() override;

  // Binds to the logic and shows the form modally; unbinds when closed.
  int Show(TMasterDataLogic &Logic);

  QTableView *DBGrid1 = nullptr;
  QLineEdit *edFilter = nullptr;
  QWidget *RzDBNavigator1 = nullptr;
  QPushButton *btnInsert = nullptr, *btnPost = nullptr, *btnCancel = nullptr, *btnDelete = nullptr, *btnRefresh = nullptr;
  QPushButton *btnSave = nullptr;  // closes
  QPushButton *btnLoadCSV = nullptr;

  // The edit of a field (QLineEdit or QComboBox), by member name.
  QWidget *Editor(const QString &Member) const { return FEditors.value(Member); }
  qint32 CurrentId() const { return FCurrentId; }
  // Selects the grid row of Id (none when absent) and shows its record.
  void SelectId(qint32 Id);
  // The detail edits differ from the record shown.
  virtual bool IsModified() const;
  // Posts the detail edits when they differ from the record shown; false
  // when the logic refused them (its message was shown), the edits stay.
  bool PostEdits();

  // "Close" posts the edits first; when they are refused, the user chooses
  // between staying and discarding them. Escape and the window's close
  // button post nothing: unsaved edits go only when the user says so.
  void done(int Result) override;

 protected:
  // Extra widgets of a descendant, built once per binding below the detail edits.
  virtual void BuildExtras(QVBoxLayout *Detail) { (void)Detail; }
  virtual void TearDownExtras() {}
  // The current record changed (Id 0 while a new one is entered).
  virtual void RecordShown(qint32 Id, const TEditorRecord &Record) {
    (void)Id;
    (void)Record;
  }
  virtual TEditorRecord CollectRecord() const;
  // "Load CSV": asks for the file and hands it to the logic.
  virtual void LoadCSV();
  // Posts the edits, then shows Id (the grid row, or none for a new record);
  // refused edits keep the record being edited on screen.
  void GoTo(qint32 Id);
  // Rebuilds the choices of a drop-down and selects Index (-1: none).
  void SetChoices(const QString &Member, const QStringList &Choices, int Index);

  IPrompter &FPrompter;
  TMasterDataLogic *FLogic = nullptr;
  QVBoxLayout *FDetail = nullptr;

 private:
  void bind(TMasterDataLogic &Logic);
  void unbind();
  void showRecord(qint32 Id);
  // Shows the first row of the grid, or a new record when it has none.
  void showFirst();
  // Selects the grid row of Id without the selection showing it.
  void selectQuietly(qint32 Id);
  bool post();
  void remove();

  TMasterDataGrid *FGrid = nullptr;
  QSortFilterProxyModel *FProxy = nullptr;
  QWidget *FDetailHost = nullptr;
  QMap<QString, QWidget *> FEditors;
  qint32 FCurrentId = 0;
  TEditorRecord FShown;  // the detail edits as the record was shown
  bool FQuiet = false;   // the grid's selection moves without showing a record
};
