#include "itemtree/dlg_File.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include "itemtree/dlg_FileMulti.h"
#include "entities/Entities.h"

TdlgFile::TdlgFile(TFileDialogLogic &Logic, const std::shared_ptr<TActionType> &ActionType, IPrompter &Prompter, QWidget *Parent)
    : QDialog(Parent), FLogic(Logic), FPrompter(Prompter) {
  setObjectName(QStringLiteral("dlgFile"));
  setWindowTitle(QStringLiteral("Add File"));
  resize(634, 500);
  RunMulti = [this](const QStringList &paths, const std::shared_ptr<TFileType> &fallback, std::vector<TFileInfo> &files) {
    TdlgFileMulti multi(paths, FLogic.AllFileTypes(), fallback, FPrompter, this);
    if (multi.exec() != QDialog::Accepted) return false;
    files = multi.Files();
    return !files.empty();
  };

  auto *root = new QVBoxLayout(this);
  FModel = new QFileSystemModel(this);
  FModel->setFilter(QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot);
  FModel->setNameFilterDisables(false);
  FModel->setRootPath(QDir::rootPath());
  Browser = new QTreeView(this);
  Browser->setObjectName(QStringLiteral("Browser"));
  Browser->setModel(FModel);
  Browser->setSelectionMode(QAbstractItemView::ExtendedSelection);
  Browser->setSelectionBehavior(QAbstractItemView::SelectRows);
  Browser->header()->resizeSection(0, 300);
  root->addWidget(Browser, 1);

  auto *grid = new QGridLayout;
  FileOpenComboBox = new QComboBox(this);
  FileOpenComboBox->setObjectName(QStringLiteral("FileOpenComboBox"));
  FileOpenComboBox->setEditable(true);
  FilterCombo = new QComboBox(this);
  FilterCombo->setObjectName(QStringLiteral("FilterCombo"));
  grid->addWidget(FileOpenComboBox, 0, 0, 1, 2);
  grid->addWidget(FilterCombo, 0, 2);
  grid->addWidget(new QLabel(QStringLiteral("Action type"), this), 1, 0);
  cbActionType = new QComboBox(this);
  cbActionType->setObjectName(QStringLiteral("cbActionType"));
  grid->addWidget(cbActionType, 1, 1, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("File type"), this), 2, 0);
  cbFileType = new QComboBox(this);
  cbFileType->setObjectName(QStringLiteral("cbFileType"));
  cbFileType->setPlaceholderText(QStringLiteral("Choose the type of the file"));
  cbFileType->setEnabled(false);
  grid->addWidget(cbFileType, 2, 1, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("Display Name"), this), 3, 0);
  edName = new QLineEdit(this);
  edName->setObjectName(QStringLiteral("edName"));
  grid->addWidget(edName, 3, 1, 1, 2);
  root->addLayout(grid);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  btnSave = new QPushButton(QStringLiteral("Save"), this);
  btnSave->setObjectName(QStringLiteral("btnSave"));
  btnSave->setDefault(true);
  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  buttons->addWidget(btnSave);
  buttons->addWidget(btnCancel);
  root->addLayout(buttons);

  FLogic.Load();
  for (const auto &t : FLogic.AllFileTypes()) cbFileType->addItem(QStringLiteral("%1 (%2)").arg(t->Description, t->Ext));
  for (const auto &t : FLogic.ActionTypes()) cbActionType->addItem(t->Title);
  cbActionType->setEnabled(!FLogic.ActionTypes().empty());
  cbActionType->setCurrentIndex(FLogic.InitialActionTypeIndex(ActionType));
  RecomputeAllowed();

  // The browser reads folders in the background and sorts their rows later:
  // each listing and each sort moves the rows, so the start folder is shown
  // again after each, until the user takes the browser in hand.
  const auto keepShowing = [this] {
    if (FPendingFolder.isEmpty() || FReshowPosted) return;
    FReshowPosted = true;
    QTimer::singleShot(0, this, [this] {
      FReshowPosted = false;
      if (!FPendingFolder.isEmpty()) ShowFolder(FPendingFolder);
    });
  };
  connect(FModel, &QFileSystemModel::directoryLoaded, this, keepShowing);
  connect(FModel, &QAbstractItemModel::layoutChanged, this, keepShowing);
  connect(FModel, &QAbstractItemModel::rowsInserted, this, keepShowing);
  QString start = FLogic.StartFolder();
  // Nothing remembered yet: the user's home folder, not the file system's root.
  if (start.isEmpty() || !QDir(start).exists()) start = QDir::homePath();
  if (QDir(start).exists()) {
    FPendingFolder = QDir(start).absolutePath();
    ShowFolder(start);
  }
  // A full path typed into the path field names the file as a click would.
  connect(FileOpenComboBox, &QComboBox::editTextChanged, this, [this] {
    UpdateFileType();
    const QStringList paths = TypedPaths();
    if (paths.size() != 1) return;
    const QString path = paths.first();
    if (!QFileInfo(path).isFile()) return;
    if (!edName->text().isEmpty() && edName->text() != FAutoName) return;
    FAutoName = QFileInfo(path).completeBaseName();
    edName->setText(FAutoName);
  });

  // A click or a scroll in the browser is the user's own choice: a late
  // listing of the start folder must not move the view away from it.
  connect(Browser, &QAbstractItemView::pressed, this, [this] { FPendingFolder.clear(); });
  connect(Browser->verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { FPendingFolder.clear(); });
  Browser->installEventFilter(this);
  Browser->viewport()->installEventFilter(this);
  connect(cbActionType, &QComboBox::currentIndexChanged, this, &TdlgFile::cbActionTypeChange);
  connect(FilterCombo, &QComboBox::currentIndexChanged, this, &TdlgFile::FilterComboChange);
  connect(Browser->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    const QStringList paths = SelectedPaths();
    // The browser re-sorts while it reads a folder and says so as a new
    // selection: the same file keeps the name the user typed.
    if (!paths.isEmpty() && paths.first() != FileOpenComboBox->currentText()) ChooseFile(paths.first());
    UpdateFileType();
  });
  // Enter in the path field reaches the default button: a folder typed there moves the browser.
  connect(btnSave, &QPushButton::clicked, this, [this] {
    if (ShowTypedFolder()) return;
    if (Save()) accept();
  });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TdlgFile::~TdlgFile() = default;

