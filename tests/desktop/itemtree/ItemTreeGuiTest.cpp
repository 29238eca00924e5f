// The item tree frame: the location drives it, clicks route to the content
// viewer, the thumbnail strip and the main window once each, the filter box
// rebuilds, and the markers paint.
#include <QApplication>
#include <QClipboard>
#include <QTimer>
#include <QComboBox>
#include <QDialog>
#include <QScreen>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include "ItemTreeFixture.h"
#include "ScriptedPrompter.h"
#include "TempDir.h"
#include "itemtree/frame_ItemTree.h"
#include "projecttree/frame_ProjectsPanel.h"
#include "mainwindow/frm_Main.h"
#include "itemtree/unit_ItemTreeDialogs.h"
#include "itemtree/unit_WidgetItemTreeDialogs.h"
#include "mainwindow/unit_MainMenu.h"
#include "unit_ItemTreeWiring.h"
#include "unit_ProjectTreeWiring.h"
#include "models/unit_FileTypeModel.h"
#include "models/unit_ProjectsModel.h"
#include "models/unit_ItemModel.h"
#include "models/unit_UserHistoryModel.h"
#include "startup/unit_Session.h"

namespace itemtest {
namespace {

class ItemTreeGui : public ItemTreeFixture {
 protected:
  void SetUp() override {
    ItemTreeFixture::SetUp();
    if (!dm) return;
    model = dm.get();
    session.SetDataModel(std::move(dm));
    // As the program does before the panes bind: item commands need the store.
    session.OpenLocalStore(store.path());
  }
  void TearDown() override {
    session.ReleaseDataModel();
    ItemTreeFixture::TearDown();
  }
  TLocation runsLocation() const { return TLocation{lab->Id, runs->Id, "Lab/Runs", paOwner}; }
  // The item tree wired into the window as the program does, olga bound,
  // Lab/Runs shown.
  TframeItemTree *wiredTree(TfrmMain &W, IPrompter &Prompter, IItemTreeDialogs &Dialogs, bool Show = false) {
    auto noSettings = [] { return static_cast<TSettings *>(nullptr); };
    TframeItemTree *items = WireItemTree(W, session, noSettings, nullptr, Prompter, Dialogs);
    W.BindToUser({"olga", "Olga", olga->Role, "Local: x.db"});
    items->SetLocation(runsLocation());
    if (Show) {
      W.resize(1400, 900);
      W.show();
      EXPECT_TRUE(QTest::qWaitForWindowExposed(&W));
    }
    return items;
  }

