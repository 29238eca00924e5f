/*
 * Hosts one master-data logic at a time in a modal grid editor. Show binds the logic, runs exec
 * and unbinds. Binding builds the grid model, the filter proxy and the detail edits from the
 * logic's fields, then the descendant's extras, so every widget and model tied to the logic exists
 * only during Show. Moving between rows goes through GoTo, which posts edits first, and then
 * through showRecord. showRecord fills the edits and takes a snapshot in FShown, which IsModified
 * compares against. FQuiet lets selectQuietly move the grid's selection without the selection
 * handler showing a record.
 */
#include "masterdata/frm_EditorBase.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

#include "masterdata/unit_MasterDataGrid.h"
#include "shared/unit_Prompter.h"

TfrmEditorBase::TfrmEditorBase(IPrompter &Prompter, QWidget *Parent) : QDialog(Parent), FPrompter(Prompter) {
  setObjectName(QStringLiteral("frmEditorBase"));
  setModal(true);
  resize(900, 600);
  auto *root = new QVBoxLayout(this);
  edFilter = new QLineEdit(this);
  edFilter->setObjectName(QStringLiteral("edFilter"));
  edFilter->setPlaceholderText(QStringLiteral("Filter..."));
  edFilter->setClearButtonEnabled(true);
  root->addWidget(edFilter);
  DBGrid1 = new QTableView(this);
  DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
  DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
  DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
  DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  DBGrid1->horizontalHeader()->setStretchLastSection(true);
  DBGrid1->verticalHeader()->hide();
  root->addWidget(DBGrid1, 1);

  RzDBNavigator1 = new QWidget(this);
  RzDBNavigator1->setObjectName(QStringLiteral("RzDBNavigator1"));
  auto *nav = new QHBoxLayout(RzDBNavigator1);
  nav->setContentsMargins(0, 0, 0, 0);
  // b is a reference to the member pointer, so each button ends up in its member.
  auto navButton = [&](QPushButton *&b, const char *name, const char *text) {
    b = new QPushButton(QString::fromUtf8(text), RzDBNavigator1);
    b->setObjectName(QString::fromLatin1(name));
    nav->addWidget(b);
  };
  navButton(btnInsert, "btnInsert", "New");
  navButton(btnPost, "btnPost", "Save Record");
  navButton(btnCancel, "btnCancel", "Cancel");
  navButton(btnDelete, "btnDelete", "Delete");
  navButton(btnRefresh, "btnRefresh", "Refresh");
  nav->addStretch();
  root->addWidget(RzDBNavigator1);

  FDetailHost = new QWidget(this);
  FDetailHost->setObjectName(QStringLiteral("pnlDetail"));
  root->addWidget(FDetailHost);

  auto *bottom = new QHBoxLayout;
  btnLoadCSV = new QPushButton(QStringLiteral("Load CSV"), this);
  btnLoadCSV->setObjectName(QStringLiteral("btnLoadCSV"));
  btnSave = new QPushButton(QStringLiteral("Close"), this);
  btnSave->setObjectName(QStringLiteral("btnSave"));
  btnSave->setToolTip(QStringLiteral("Close"));
  bottom->addWidget(btnLoadCSV);
  bottom->addStretch();
  bottom->addWidget(btnSave);
  root->addLayout(bottom);

  connect(btnSave, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnLoadCSV, &QPushButton::clicked, this, [this] {
    // A refused post cancels the import.
    if (PostEdits()) LoadCSV();
  });
  // Id 0 stands for a new record; GoTo posts pending edits first.
  connect(btnInsert, &QPushButton::clicked, this, [this] { GoTo(0); });
  connect(btnPost, &QPushButton::clicked, this, [this] { post(); });
  // Showing the current record again overwrites the edits and takes a fresh snapshot.
  connect(btnCancel, &QPushButton::clicked, this, [this] { showRecord(FCurrentId); });
  connect(btnDelete, &QPushButton::clicked, this, [this] { remove(); });
  // The current Id is selected again after the rows are read; when its row is gone, the selection
  // clears and the logic is still asked to read that Id.
  connect(btnRefresh, &QPushButton::clicked, this, [this] {
    if (!FLogic || !PostEdits()) return;
    const qint32 id = FCurrentId;
    FLogic->Refresh();
    SelectId(id);
  });
}

// unbind returns at once when nothing is bound, so calling it here after Show is harmless.
TfrmEditorBase::~TfrmEditorBase() { unbind(); }