bool TdlgFile::eventFilter(QObject *Watched, QEvent *Event) {
  if ((Watched == Browser || Watched == Browser->viewport()) &&
      (Event->type() == QEvent::KeyPress || Event->type() == QEvent::Wheel))
    FPendingFolder.clear();
  return QDialog::eventFilter(Watched, Event);
}

void TdlgFile::showEvent(QShowEvent *Event) {
  QDialog::showEvent(Event);
  // Scrolling means nothing before the view has its size.
  if (!FPendingFolder.isEmpty()) QTimer::singleShot(0, this, [this] {
      if (!FPendingFolder.isEmpty()) ShowFolder(FPendingFolder);
    });
}

void TdlgFile::RecomputeAllowed() {
  FAllowed = FLogic.AllowedFileTypes(cbActionType->currentIndex());
  FFilter = TFileDialogLogic::FilterEntries(FAllowed);
  const QSignalBlocker block(FilterCombo);
  FilterCombo->clear();
  for (const auto &e : FFilter) FilterCombo->addItem(QStringLiteral("%1 (%2)").arg(e.Description, e.Mask));
  // Every file first: a folder of other types must not look empty. The file
  // type then follows the chosen file's extension.
  FilterCombo->setCurrentIndex(FilterCombo->count() - 1);
  FChosenType = nullptr;
  FModel->setNameFilters({});
}

void TdlgFile::cbActionTypeChange() {
  RecomputeAllowed();
  FileOpenComboBox->setEditText(QString());
  FChosenType = nullptr;
  UpdateFileType();
}

void TdlgFile::FilterComboChange() {
  const int i = FilterCombo->currentIndex();
  if (i < 0 || i >= int(FFilter.size())) return;
  FChosenType = FFilter[size_t(i)].Type;
  // "All files" hides nothing, files without an extension included.
  FModel->setNameFilters(FChosenType ? QStringList{FFilter[size_t(i)].Mask} : QStringList{});
  UpdateFileType();
}