  TdmTreeImages images{qEnvironmentVariable("QOR_ICONS_RCC")};
  QTemporaryDir store;
  TSession session;
  TDataModel *model = nullptr;
};

TEST_P(ItemTreeGui, LocationFillsTheTreeAndRestoresTheLastSelection) {
  model->History().Current().LastItem = p1->Id;
  model->History().Current().LastChild = ovenLog->Id;
  TframeItemTree frame(images);
  for (const char *name : {"lblPath", "edSearch", "btnClearSearch", "Tree", "lblName", "lblDetails", "shpTypeBar", "tmrStartup"})
    EXPECT_NE(frame.findChild<QObject *>(name), nullptr) << name;
  frame.Init(session, nullptr);
  EXPECT_EQ(frame.edSearch->placeholderText(), "Filter items...");
  QSignalSpy notes(&frame, &TframeItemTree::NoteShown);
  frame.SetLocation(runsLocation());
  EXPECT_EQ(frame.lblPath->text(), "Lab/Runs");
  EXPECT_EQ(frame.Tree->currentIndex().data(TItemTreeModel::IdRole).toInt(), ovenLog->Id);
  ASSERT_EQ(notes.count(), 1);
  EXPECT_EQ(notes[0][0].toString(), "Oven log");
  EXPECT_EQ(notes[0][1].toString(), "ramp 5 K/min");
  EXPECT_EQ(frame.lblName->text(), "Oven log");
  EXPECT_TRUE(frame.Tree->isExpanded(frame.Model()->IndexOfItem(p1->Id)));
  // The markers paint without complaint at any width.
  frame.resize(300, 400);
  frame.Tree->setColumnWidth(1, 40);
  EXPECT_FALSE(frame.grab().isNull());
}

// A folder of three blocks of procedures shown in a short view: its first
// paint reads the block it shows, not the last one the view measures for its
// scroll bar; a row of two lines read later is laid out at its height.
TEST_P(ItemTreeGui, AFirstPaintReadsOnlyTheRowsShown) {
  auto wide = model->Projects().AddFolder("Wide", "", lab->Id, 0, olga->Id);
  const int count = int(TItemTreeVM::ValueBlock) * 2 + 20;
  model->Items().AssignProject(lab->Id, wide->Id);
  for (int i = 0; i < count; ++i)
    model->Items().AddItem(TItemType::Model, i + 1 == count ? "Last\nof two lines" : QString("W%1").arg(i), TItemLevel::Proc, 0,
                           "", nullptr, nullptr, olga->Id, "");
  CountedTree shown(*module, olga->Id);
  QTreeView view;
  view.setItemDelegate(new TItemTreeDelegate(&view));
  view.setModel(&shown.tree);
  view.resize(500, 300);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  // Another location first, as a user comes to the folder.
  shown.vm.SetLocation(lab->Id, runs->Id, paOwner);
  shown.tree.RebuildTree();
  QApplication::processEvents();
  shown.vm.SetLocation(lab->Id, wide->Id, paOwner);
  shown.tree.RebuildTree();
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  size_t read = 0;
  for (const auto *row : shown.vm.ItemOrder()) read += row->Full ? 1 : 0;
  EXPECT_EQ(read, TItemTreeVM::ValueBlock);

  view.scrollToBottom();
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  const QModelIndex last = shown.tree.index(count - 1, 0);
  ASSERT_EQ(last.data().toString(), "Last\nof two lines");
  EXPECT_GT(view.visualRect(last).height(), view.visualRect(shown.tree.index(count - 2, 0)).height());
}

TEST_P(ItemTreeGui, ClicksRouteOnceEachInOrder) {
  TframeItemTree frame(images);
  frame.Init(session, nullptr);
  frame.SetLocation(runsLocation());
  QStringList posted;
  QObject::connect(&frame, &TframeItemTree::FileSelected, [&](qint32 id) { posted << QString("selected %1").arg(id); });
  QObject::connect(&frame, &TframeItemTree::ImageClicked, [&](qint32 id) { posted << QString("image %1").arg(id); });
  QSignalSpy itemPreviews(&frame, &TframeItemTree::ItemPreviewsWanted);
  QSignalSpy filePreviews(&frame, &TframeItemTree::FilePreviewsWanted);
  QSignalSpy protocols(&frame, &TframeItemTree::ProtocolShown);
  QCoreApplication::processEvents();
  posted.clear();

  const QModelIndex file = frame.Model()->IndexOfFile(curve->Id);
  emit frame.Tree->clicked(file);
  EXPECT_TRUE(posted.isEmpty());  // posted, not sent
  QCoreApplication::processEvents();
  EXPECT_EQ(posted, QStringList({QString("selected %1").arg(curve->Id), QString("image %1").arg(curve->Id)}));
  EXPECT_EQ(filePreviews.count(), 1);
  EXPECT_EQ(frame.CurrentFile(), curve->Id);
  EXPECT_EQ(frame.lblName->text(), "File: curve");
  EXPECT_EQ(frame.lblDetails->text(), "raw xyz data");
  EXPECT_EQ(frame.ViewModel()->LastItemId(), p1->Id);
  EXPECT_EQ(frame.ViewModel()->LastChildId(), curve->Id);

  posted.clear();
  emit frame.Tree->clicked(frame.Model()->IndexOfItem(p1->Id));
  QCoreApplication::processEvents();
  EXPECT_EQ(posted, QStringList({"selected 0"}));
  EXPECT_EQ(itemPreviews.count(), 1);
  EXPECT_EQ(frame.CurrentFile(), -1);
  EXPECT_EQ(frame.lblName->text(), "Synthesis: Anneal");

  posted.clear();
  emit frame.Tree->clicked(frame.Model()->index(1, 0, frame.Model()->IndexOfItem(p1->Id)));
  QCoreApplication::processEvents();
  EXPECT_EQ(posted, QStringList({"selected 0"}));
  ASSERT_EQ(protocols.count(), 1);
  const auto shown = protocols[0][0].value<TProtocolDisplay>();
  EXPECT_EQ(shown.Title, "Hardness");
  // Words a user reads, not the program's names of the values.
  EXPECT_EQ(shown.TypeName, "Testing");
  EXPECT_EQ(shown.StatusName, "Approved");
  EXPECT_EQ(frame.lblName->text(), "Hardness");
  EXPECT_EQ(frame.lblDetails->text(), "heat 500C");  // a protocol keeps the previous details

  // A file of an item not shown selects nothing.
  EXPECT_FALSE(frame.SelectFile(999999));
  EXPECT_EQ(frame.CurrentFile(), -1);
}

// The file selected at start-up opens once the window stands, unless the user
// has routed a node already: then it would be read a second time.
TEST_P(ItemTreeGui, TheStartUpOpeningGivesWayToAClick) {
  TframeItemTree frame(images);
  frame.Init(session, nullptr);
  frame.SetLocation(runsLocation());
  QList<qint32> opened;
  QObject::connect(&frame, &TframeItemTree::ImageClicked, [&](qint32 id) { opened << id; });
  frame.Tree->setCurrentIndex(frame.Model()->IndexOfFile(curve->Id));  // as the arrow keys do
  QCoreApplication::processEvents();
  ASSERT_EQ(opened, QList<qint32>({curve->Id}));
  QTest::qWait(frame.tmrStartup->interval() + 300);
  EXPECT_EQ(opened, QList<qint32>({curve->Id}));
}

TEST_P(ItemTreeGui, FilterBoxRebuildsAndKeepsDescendants) {
  TframeItemTree frame(images);
  frame.Init(session, nullptr);
  frame.SetLocation(runsLocation());
  frame.edSearch->setText("anneal");
  const QAbstractItemModel &m = *frame.Model();
  ASSERT_EQ(m.rowCount(), 1);
  EXPECT_EQ(m.index(0, 0).data().toString(), "Anneal");
  EXPECT_TRUE(frame.Model()->IndexOfItem(s1->Id).isValid());
  frame.btnClearSearch->click();
  EXPECT_EQ(m.rowCount(), 3);
}

// The project tree binds to the user first and publishes its place before
// the item tree has a view model.
TEST_P(ItemTreeGui, LocationPublishedBeforeInitIsShownAfterIt) {
  TframeItemTree frame(images);
  frame.SetLocation(runsLocation());
  frame.Init(session, nullptr);
  EXPECT_EQ(frame.lblPath->text(), "Lab/Runs");
  EXPECT_EQ(frame.Model()->rowCount(), 3);
}

// Every dialog declines.
class TDecliningDialogs : public IItemTreeDialogs {
 public:
  bool ItemDialog(TDlgMode, TItem &) override { return false; }
  bool ActionDialog(TDlgMode, TItem &, const TItemLevels &) override { return false; }
  bool ValueDialog(TDlgMode, TValue &) override { return false; }
  bool AddFileDialog(std::vector<TFileInfo> &, const std::shared_ptr<TActionType> &) override { return false; }
  bool EditFileDialog(TFile &) override { return false; }
  bool NoteDialog(TProtocol &) override { return false; }
};

// In the main window the project tree's place drives the item tree, and
// navigation reaches the item.
TEST_P(ItemTreeGui, MainWindowPlacesTheTreeBehindTheProjectTree) {
  TScriptedPrompter prompter;
  TfrmMain w(images, prompter);
  auto noSettings = [] { return static_cast<TSettings *>(nullptr); };
  TframeProjectTree *projects = WireProjectTree(w, session, noSettings, prompter);
  TDecliningDialogs dialogs;
  TframeItemTree *items = WireItemTree(w, session, noSettings, projects, prompter, dialogs);
  EXPECT_EQ(w.frmItems, items);
  model->History().Current().LastProject = lab->Id;
  model->History().Current().LastFolder = runs->Id;
  w.BindToUser({"olga", "Olga", olga->Role, "Local: x.db"});
  ASSERT_NE(items->Model(), nullptr);
  EXPECT_EQ(items->Location().FolderID, runs->Id);
  EXPECT_EQ(items->Model()->rowCount(), 3);
  w.NavigateToItem(lab->Id, s1->Id, runs->Id);
  EXPECT_EQ(items->Tree->currentIndex().data(TItemTreeModel::IdRole).toInt(), s1->Id);
  EXPECT_EQ(items->lblName->text(), "Specimen: Sample A");

  // The window's item commands are the tree's actions and follow their rule:
  // nothing of a signed item may change; a dialog not there hides its command.
  ASSERT_EQ(w.TreeAction(TCommandOwner::ItemTree, "actDelete"), items->actDelete);
  items->Tree->setCurrentIndex(items->Model()->IndexOfItem(p3->Id));
  EXPECT_FALSE(items->actDelete->isEnabled());
  EXPECT_FALSE(items->actAddNote->isEnabled());
  EXPECT_FALSE(items->BtnEdit->isEnabled());
  items->Tree->setCurrentIndex(items->Model()->IndexOfItem(p1->Id));
  EXPECT_TRUE(items->actDelete->isEnabled());
  EXPECT_TRUE(items->actAddValue->isEnabled());
  EXPECT_FALSE(items->actDuplicate->isVisible());
  EXPECT_FALSE(items->actAddProtocol->isVisible());
  // A declined dialog changes nothing and asks nothing.
  items->actAddNote->trigger();
  EXPECT_EQ(items->Model()->rowCount(), 3);
  prompter.VerifyDone();
}

// Ctrl+Up/Down order the top level from the keyboard; the copy entries put
// the node's MCP call on the clipboard.
TEST_P(ItemTreeGui, KeysOrderTheTopLevelAndCopyEntriesFillTheClipboard) {
  TScriptedPrompter prompter;
  TfrmMain w(images, prompter);
  TDecliningDialogs dialogs;
  TframeItemTree *items = wiredTree(w, prompter, dialogs);
  const auto topLevel = [&] {
    QList<qint32> ids;
    for (int r = 0; r < items->Model()->rowCount(); ++r) ids << items->Model()->index(r, 0).data(TItemTreeModel::IdRole).toInt();
    return ids;
  };
  ASSERT_EQ(topLevel(), QList<qint32>({p1->Id, p2->Id, p3->Id}));
  items->Tree->setCurrentIndex(items->Model()->IndexOfItem(p2->Id));
  QTest::keyClick(items->Tree, Qt::Key_Up, Qt::ControlModifier);
  EXPECT_EQ(topLevel(), QList<qint32>({p2->Id, p1->Id, p3->Id}));
  EXPECT_EQ(items->Tree->currentIndex().data(TItemTreeModel::IdRole).toInt(), p2->Id);
  QTest::keyClick(items->Tree, Qt::Key_Up, Qt::ControlModifier);  // already first
  EXPECT_EQ(topLevel(), QList<qint32>({p2->Id, p1->Id, p3->Id}));
  items->Tree->setCurrentIndex(items->Model()->IndexOfItem(s1->Id));
  QTest::keyClick(items->Tree, Qt::Key_Down, Qt::ControlModifier);  // a child: nothing
  EXPECT_EQ(topLevel(), QList<qint32>({p2->Id, p1->Id, p3->Id}));
  EXPECT_EQ(items->Tree->currentIndex().data(TItemTreeModel::IdRole).toInt(), s1->Id);

  const auto copy = [&](QMenu *menu, const QModelIndex &at) {
    items->Tree->setCurrentIndex(at);
    QAction *a = menu->findChild<QAction *>("miCopyMcp");
    if (!a) return QString("<no entry>");
    a->trigger();
    return QGuiApplication::clipboard()->text();
  };
  EXPECT_EQ(copy(items->pmItem, items->Model()->IndexOfItem(p1->Id)), QString("get_item(item_id: %1)").arg(p1->Id));
  EXPECT_EQ(copy(items->pmFile, items->Model()->IndexOfFile(curve->Id)),
            QString("extract_file_data(file_id: %1)").arg(curve->Id));
  prompter.VerifyDone();
}

// The window scales the tree for the screen: toolbar buttons, toolbar row,
// node height and indent, designed at 192 pixels per inch.
TEST_P(ItemTreeGui, ScaleForDPISizesToolbarRowsAndIndent) {
  TScriptedPrompter prompter;
  TfrmMain w(images, prompter);
  TDecliningDialogs dialogs;
  TframeItemTree *items = wiredTree(w, prompter, dialogs);
  w.resize(1200, 800);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  const auto rowHeight = [&] { return items->Tree->visualRect(items->Model()->IndexOfItem(p1->Id)).height(); };
  const QList<QToolButton *> buttons = {items->BtnNew,         items->BtnAddFile,  items->BtnAddNote,
                                        items->btnAddProtocol, items->BtnAddValue, items->BtnEdit,
                                        items->BtnDuplicate,   items->BtnExport,   items->BtnDelete};
  const auto check = [&](int dpi, int button, int toolbar, int node, int indent) {
    for (QToolButton *b : buttons) EXPECT_EQ(b->size(), QSize(button, button)) << dpi << " " << b->objectName().toStdString();
    EXPECT_FALSE(items->BtnAddFile->icon().isNull()) << "the buttons show pictures, not captions";
    EXPECT_EQ(items->pnlTools->height(), toolbar) << dpi;
    EXPECT_GE(rowHeight(), node) << dpi;
    EXPECT_EQ(static_cast<TItemTreeDelegate *>(items->Tree->itemDelegate())->DefaultNodeHeight, node) << dpi;
    EXPECT_EQ(items->Tree->indentation(), indent) << dpi;
  };
  // At start-up the pictures load, then the window scales for the screen
  // (the offscreen one has 96 pixels per inch) and passes it on.
  images.LoadIcons(itLight);
  ASSERT_EQ(qRound(w.screen()->logicalDotsPerInch()), 96);
  w.ScaleForDPI();
  QApplication::processEvents();
  check(96, 25, 30, 20, 18);
  items->ScaleForDPIAt(144);
  QApplication::processEvents();
  check(144, 37, 45, 30, 27);
  EXPECT_EQ(rowHeight(), 30) << "rows are at least the node height";
  items->ScaleForDPIAt(192);  // the design resolution: left as it is
  QApplication::processEvents();
  check(192, 37, 45, 30, 27);
}

// Declines every dialog and keeps the titles of the move dialogs it was shown.
class TMoveTitleDialogs : public TDecliningDialogs {
 public:
  bool MoveTargetDialog(const QString &Title, const std::vector<TMoveChoice> &, qint32 &) override {
    Titles << Title;
    return false;
  }
  QStringList Titles;
};

QPoint centreOf(const TframeItemTree &frame, const QModelIndex &Index) {
  return frame.Tree->visualRect(Index).center();
}

// Through the window, as the platform delivers input: a right button press
// there also brings the context menu event.
void clickAt(QWidget *W, Qt::MouseButton Button, QPoint Pos) {
  QWidget *top = W->window();
  const QPoint at = W->mapTo(top, Pos);
  QTest::mouseMove(top->windowHandle(), at);
  QTest::mouseClick(top->windowHandle(), Button, {}, at);
}

// A right click on a file that is not the last one clicked: the popup's
// commands act on the right-clicked file, and the details follow it. With
// the pointer resting over the tree, the arrow keys move the selection and
// the details, strip and viewer follow.
TEST_P(ItemTreeGui, PopupActsOnTheRightClickedFileAndKeysRouteUnderThePointer) {
  auto second = model->Items().AddFile(dat, "second", olga->Id, model->Items().GetItem(p1->Id));
  ASSERT_TRUE(second);
  TScriptedPrompter prompter;
  TfrmMain w(images, prompter);
  TMoveTitleDialogs dialogs;
  TframeItemTree *items = wiredTree(w, prompter, dialogs, true);
  items->Tree->expandAll();
  QWidget *viewport = items->Tree->viewport();
  QList<qint32> shown;
  QObject::connect(items, &TframeItemTree::ImageClicked, [&](qint32 id) { shown << id; });

  const QModelIndex curveAt = items->Model()->IndexOfFile(curve->Id), secondAt = items->Model()->IndexOfFile(second->Id);
  ASSERT_TRUE(curveAt.isValid() && secondAt.isValid());
  clickAt(viewport, Qt::LeftButton, centreOf(*items, curveAt));
  QCoreApplication::processEvents();
  EXPECT_EQ(items->CurrentFile(), curve->Id);

  clickAt(viewport, Qt::RightButton, centreOf(*items, secondAt));
  QCoreApplication::processEvents();
  ASSERT_TRUE(items->pmFile->isVisible());
  EXPECT_EQ(items->Tree->currentIndex().siblingAtColumn(0), secondAt);
  EXPECT_EQ(items->CurrentFile(), second->Id);
  EXPECT_EQ(items->lblName->text(), "File: second");
  items->pmFile->findChild<QAction *>("miFileMoveTo")->trigger();
  items->pmFile->hide();
  EXPECT_EQ(dialogs.Titles, QStringList({"Move file \"second\" to..."}));

  // Keys with the pointer over the tree.
  QTest::mouseMove(w.windowHandle(), viewport->mapTo(&w, centreOf(*items, secondAt)));
  shown.clear();
  QTest::keyClick(items->Tree, Qt::Key_Up);
  QCoreApplication::processEvents();
  EXPECT_EQ(items->Tree->currentIndex().siblingAtColumn(0), items->Model()->IndexOfFile(curve->Id));
  EXPECT_EQ(items->CurrentFile(), curve->Id);
  EXPECT_EQ(items->lblName->text(), "File: curve");
  EXPECT_EQ(shown, QList<qint32>({curve->Id}));
  prompter.VerifyDone();
}

// "Edit..." of a signed item's popup is off; guests neither export nor report.
TEST_P(ItemTreeGui, SignedItemsAndGuestsAsTheRulesSay) {
  TScriptedPrompter prompter;
  TfrmMain w(images, prompter);
  TDecliningDialogs dialogs;
  TframeItemTree *items = wiredTree(w, prompter, dialogs, true);
  const auto editOnPopup = [&](qint32 ItemId) {
    clickAt(items->Tree->viewport(), Qt::RightButton, centreOf(*items, items->Model()->IndexOfItem(ItemId)));
    QCoreApplication::processEvents();
    QAction *edit = items->pmItem->findChild<QAction *>("miEdit");
    const bool on = items->pmItem->isVisible() && edit->isVisible() && edit->isEnabled();
    items->pmItem->hide();
    return on;
  };
  EXPECT_FALSE(editOnPopup(p3->Id));
  EXPECT_TRUE(editOnPopup(p2->Id));
  EXPECT_TRUE(items->actExport->isEnabled());
  EXPECT_TRUE(items->actReport->isEnabled() || !items->Commands()->Available(TItemExtraDialog::ReportExport));

  ASSERT_TRUE(model->Login(gus->Username, "pw-" + gus->Username));
  w.BindToUser({"gus", "Gus", gus->Role, "Local: x.db"});
  items->SetLocation(TLocation{lab->Id, runs->Id, "Lab/Runs", paReadOnly});
  items->Tree->setCurrentIndex(items->Model()->IndexOfItem(p1->Id));
  EXPECT_FALSE(items->actExport->isEnabled());
  EXPECT_FALSE(items->actReport->isEnabled());
  prompter.VerifyDone();
}

// A log-in replaces the data model; the next one may take the old one's
// address. Add File reads the file types of the data model of the moment.
TEST_P(ItemTreeGui, AddFileReadsTheDataModelOfTheMomentAfterANewLogIn) {
  TScriptedPrompter prompter;
  QWidget owner;
  TWidgetItemTreeDialogs dialogs(session, prompter, [] { return static_cast<TSettings *>(nullptr); }, &owner);
  int types = -1;
  const auto addFileCancelled = [&] {
    types = -1;
    QTimer::singleShot(0, [&] {
      auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget());
      if (!d) return;
      if (auto *box = d->findChild<QComboBox *>("FilterCombo")) types = box->count();
      d->reject();
    });
    std::vector<TFileInfo> files;
    EXPECT_FALSE(dialogs.AddFileDialog(files, nullptr));
  };
  addFileCancelled();
  const int before = types;
  ASSERT_GT(before, 0);
  TDataModel *const old = model;
  session.ReleaseDataModel();
  // The next data model where the old one was, as the allocator may place it.
  std::vector<void *> spare;
  void *place = nullptr;
  for (int i = 0; i < 256 && !place; ++i) {
    void *p = ::operator new(sizeof(TDataModel));
    (p == static_cast<void *>(old) ? place : spare.emplace_back()) = p;
  }
  for (void *p : spare) ::operator delete(p);
  if (!place) GTEST_SKIP() << "the allocator gave the old data model's place to something else";
  std::unique_ptr<TDataModel> next(new (place) TDataModel(*module));
  model = next.get();
  session.SetDataModel(std::move(next));
  ASSERT_TRUE(model->FileTypes().AddFileType(".xyz", "xyz data"));
  addFileCancelled();
  EXPECT_EQ(types, before + 1) << "the dialog did not read the new data model's file types";
}

// A cell's value list is laid out only as far as the cell shows it: what is
// painted is what the whole text paints, cut or not, also where characters
// are narrower than the delegate assumes or a pair of halves meets the cut.
TEST(ItemTreeCellText, TheVisiblePartPaintsAsTheWholeText) {
  QFont font = QApplication::font();
  const QFontMetrics fm(font);
  QString values;
  for (int i = 0; i < 20; ++i) values += QStringLiteral("T%1 = %2 K;  ").arg(i).arg(273.15 + i);
  QString marks;  // each letter with a combining accent: half its characters draw nothing
  for (int i = 0; i < 200; ++i) marks += QStringLiteral("a\u0301");
  QString pairs;  // characters outside the basic plane
  for (int i = 0; i < 200; ++i) pairs += QString::fromUcs4(U"\U0001D400");
  const struct {
    const char *Name;
    QString Text;
    int Room;
  } cases[] = {
      {"short", QStringLiteral("T = 1 K"), 200},
      {"values", values, 200},
      {"values, no room", values, 0},
      {"marks", marks, 120},
      {"hair spaces", QString(300, QChar(0x200A)) + values, 150},
      {"pairs", pairs, 150},
      {"pairs after a letter", QStringLiteral("x") + pairs, 150},
      {"lines", values + QStringLiteral("\n") + values + QStringLiteral("\n") + values, 200},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    int width = -1;
    const QString part = VisiblePart(c.Text, c.Room, font, &width);
    EXPECT_TRUE(c.Text.startsWith(part));
    EXPECT_EQ(width, fm.horizontalAdvance(part));
    if (part.size() < c.Text.size()) {
      EXPECT_GT(width, c.Room);
      EXPECT_FALSE(part.back().isHighSurrogate());
    }
    const auto paint = [&](const QString &Text) {
      QImage image(c.Room + 40, 4 * fm.height(), QImage::Format_ARGB32);
      image.fill(Qt::white);
      QPainter p(&image);
      p.setFont(font);
      p.drawText(QRect(0, 0, c.Room, image.height()), Qt::AlignLeft | Qt::AlignVCenter, Text);
      return image;
    };
    EXPECT_TRUE(paint(part) == paint(c.Text));
  }
  // A long list is cut: only a screenful of characters is laid out.
  EXPECT_LT(VisiblePart(values, 200, font).size(), values.size());
}

INSTANTIATE_TEST_SUITE_P(SQLite, ItemTreeGui, ::testing::Values(qortest::Backend::SQLite), qortest::backendName);

}  // namespace
}  // namespace itemtest