int TfrmEditorBase::Show(TMasterDataLogic &Logic) {
  // Opening reads the notebook. When that fails (a lost connection) the
  // window, which outlives this call, must keep nothing of the caller's
  // logic: the recovery question turns the event loop while it is gone.
  try {
    bind(Logic);
  } catch (...) {
    unbind();
    throw;
  }
  // exec ends through done, which can keep the window open while edits are pending.
  const int result = exec();
  unbind();
  return result;
}

void TfrmEditorBase::bind(TMasterDataLogic &Logic) {
  // Binding twice first tears down the earlier binding.
  unbind();
  FLogic = &Logic;
  setWindowTitle(Logic.Caption());
  // The grid model and proxy are children of this and are deleted explicitly in unbind.
  FGrid = new TMasterDataGrid(Logic, this);
  FProxy = new QSortFilterProxyModel(this);
  FProxy->setSourceModel(FGrid);
  // Column -1 makes the filter match any column, as a fixed, case-insensitive string.
  FProxy->setFilterKeyColumn(-1);
  FProxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
  DBGrid1->setModel(FProxy);
  edFilter->clear();
  connect(edFilter, &QLineEdit::textChanged, FProxy, &QSortFilterProxyModel::setFilterFixedString);
  // A user's row change goes to that row's record by Id; FQuiet marks moves made by code.
  connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex &Current) {
    if (!FQuiet && Current.isValid()) GoTo(Current.data(TMasterDataGrid::IdRole).toInt());
  });

  // The detail edits, from the logic's fields.
  FDetail = new QVBoxLayout(FDetailHost);
  FDetail->setContentsMargins(0, 0, 0, 0);
  auto *form = new QFormLayout;
  for (const TEditorField &f : Logic.Fields()) {
    QWidget *w;
    // A field without choices gets a line edit; one with choices gets a drop-down, whose value in
    // a record is its index as text.
    if (f.Choices.isEmpty()) {
      auto *e = new QLineEdit(FDetailHost);
      e->setObjectName(QStringLiteral("ed") + f.Member);
      w = e;
    } else {
      auto *c = new QComboBox(FDetailHost);
      c->setObjectName(QStringLiteral("cb") + f.Member);
      c->addItems(f.Choices);
      w = c;
    }
    form->addRow(f.Label, w);
    // FEditors maps member names to edits; a repeated Member replaces the earlier entry in the
    // map.
    FEditors.insert(f.Member, w);
  }
  FDetail->addLayout(form);
  // Extras are built after the field edits so descendants can find them through Editor; the rows
  // are read next, and only then is a record shown.
  BuildExtras(FDetail);
  Logic.Refresh();
  showFirst();
}