void TdlgFile::UpdateFileType() {
  const QStringList browsed = SelectedPaths();
  const QStringList paths = browsed.size() > 1 ? browsed : TypedPaths();
  const QString path = paths.size() == 1 ? paths.first() : QString();
  const auto known = path.isEmpty() ? nullptr : FLogic.KnownType(path);
  // A file whose extension names a type is stored as that type; several
  // files are typed one by one in the naming dialog.
  const bool choose = !path.isEmpty() && !known;
  const bool choosing = cbFileType->isEnabled();
  cbFileType->setEnabled(choose);
  if (choose && choosing && cbFileType->currentIndex() >= 0) return;  // the user's pick stays
  const auto shown = known ? known : choose ? FChosenType : nullptr;
  int at = -1;
  const auto &all = FLogic.AllFileTypes();
  for (size_t i = 0; shown && i < all.size(); ++i)
    if (all[i]->Id == shown->Id) at = int(i);
  cbFileType->setCurrentIndex(at);
}

QString TdlgFile::BrowserFolder() const {
  const QModelIndex cur = Browser->currentIndex();
  if (!cur.isValid()) return FLogic.LastFolder();
  return FModel->isDir(cur) ? FModel->filePath(cur) : QFileInfo(FModel->filePath(cur)).absolutePath();
}

QStringList TdlgFile::TypedPaths() const { return ::TypedPaths(FileOpenComboBox->currentText(), BrowserFolder()); }

void TdlgFile::ShowFolder(const QString &Folder) {
  const QModelIndex idx = FModel->index(QDir(Folder).absolutePath());
  Browser->setCurrentIndex(idx);
  Browser->expand(idx);
  Browser->scrollTo(idx, QAbstractItemView::PositionAtTop);
}

QString TdlgFile::withHome(QString Path) {
  if (Path.startsWith(QLatin1String("~/")) || Path == QLatin1String("~")) Path.replace(0, 1, QDir::homePath());
  return Path;
}

bool TdlgFile::ShowTypedFolder() {
  const QString typed = withHome(FileOpenComboBox->currentText().trimmed());
  if (typed.isEmpty() || !QFileInfo(typed).isDir()) return false;
  // The user's folder replaces a start folder whose listing is still on its
  // way, and is shown again once its own listing is in.
  FPendingFolder = QDir(typed).absolutePath();
  ShowFolder(typed);
  FileOpenComboBox->setEditText(QString());
  return true;
}

void TdlgFile::ChooseFile(const QString &Path) {
  FileOpenComboBox->setEditText(Path);
  FAutoName = QFileInfo(Path).completeBaseName();
  edName->setText(FAutoName);
}

QStringList TdlgFile::SelectedPaths() const {
  QStringList paths;
  for (const QModelIndex &idx : Browser->selectionModel()->selectedRows())
    if (!FModel->isDir(idx)) paths << FModel->filePath(idx);
  return paths;
}

bool TdlgFile::Save() {
  const QStringList typed = TypedPaths();
  const QString path = typed.value(0);
  // Several files chosen in the browser, or typed in quotes, go on to the naming dialog.
  const QStringList selected = SelectedPaths().size() > 1 ? SelectedPaths() : typed;
  // A file no file type knows takes the type the user chose for it.
  const int picked = cbFileType->currentIndex();
  const auto chosen = cbFileType->isEnabled() && picked >= 0 && picked < int(FLogic.AllFileTypes().size())
                          ? FLogic.AllFileTypes()[size_t(picked)]
                          : FChosenType;
  bool ok = false;
  FFiles.clear();
  if (selected.size() > 1) {
    ok = RunMulti(selected, FChosenType, FFiles);
  } else {
    TFileInfo one;
    ok = FLogic.MakeSingleFile(path, edName->text(), chosen, FAllowed, one);
    if (ok) FFiles = {one};
  }
  // The dialog stays open and says why.
  const QString refusal =
      ok || selected.size() > 1 ? QString() : FLogic.SingleFileRefusal(path, edName->text(), chosen, FAllowed);
  if (!refusal.isEmpty() && cbFileType->isEnabled() && picked < 0) cbFileType->setFocus();
  QString folder = !path.isEmpty() ? QFileInfo(path).absolutePath() : QString();
  if (folder.isEmpty() && Browser->currentIndex().isValid()) {
    const QModelIndex cur = Browser->currentIndex();
    folder = FModel->isDir(cur) ? FModel->filePath(cur) : QFileInfo(FModel->filePath(cur)).absolutePath();
  }
  FLogic.RememberFolder(folder);
  if (!refusal.isEmpty()) FPrompter.Warn(refusal);
  return ok && !FFiles.empty();
}