void TfrmEditorBase::unbind() {
  if (!FLogic) return;
  // Descendants drop their widget pointers first; the widgets themselves are deleted below, as
  // direct children of the detail host.
  TearDownExtras();
  disconnect(edFilter, nullptr, FProxy, nullptr);
  DBGrid1->setModel(nullptr);
  delete FProxy;
  delete FGrid;
  FProxy = nullptr;
  FGrid = nullptr;
  FEditors.clear();
  // Every direct child widget of the host goes, both the field edits and the extras; deleting the
  // layout next lets the following bind install a fresh one.
  qDeleteAll(FDetailHost->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
  delete FDetailHost->layout();
  FDetail = nullptr;
  FLogic = nullptr;
  FCurrentId = 0;
  FShown.clear();
}

void TfrmEditorBase::SelectId(qint32 Id) { GoTo(Id); }

void TfrmEditorBase::GoTo(qint32 Id) {
  if (!FLogic) return;
  // Refused edits put the selection back on the record being edited, so the grid and the detail
  // area show the same row.
  if (!PostEdits()) {
    selectQuietly(FCurrentId);
    return;
  }
  selectQuietly(Id);
  showRecord(Id);
}

void TfrmEditorBase::showFirst() {
  // The first row as filtered and ordered on screen; an empty grid gives Id 0, a new record.
  const QModelIndex first = FProxy->index(0, 0);
  const qint32 id = first.isValid() ? first.data(TMasterDataGrid::IdRole).toInt() : 0;
  selectQuietly(id);
  showRecord(id);
}

void TfrmEditorBase::selectQuietly(qint32 Id) {
  if (!FLogic) return;
  // Id 0, an Id the logic does not know, or a row hidden by the filter gives an invalid index, and
  // the selection is cleared.
  const int row = Id ? FLogic->RowOf(Id) : -1;
  const QModelIndex shown = row < 0 ? QModelIndex() : FProxy->mapFromSource(FGrid->index(row, 0));
  // Without FQuiet, the currentRowChanged handler would call GoTo and post again.
  FQuiet = true;
  if (shown.isValid())
    DBGrid1->setCurrentIndex(shown);
  else
    DBGrid1->selectionModel()->clear();
  FQuiet = false;
}

void TfrmEditorBase::showRecord(qint32 Id) {
  if (!FLogic) return;
  FCurrentId = Id;
  const TEditorRecord r = FLogic->Read(Id);
  for (auto it = FEditors.cbegin(); it != FEditors.cend(); ++it) {
    if (auto *e = qobject_cast<QLineEdit *>(*it)) e->setText(r.value(it.key()));
    // A drop-down missing from the record gets -1, meaning no selection.
    if (auto *c = qobject_cast<QComboBox *>(*it)) c->setCurrentIndex(r.value(it.key(), QStringLiteral("-1")).toInt());
  }
  btnDelete->setEnabled(Id != 0);
  RecordShown(Id, r);
  // The snapshot is taken after RecordShown, so changes a descendant makes there count as shown
  // rather than edited; the base CollectRecord is called explicitly, so members a descendant adds
  // stay out of it.
  FShown = TfrmEditorBase::CollectRecord();
}

// The base record is compared, so members a descendant adds never mark the form modified;
// descendants override this for that.
bool TfrmEditorBase::IsModified() const { return FLogic && TfrmEditorBase::CollectRecord() != FShown; }

// Nothing to post counts as success.
bool TfrmEditorBase::PostEdits() { return !IsModified() || post(); }

void TfrmEditorBase::done(int Result) {
  // Close, Escape and the window's close button all end here; with nothing modified or nothing
  // bound, the window closes at once.
  if (FLogic && IsModified()) {
    const auto yes = [this](const QString &Question) {
      return FPrompter.Ask(Question, IPrompter::Yes | IPrompter::No, IPrompter::No) == IPrompter::Yes;
    };
    // "Close" posts the edits; Escape and the window's close button post nothing.
    const bool close = Result == QDialog::Accepted
                           ? post() || yes(QStringLiteral("The record could not be saved. Close and discard your changes?"))
                           : yes(QStringLiteral("Discard your unsaved changes to this record?"));
    // Returning without QDialog::done keeps the window open with its edits.
    if (!close) return;
  }
  QDialog::done(Result);
}

void TfrmEditorBase::SetChoices(const QString &Member, const QStringList &Choices, int Index) {
  auto *c = qobject_cast<QComboBox *>(Editor(Member));
  if (!c) return;
  // Blocked so that rebuilding the items emits no index changes.
  const QSignalBlocker block(c);
  c->clear();
  c->addItems(Choices);
  c->setEnabled(!Choices.isEmpty());
  // An empty list disables the drop-down; Index -1 leaves it with nothing selected.
  c->setCurrentIndex(Index);
}

TEditorRecord TfrmEditorBase::CollectRecord() const {
  TEditorRecord r;
  for (auto it = FEditors.cbegin(); it != FEditors.cend(); ++it) {
    if (auto *e = qobject_cast<QLineEdit *>(*it)) r[it.key()] = e->text();
    // A drop-down gives its index as text, for example "2", or "-1" with nothing selected.
    if (auto *c = qobject_cast<QComboBox *>(*it)) r[it.key()] = QString::number(c->currentIndex());
  }
  return r;
}

bool TfrmEditorBase::post() {
  if (!FLogic) return false;
  qint32 id = 0;
  // Save returns a message that is empty on success and sets id, which for a new record is its new
  // Id; the record is then read again and a fresh snapshot taken.
  if (!FLogic->Save(FCurrentId, CollectRecord(), &id).isEmpty()) return false;
  selectQuietly(id);
  showRecord(id);
  return true;
}

void TfrmEditorBase::remove() {
  // A new record (Id 0) has nothing to delete.
  if (!FLogic || !FCurrentId) return;
  if (FPrompter.Ask(QStringLiteral("Delete record?"), IPrompter::Ok | IPrompter::Cancel, IPrompter::Cancel) != IPrompter::Ok)
    return;
  if (FLogic->Delete(FCurrentId).isEmpty()) {
    // The deleted row is gone, so the first row is shown instead.
    showFirst();
  } else {
    selectQuietly(FCurrentId);  // refused: the record and its edits stay
  }
}

void TfrmEditorBase::LoadCSV() {
  if (!FLogic) return;
  const QString path =
      QFileDialog::getOpenFileName(this, QStringLiteral("Load CSV"), {}, QStringLiteral("CSV files (*.csv);;All files (*)"));
  // A cancelled dialog gives an empty path, and nothing is imported.
  if (path.isEmpty()) return;
  FLogic->ImportCSV(path);
}
