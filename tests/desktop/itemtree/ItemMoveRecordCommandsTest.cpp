// Moving, ordering, signing and replacing through the item tree's commands,
// with scripted dialogs and answers: what is allowed changes rows and stored
// files together; what is refused or fails leaves every row and file as it was.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <functional>

#include <sys/stat.h>

#include "UnstoredDigests.h"
#include "ItemTreeFixture.h"
#include "ScriptedPrompter.h"
#include "StoreOver.h"
#include "TempDir.h"
#include "TestServices.h"
#include "db/Connection.h"
#include "models/unit_FileTypeModel.h"
#include "models/unit_ItemModel.h"
#include "models/unit_ProjectsModel.h"
#include "models/unit_SignatureModel.h"
#include "orm/ObjectManager.h"
#include "unit_FileStore.h"
#include "itemtree/unit_ItemMoveCommands.h"
#include "unit_OwedBytes.h"
#include "itemtree/unit_ItemRecordCommands.h"
#include "itemtree/unit_ItemTreeCommands.h"
#include "itemtree/unit_ItemTreeSession.h"
#include "projecttree/unit_ProjectTreeCommands.h"
#include "startup/unit_Session.h"
#include "shared/unit_SharedRoutines.h"
#include "webdav/unit_WebDAVClient.h"
#include "../../journeys/files/StallingProxy.h"

using namespace itemtest;

namespace {

// Creates any missing parent folders. The result is true only if the file opened and every byte
// was written.
bool writeTo(const QString &path, const QByteArray &bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray readFrom(const QString &path) {
  QFile f(path);
  // A missing file reads as "<missing>", so it differs from any content a test writes and shows up
  // in state() dumps.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The dialogs these commands open; one without a script fails the test.
class Dialogs : public IItemTreeDialogs, public IProjectTreeDialogs {
 public:
  // Each std::function scripts one dialog. A dialog left unset records a test failure and answers
  // as if cancelled.
  std::function<bool(const QString &, const std::vector<TMoveChoice> &, qint32 &)> Move;
  std::function<bool(TItemSignInput &)> Sign;
  std::function<QString(const QString &)> Open;
  std::function<bool(const std::vector<TExtractKeyValue> &)> Extract;
  std::function<QString(const QString &, const QString &, const QString &)> Save;
  QStringList Seen;

  bool ItemDialog(TDlgMode, TItem &) override { return unexpected("item"); }
  bool ActionDialog(TDlgMode, TItem &, const TItemLevels &) override { return unexpected("action"); }
  bool ValueDialog(TDlgMode, TValue &) override { return unexpected("value"); }
  bool AddFileDialog(std::vector<TFileInfo> &, const std::shared_ptr<TActionType> &) override { return unexpected("addfile"); }
  bool EditFileDialog(TFile &) override { return unexpected("editfile"); }
  bool NoteDialog(TProtocol &) override { return unexpected("note"); }
  bool ProjectDialog(TDlgMode, const QString &, TProjectDialogValues &, bool) override { return unexpected("folder"); }
  bool ShareDialog(TProjectPermissionsLogic &) override { return unexpected("share"); }
  bool MoveTargetDialog(const QString &title, const std::vector<TMoveChoice> &rows, qint32 &chosen) override {
    return Move ? Move(title, rows, chosen) : unexpected("move");
  }
  bool SignDialog(const TItem &, TItemSignInput &in) override { return Sign ? Sign(in) : unexpected("sign"); }
  QString OpenFileDialog(const QString &, const QString &filter) override {
    // Without a script the failure is recorded but an empty path is still returned, which the
    // command treats as no choice.
    if (!Open) unexpected("open");
    return Open ? Open(filter) : QString();
  }
  QString SaveFileDialog(const QString &, const QString &proposed, const QString &filter, const QString &ext) override {
    if (!Save) unexpected("save");
    return Save ? Save(proposed, filter, ext) : QString();
  }
  // Export and comments dialogs return nothing to the command, so they only append a line to Seen
  // for the test to compare.
  void PackageExportDialog(const std::vector<std::shared_ptr<TItem>> &items) override {
    Seen << QString("package %1").arg(items.size());
  }
  void ReportExportDialog(const std::shared_ptr<TItem> &current, const std::vector<std::shared_ptr<TItem>> &items) override {
    Seen << QString("report %1 of %2").arg(current->Title).arg(items.size());
  }
  void CommentsDialog(const TItem &item, qint32, const QString &user) override {
    Seen << QString("comments %1 by %2").arg(item.Title, user);
  }
  bool ExtractValuesDialog(const std::vector<TExtractKeyValue> &values, const std::shared_ptr<TItem> &, qint32) override {
    return Extract ? Extract(values) : unexpected("extract");
  }

 private:
  bool unexpected(const char *name) {
    // ADD_FAILURE does not stop the test; returning false lets the command go on as if the user
    // cancelled.
    ADD_FAILURE() << "unexpected dialog " << name;
    return false;
  }
};

class MoveRecordCommands : public ItemTreeFixture {
 protected:
  void SetUp() override {
    ItemTreeFixture::SetUp();
    // Without a data module the base fixture set nothing up, so no store or commands are built.
    if (!dm) return;
    root = QString::fromStdString(tmp.path().string());
    session.OpenLocalStore(root + "/store/");
    // The item storage resolves to the same folder as the local store, so state() sees every file
    // the commands write.
    storage = ItemFileStorage(session, [r = root + "/store/"] { return r; });
    rebind(paOwner);
  }
  void TearDown() override {
    // Unanswered prompter expectations are checked first. The commands are destroyed before the
    // view model because they were built on a reference to it.
    prompter.VerifyDone();
    commands.reset();
    vm.reset();
    ItemTreeFixture::TearDown();
  }
  // A fresh view model on Lab/Runs with the access the location claims.
  void rebind(TProjectAccess access) {
    // The old commands refer to the view model about to be replaced, so they go first.
    commands.reset();
    vm = makeVM();
    vm->SetLocation(lab->Id, runs->Id, access);
    vm->LoadItemData();
    commands = std::make_unique<TItemTreeCommands>(*vm, prompter, dialogs, dialogs, storage);
    // The provider reads the file types on each call, so types added during a test are seen.
    commands->Records().FileTypes = [this] { return dm->FileTypes().GetFileTypes(); };
  }
  TItemMoveCommands &moves() { return commands->Moves(); }
  TItemRecordCommands &records() { return commands->Records(); }
  qint64 scalar(const QString &sql, const qor::db::Params &p = {}) {
    return qor::db::toInt(module->DBConnection()->scalar(sql, p, qor::db::ValueType::Integer));
  }
  qint32 parentOf(const std::shared_ptr<TItem> &i) {
    return qint32(scalar("SELECT ParentID FROM Items WHERE ID = ?", {qint64(i->Id)}));
  }
  // Every row the commands may change, and every stored file.
  QString state() {
    QString out;
    for (const char *table : {"Items", "Files", "Signatures", "AuditLog"}) {
      auto st = module->DBConnection()->prepare(QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(table));
      st->execute();
      out += QString::fromLatin1(table) + ":\n";
      while (st->next()) {
        QStringList row;
        for (int c = 0; c < st->columnCount(); ++c) row << qor::db::describe(st->value(c, qor::db::ValueType::Text));
        out += row.join(" | ") + "\n";
      }
    }
    QDir store(root + "/store");
    std::function<void(const QString &)> walk = [&](const QString &dir) {
      // Entries are listed by name, so the dump's order does not depend on the file system.
      for (const QFileInfo &f : QDir(dir).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (f.isDir())
          walk(f.filePath());
        else
          out += store.relativeFilePath(f.filePath()) + " = " + QString::fromLatin1(readFrom(f.filePath())) + "\n";
      }
    };
    walk(store.path());
    return out;
  }
  QString storePath(const std::shared_ptr<TItem> &item, const QString &name) {
    return StoredFilePath(TStoreLayout::Local, lab->FileFolder, item->FolderName(), name);
  }
  QString local(const QString &relative) { return root + "/store/" + relative; }
  // Actions under P2 beside A2, for drops among siblings.
  void addActions() {
    a3 = addItem("Third", TItemType::Testing, TItemLevel::Action, p2->Id);
    a4 = addItem("Fourth", TItemType::Testing, TItemLevel::Action, p2->Id);
    // Stores a2, a3, a4 as the sibling order. Dropping the cache and reloading lets the view model
    // see the new rows.
    dm->Items().ReorderItems({a2, a3, a4});
    dm->Items().EvictCache();
    vm->LoadItemData();
  }
  std::vector<qint32> childrenOf(qint32 parent) {
    std::vector<qint32> ids;
    // Ties in SortOrder are broken by ID, so the order returned is stable.
    auto st = module->DBConnection()->prepare(
        "SELECT ID FROM Items WHERE ParentID = ? AND ProjectID = ? AND FolderID = ? ORDER BY SortOrder, ID");
    st->bind(1, qint64(parent));
    st->bind(2, qint64(lab->Id));
    st->bind(3, qint64(runs->Id));
    st->execute();
    while (st->next()) ids.push_back(qint32(qor::db::toInt(st->value(0, qor::db::ValueType::Integer))));
    return ids;
  }

  qortest::TempDir tmp;
  QString root;
  TSession session;
  TItemFileStorage storage;
  TScriptedPrompter prompter;
  Dialogs dialogs;
  std::unique_ptr<TItemTreeVM> vm;
  std::unique_ptr<TItemTreeCommands> commands;
  std::shared_ptr<TItem> a3, a4;
};

}  // namespace

// Traces: dragging 4 above 2 removes it (1,2,3), then inserts before 2, giving 1,4,2,3. Dragging 1
// below 3 gives 2,3,4, then inserts after 3, giving 2,3,1,4. OnNode on a sibling places the item
// as Below does.
TEST(ItemMoveOrder, DropAmongSiblingsAndSwaps) {
  using P = TItemDropPosition;
  const std::vector<qint32> s{1, 2, 3, 4};
  struct Case {
    qint32 dragged, target;
    P position;
    std::vector<qint32> out;
  } cases[] = {
      {4, 2, P::Above, {1, 4, 2, 3}},  // above the target: before it
      {1, 3, P::Below, {2, 3, 1, 4}},  // below: right after it, counted after the removal
      {1, 3, P::OnNode, {2, 3, 1, 4}}, {3, 4, P::Below, {1, 2, 4, 3}},
      {2, 9, P::Above, {1, 2, 3, 4}},  // target not a sibling: unchanged
  };
  for (const Case &c : cases)
    EXPECT_EQ(ReorderedSiblings(s, c.dragged, c.target, c.position), c.out) << c.dragged << "->" << c.target;
  // Moving 2 by -1 swaps it with the item before it.
  EXPECT_EQ(SwappedOrder(s, 2, -1), (std::vector<qint32>{2, 1, 3, 4}));
  EXPECT_EQ(SwappedOrder(s, 4, +1), std::nullopt);  // the last goes no lower
  EXPECT_EQ(SwappedOrder(s, 1, -1), std::nullopt);  // the first no higher
  EXPECT_EQ(SwappedOrder(s, 7, -1), std::nullopt);  // not a top-level item
}

TEST(ItemRecordTexts, McpLinksPathsAndFilters) {
  // The node kind decides the call text. Items and entries use the item id, files use the file id,
  // and None gives an empty string.
  EXPECT_EQ(McpLinkText(TItemNodeKind::Item, 7, -1), "get_item(item_id: 7)");
  EXPECT_EQ(McpLinkText(TItemNodeKind::Entry, 7, -1), "get_protocols(item_id: 7)");
  EXPECT_EQ(McpLinkText(TItemNodeKind::File, 7, 42), "extract_file_data(file_id: 42)");
  EXPECT_EQ(McpLinkText(TItemNodeKind::None, 7, 42), "");
  const struct {
    const char *base, *relative, *out;
  } paths[] = {
      {"/data/store/", "Projects/[00001]Lab/[0002]P/[0003]a.dat", "/data/store/Projects/[00001]Lab/[0002]P/[0003]a.dat"},
      {"/data/store", "Projects/x.dat", "/data/store/Projects/x.dat"},
      {"https://dav.example/root/", "files/Projects/x.dat", "https://dav.example/root/files/Projects/x.dat"},
      {"/data/store/", "", ""},
  };
  // Base and relative path are joined with exactly one slash whether or not the base ends in one;
  // an empty relative path gives an empty location.
  for (const auto &p : paths) EXPECT_EQ(StoredFileLocation(p.base, p.relative), QString(p.out)) << p.relative;

  auto type = [](const char *ext, const char *desc) {
    auto t = std::make_shared<TFileType>();
    t->Ext = ext;
    t->Description = desc;
    return t;
  };
  // Its own type first, one entry per extension, then every file.
  EXPECT_EQ(ReplacementFilter(type(".csv", "Table"), {type(".txt", "Text"), type(".CSV", "Other table"), type(".txt", "Again")}),
            "Table (*.csv)|*.csv|Text (*.txt)|*.txt|All files (*.*)|*.*");
  EXPECT_EQ(ReplacementFilter(nullptr, {}), "All files (*.*)|*.*");
}

// Drops and "Move to...": who may move what where; a refusal says why and changes nothing.
TEST_P(MoveRecordCommands, DropsAndMovesAskAccessSignatureAndCycles) {
  using P = TItemDropPosition;
  enum Who { Owner, Reader, Guest, ClaimedWrite };
  struct Case {
    const char *name;
    std::function<std::shared_ptr<TItem>()> dragged, target;
    Who who;
    const char *refusal;  // empty: done
    std::function<qint32()> parentAfter;
  } cases[] = {
      {"item onto another procedure", [&] { return s1; }, [&] { return p2; }, Owner, "", [&] { return p2->Id; }},
      {"procedure onto an item of another procedure", [&] { return p2; }, [&] { return s1; }, Owner, "", [&] { return s1->Id; }},
      {"action onto an item", [&] { return a2; }, [&] { return s1; }, Owner, "", [&] { return s1->Id; }},
      {"procedure onto its own child", [&] { return p1; }, [&] { return s1; }, Owner, "under itself", nullptr},
      {"onto a signed procedure", [&] { return p2; }, [&] { return p3; }, Owner, "signed", nullptr},
      {"a signed procedure", [&] { return p3; }, [&] { return p1; }, Owner, "signed", nullptr},
      {"reader", [&] { return p2; }, [&] { return p1; }, Reader, "read-only", nullptr},
      // The location claims write access; the project's own rule says read.
      {"reader claiming write", [&] { return p2; }, [&] { return p1; }, ClaimedWrite, "read-only", nullptr},
      {"guest", [&] { return p2; }, [&] { return p1; }, Guest, "Guests", nullptr},
  };
  const size_t count = std::size(cases);
  for (size_t n = 0; n < count; ++n) {
    const Case &c = cases[n];
    SCOPED_TRACE(c.name);
    if (n > 0) SetUp();
    // ClaimedWrite logs in as the reader but is then bound with owner access, so only the
    // project's own rule can refuse it.
    if (c.who == Guest || c.who == Reader || c.who == ClaimedWrite) login(c.who == Guest ? gus : rita);
    rebind(c.who == Reader ? paReadOnly : paOwner);
    const auto dragged = c.dragged(), target = c.target();
    const QString before = state();
    // A non-empty refusal means the drop must fail, with a warning containing that text.
    if (*c.refusal) {
      prompter.ExpectWarn(c.refusal);
      EXPECT_FALSE(moves().Drop(dragged->Id, target->Id, P::OnNode));
      EXPECT_EQ(state(), before);
      // "Move to..." asks the same and changes nothing either.
      dialogs.Move = [&](const QString &, const std::vector<TMoveChoice> &, qint32 &chosen) {
        chosen = target->Id;
        return true;
      };
      prompter.ExpectWarn(c.refusal);
      EXPECT_FALSE(moves().MoveItemTo(dragged->Id));
      EXPECT_EQ(state(), before);
    } else {
      // Allowed cases drop with Above, yet CheckDrop reports Reparent, so onto a parent node the
      // position does not matter.
      EXPECT_EQ(moves().CheckDrop(dragged->Id, target->Id).Kind, TItemDropKind::Reparent);
      EXPECT_TRUE(moves().Drop(dragged->Id, target->Id, P::Above));
      EXPECT_EQ(parentOf(dragged), c.parentAfter());
      EXPECT_EQ(vm->LastItemId(), dragged->Id);
    }
    // Every case but the last tears down here because SetUp runs again at the start of the next
    // case.
    if (n + 1 < count) TearDown();  // the last one is torn down by the test
  }
}

TEST_P(MoveRecordCommands, MoveToOffersTheRootAndMovesUnderTheChoice) {
  std::vector<TMoveChoice> offered;
  // A procedure is not offered its own items: that move would only be refused.
  dialogs.Move = [&](const QString &, const std::vector<TMoveChoice> &rows, qint32 &) {
    offered = rows;
    // Returning false cancels, so only the rows offered for p1 are captured.
    return false;
  };
  EXPECT_FALSE(moves().MoveItemTo(p1->Id));
  ASSERT_FALSE(offered.empty());
  for (const auto &r : offered) EXPECT_TRUE(r.Id != s1->Id && r.Id != p1->Id) << r.Text.toStdString();
  dialogs.Move = [&](const QString &title, const std::vector<TMoveChoice> &rows, qint32 &chosen) {
    EXPECT_EQ(title, "Move \"Sample A\" to...");
    offered = rows;
    // Id 0 chosen means the root; the item's parent becomes 0.
    chosen = 0;
    return true;
  };
  ASSERT_TRUE(moves().MoveItemTo(s1->Id));
  EXPECT_EQ(parentOf(s1), 0);
  // Procedures and items of the location, the item itself left out, children indented.
  QStringList texts;
  for (const auto &r : offered) texts << r.Text;
  EXPECT_EQ(texts, QStringList({"(Root)", "Anneal", "Polish", "Signed run"}));

  // The same parent again: nothing to do.
  rebind(paOwner);
  const QString before = state();
  dialogs.Move = [&](const QString &, const std::vector<TMoveChoice> &, qint32 &chosen) {
    chosen = 0;
    return true;
  };
  EXPECT_FALSE(moves().MoveItemTo(s1->Id));
  EXPECT_EQ(state(), before);
}

TEST_P(MoveRecordCommands, DropsAmongSiblingsReorderThem) {
  addActions();
  using P = TItemDropPosition;
  ASSERT_EQ(childrenOf(p2->Id), (std::vector<qint32>{a2->Id, a3->Id, a4->Id}));
  // An action is no parent: dropping on a sibling action places it.
  EXPECT_EQ(moves().CheckDrop(a4->Id, a2->Id).Kind, TItemDropKind::Reorder);
  // a4 dropped above a2 gives a4, a2, a3. Then a4 dropped below a3 removes a4 (a2, a3) and appends
  // it after a3, restoring a2, a3, a4.
  ASSERT_TRUE(moves().Drop(a4->Id, a2->Id, P::Above));
  EXPECT_EQ(childrenOf(p2->Id), (std::vector<qint32>{a4->Id, a2->Id, a3->Id}));
  rebind(paOwner);
  ASSERT_TRUE(moves().Drop(a4->Id, a3->Id, P::Below));
  EXPECT_EQ(childrenOf(p2->Id), (std::vector<qint32>{a2->Id, a3->Id, a4->Id}));
  // Items of different parents that are no parents themselves: nothing happens.
  EXPECT_EQ(moves().CheckDrop(a3->Id, p1->Id).Kind, TItemDropKind::Reparent);
  EXPECT_EQ(moves().CheckDrop(a3->Id, a3->Id).Kind, TItemDropKind::None);
}

TEST_P(MoveRecordCommands, MoveUpDownAndSortsOrderTheTopLevelOnly) {
  ASSERT_EQ(childrenOf(0), (std::vector<qint32>{p1->Id, p2->Id, p3->Id}));
  const QString before = state();
  EXPECT_FALSE(moves().MoveTopLevel(p1->Id, -1));  // the first goes no higher
  EXPECT_FALSE(moves().MoveTopLevel(s1->Id, -1));  // a child is not sorted
  EXPECT_EQ(state(), before);
  ASSERT_TRUE(moves().MoveTopLevel(p2->Id, -1));
  EXPECT_EQ(childrenOf(0), (std::vector<qint32>{p2->Id, p1->Id, p3->Id}));
  rebind(paOwner);
  ASSERT_TRUE(moves().MoveTopLevel(p2->Id, +1));
  EXPECT_EQ(childrenOf(0), (std::vector<qint32>{p1->Id, p2->Id, p3->Id}));

  auto alpha = addItem("alpha", TItemType::Other, TItemLevel::Proc);
  // p3 is given the oldest creation date, so sorting by age must put it first.
  module->DBConnection()->exec("UPDATE Items SET CreatedDate = ? WHERE ID = ?",
                               {TDateTime::FromParts(2001, 1, 1), qint64(p3->Id)});
  dm->Items().EvictCache();
  rebind(paOwner);
  // Lower-case "alpha" comes first, so the name sort does not place capitals before lower case.
  ASSERT_TRUE(moves().SortTopLevel(true));  // by name, ignoring case
  EXPECT_EQ(childrenOf(0), (std::vector<qint32>{alpha->Id, p1->Id, p2->Id, p3->Id}));
  rebind(paOwner);
  ASSERT_TRUE(moves().SortTopLevel(false));  // the oldest first
  EXPECT_EQ(childrenOf(0).front(), p3->Id);

  // Nothing is sorted in a read-only project.
  rebind(paReadOnly);
  const QString readOnly = state();
  EXPECT_FALSE(moves().SortTopLevel(true));
  EXPECT_FALSE(moves().MoveTopLevel(p2->Id, -1));
  EXPECT_EQ(state(), readOnly);
}

TEST_P(MoveRecordCommands, AMovedFileTakesItsStoredBytesOrNothingMoves) {
  // The file's stored path under its current item and the path it would have under p2.
  const QString from = local(storePath(p1, curve->FullName())), to = local(storePath(p2, curve->FullName()));
  ASSERT_TRUE(writeTo(from, "curve bytes"));
  // Its picture, named by the item it was made under.
  const QString picture = local(StoredPreviewPath(TStoreLayout::Local, p1->Id, curve->Id));
  ASSERT_TRUE(writeTo(picture, "png"));
  rebind(paOwner);

  // Onto a signed procedure: refused, row and bytes stay.
  QString before = state();
  prompter.ExpectWarn("signed");
  EXPECT_FALSE(moves().MoveFile(p1->Id, curve->Id, p3->Id));
  EXPECT_EQ(state(), before);

  // The new place is taken: the store refuses, the row stays.
  ASSERT_TRUE(writeTo(to, "someone else"));
  before = state();
  prompter.ExpectError("could not be moved");
  EXPECT_FALSE(moves().MoveFile(p1->Id, curve->Id, p2->Id));
  EXPECT_EQ(state(), before);
  ASSERT_TRUE(QFile::remove(to));

  std::vector<TMoveChoice> offered;
  dialogs.Move = [&](const QString &title, const std::vector<TMoveChoice> &rows, qint32 &chosen) {
    EXPECT_EQ(title, "Move file \"curve\" to...");
    offered = rows;
    chosen = p2->Id;
    return true;
  };
  rebind(paOwner);
  ASSERT_TRUE(moves().MoveFileTo(p1->Id, curve->Id));
  EXPECT_EQ(scalar("SELECT ItemID FROM Files WHERE ID = ?", {qint64(curve->Id)}), p2->Id);
  EXPECT_EQ(readFrom(to), "curve bytes");
  EXPECT_FALSE(QFile::exists(from));
  EXPECT_FALSE(QFile::exists(picture)) << "the picture under the old item was left in the store";
  // Four rows are offered: every item in the location except the one holding the file.
  EXPECT_EQ(offered.size(), 4u);  // every item but the file's own
}

// A procedure holding a signed item stays where it was signed, whoever moves it.
TEST_P(MoveRecordCommands, AProcedureWithASignedItemInsideDoesNotChangeProject) {
  auto other = dm->Projects().AddProject("Other", "", olga);
  ASSERT_TRUE(dm->Signatures().SignItem(a2, olga, "pw-olga", "Approved", "", qortest::UnstoredDigests(*a2)));
  dm->Manager().Flush();
  const QString before = state();
  TLocalFileStore store(root + "/store/");
  // The model's own move is called directly with a local store, so no command-level check comes
  // first; the refusal must come from the model.
  EXPECT_FALSE(dm->Items().MoveProc(p2, other->Id, -1, olga->Id, {}, &store));
  EXPECT_EQ(state(), before);
}

// Signed by another session after this tree was read: the rule lets the
// command through, the notebook refuses it, the user is told that an item is
// signed, and rows and stored bytes stay as they were.
TEST_P(MoveRecordCommands, AMoveOrReplacementOfAnItemSignedMeanwhileSaysItIsSigned) {
  const QString bytes = local(storePath(p1, curve->FullName()));
  ASSERT_TRUE(writeTo(bytes, "curve bytes"));
  const QString chosen = root + "/in/curve.dat";
  ASSERT_TRUE(writeTo(chosen, "new curve"));
  rebind(paOwner);
  // The signatures are added after rebind, so the view model still holds the items as unsigned and
  // its rule lets the command run.
  ASSERT_TRUE(dm->Signatures().SignItem(s1, olga, "pw-olga", "Approved", "", qortest::UnstoredDigests(*s1)));
  ASSERT_TRUE(dm->Signatures().SignItem(p1, olga, "pw-olga", "Approved", "", qortest::UnstoredDigests(*p1)));
  dm->Manager().Flush();
  const QString before = state();

  dialogs.Move = [&](const QString &, const std::vector<TMoveChoice> &, qint32 &to) {
    to = p2->Id;
    return true;
  };
  prompter.ExpectWarn(
      "Item \"Sample A\" was not moved: it is signed and cannot be moved, or its new place now lies under it.");
  // The command returns true after showing the warning, yet the state dump shows no change.
  EXPECT_TRUE(moves().MoveItemTo(s1->Id));
  EXPECT_EQ(state(), before);

  prompter.ExpectWarn(
      "File \"curve\" was not moved: its item or the item it was to go to is signed and cannot be modified.");
  EXPECT_TRUE(moves().MoveFile(p1->Id, curve->Id, p2->Id));
  EXPECT_EQ(state(), before);

  // Signed while the replacement was being chosen.
  const auto table = dm->Items().AddFile(dat, "table", olga->Id, dm->Items().GetItem(p2->Id));
  dm->Manager().Flush();
  ASSERT_TRUE(writeTo(local(storePath(p2, table->FullName())), "table bytes"));
  rebind(paOwner);
  QString signedNow;
  // The open dialog signs p2 while the choice is being made and records the state at that moment,
  // which the failed replacement must leave untouched.
  dialogs.Open = [&](const QString &) {
    EXPECT_TRUE(dm->Signatures().SignItem(dm->Items().GetItem(p2->Id), olga, "pw-olga", "Approved", "", qortest::UnstoredDigests(*dm->Items().GetItem(p2->Id))));
    dm->Manager().Flush();
    signedNow = state();
    return chosen;
  };
  records().Owed = [owed = std::make_shared<TOwedBytes>()] { return owed; };
  prompter.ExpectWarn("File \"table\" was not replaced: its item is signed and cannot be modified.");
  EXPECT_TRUE(records().Reupload(p2->Id, table->Id));
  EXPECT_EQ(state(), signedNow);
  EXPECT_EQ(readFrom(local(storePath(p2, table->FullName()))), "table bytes");
}

// The view model lists rows; moving and signing read the item they change
// when they run, also when the manager holds none of the folder's items.
TEST_P(MoveRecordCommands, MoveAndSignReadTheItemsTheyChange) {
  // The cache is emptied, so the move must load the item itself rather than find it in the
  // manager.
  dm->Items().EvictCache();
  dialogs.Move = [&](const QString &title, const std::vector<TMoveChoice> &, qint32 &chosen) {
    EXPECT_EQ(title, "Move \"Sample A\" to...");
    chosen = p2->Id;
    return true;
  };
  ASSERT_TRUE(moves().MoveItemTo(s1->Id));
  EXPECT_EQ(parentOf(s1), p2->Id);
  dm->Items().EvictCache();
  rebind(paOwner);
  dialogs.Sign = [](TItemSignInput &in) {
    in = {"Approved", "done", "pw-olga"};
    return true;
  };
  prompter.ExpectInform("Item signed successfully.");
  ASSERT_TRUE(records().Sign(p1->Id));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM Signatures WHERE ItemID = ?", {qint64(p1->Id)}), 1);
}

TEST_P(MoveRecordCommands, SignThenChangeThenCheck) {
  // A wrong password signs nothing.
  dialogs.Sign = [](TItemSignInput &in) {
    in = {"Approved", "", "wrong"};
    return true;
  };
  prompter.ExpectError("Signing failed. Please check your password.");
  EXPECT_FALSE(records().Sign(p2->Id));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM Signatures WHERE ItemID = ?", {qint64(p2->Id)}), 0);

  dialogs.Sign = [](TItemSignInput &in) {
    in = {"Approved", "done", "pw-olga"};
    return true;
  };
  prompter.ExpectInform("Item signed successfully.");
  ASSERT_TRUE(records().Sign(p2->Id));
  rebind(paOwner);
  prompter.ExpectInform("This item is already signed.");
  EXPECT_FALSE(records().Sign(p2->Id));
  prompter.ExpectInform("Integrity check PASSED. Content matches the signature.");
  records().VerifyIntegrity(p2->Id);

  // Changed behind the application's back: the check says so.
  module->DBConnection()->exec("UPDATE Items SET Title = 'Polished' WHERE ID = ?", {qint64(p2->Id)});
  dm->Items().EvictCache();
  prompter.ExpectError("Integrity check FAILED! Content has been altered since signing.");
  records().VerifyIntegrity(p2->Id);

  // And nothing below it moves any more.
  rebind(paOwner);
  prompter.ExpectWarn("signed");
  // a2 lies under the now signed p2, so dropping it elsewhere is refused.
  EXPECT_FALSE(moves().Drop(a2->Id, s1->Id, TItemDropPosition::OnNode));
}

namespace {
// The store's own work, except what a flag refuses: the moves of former
// bytes set aside (Moves), or every upload (Puts, with the store's answer).
class TRefusingStore : public qortest::TStoreOver {
 public:
  // The flags are held by reference, so a test can flip them after the store was built, as the
  // reupload test does with refuse.
  TRefusingStore(std::unique_ptr<IFileStore> Inner, const bool &Moves, const bool &Puts = false)
      : TStoreOver(std::move(Inner)), FMoves(Moves), FPuts(Puts) {}
  bool MoveFile(const QString &From, const QString &To) override {
    // Only moves whose source contains ".replaced" are refused; all other moves go to the inner
    // store.
    return !(FMoves && From.contains(".replaced")) && TStoreOver::MoveFile(From, To);
  }
  QString Put(const QString &Source, const QString &Path) override {
    // The refusal carries the store's answer text, which the prompter message must pass on.
    if (FPuts) return fail(QStringLiteral("HTTP 507 Insufficient Storage"));
    return TStoreOver::Put(Source, Path);
  }

 private:
  const bool &FMoves, &FPuts;
};
}  // namespace

TEST_P(MoveRecordCommands, ReuploadReplacesBytesTypeAndHashTogether) {
  auto csv = dm->FileTypes().AddFileType(".csv", "Table");
  auto txt = dm->FileTypes().AddFileType(".txt", "Text");
  auto table = dm->Items().AddFile(csv, "table", olga->Id, p2);
  dm->Manager().Flush();
  // The old and new stored names differ only in extension, so the test can see that the old file
  // is gone and the new one exists.
  const QString oldPath = local(storePath(p2, StoredFileName(table->Id, "table", ".csv")));
  const QString newPath = local(storePath(p2, StoredFileName(table->Id, "table", ".txt")));
  ASSERT_TRUE(writeTo(oldPath, "a;b"));
  const QString chosen = root + "/in/new.txt";
  ASSERT_TRUE(writeTo(chosen, "a\tb"));
  dm->Items().EvictCache();
  rebind(paOwner);
  dialogs.Open = [&](const QString &filter) {
    EXPECT_TRUE(filter.startsWith("Table (*.csv)|*.csv")) << filter.toStdString();
    return chosen;
  };

  // A store that takes nothing: nothing changes, and the user is told why.
  const bool no = false, yes = true;
  TItemFileStorage failing = storage;
  // Every store the failing storage hands out wraps a fresh inner store, refuses every upload and
  // lets moves through.
  failing.Stores = [inner = storage.Stores, &no, &yes]() -> std::unique_ptr<IFileStore> {
    return std::make_unique<TRefusingStore>(inner(), no, yes);
  };
  commands = std::make_unique<TItemTreeCommands>(*vm, prompter, dialogs, dialogs, failing);
  commands->Records().FileTypes = [this] { return dm->FileTypes().GetFileTypes(); };
  QString before = state();
  prompter.ExpectError("could not be stored");
  // The upload fails before any row changes, so the dump equals the one taken before.
  EXPECT_FALSE(records().Reupload(p2->Id, table->Id));
  EXPECT_EQ(state(), before);
  ASSERT_FALSE(prompter.Seen().isEmpty());
  EXPECT_TRUE(prompter.Seen().last().contains("HTTP 507 Insufficient Storage")) << "the cause is not told";

  // An unreadable choice: nothing changes.
  rebind(paOwner);
  dialogs.Open = [&](const QString &) { return root + "/in/missing.txt"; };
  prompter.ExpectWarn("Cannot read the selected file.");
  EXPECT_FALSE(records().Reupload(p2->Id, table->Id));
  EXPECT_EQ(state(), before);

  // A reader may not replace.
  login(rita);
  // Owner access is claimed, but the project's rule for the reader still refuses the replacement.
  rebind(paOwner);
  prompter.ExpectWarn("read-only");
  EXPECT_FALSE(records().Reupload(p2->Id, table->Id));
  EXPECT_EQ(state(), before);

  // ".csv" replaced by ".txt": the text type, the new name, the old bytes gone.
  login(olga);
  rebind(paOwner);
  dialogs.Open = [&](const QString &) { return chosen; };
  qint32 shown = 0;
  records().OnFileReplaced = [&](qint32 id) { shown = id; };
  prompter.ExpectInform("File reuploaded successfully.");
  ASSERT_TRUE(records().Reupload(p2->Id, table->Id));
  // Type, hash and file name change together: the type is txt, the hash is the MD5 of the chosen
  // file, and the bytes sit under the ".txt" name.
  EXPECT_EQ(scalar("SELECT TypeID FROM Files WHERE ID = ?", {qint64(table->Id)}), txt->Id);
  EXPECT_EQ(qor::db::toText(module->DBConnection()->scalar("SELECT Hash FROM Files WHERE ID = ?", {qint64(table->Id)},
                                                           qor::db::ValueType::Text)),
            FileMD5Hex(chosen));
  EXPECT_EQ(readFrom(newPath), "a\tb");
  EXPECT_FALSE(QFile::exists(oldPath));
  // The set-aside copy of the former bytes is removed once the replacement succeeds.
  EXPECT_FALSE(QFile::exists(oldPath + ".replaced"));
  EXPECT_EQ(shown, table->Id);

  // A signed item's file is not replaced.
  ASSERT_TRUE(dm->Signatures().SignItem(p2, olga, "pw-olga", "Approved", "", qortest::UnstoredDigests(*p2)));
  dm->Manager().Flush();
  rebind(paOwner);
  before = state();
  prompter.ExpectWarn("signed");
  EXPECT_FALSE(records().Reupload(p2->Id, table->Id));
  EXPECT_EQ(state(), before);
}

// The notebook refuses the new row and the store will not move the former
// bytes back for now: the file keeps bytes at its path, the user is told
// where the former ones are, and once the store lets it the file holds
// them again.
TEST_P(MoveRecordCommands, AReuploadTheNotebookRefusedIsTakenBackOnceTheStoreLetsIt) {
  auto csv = dm->FileTypes().AddFileType(".csv", "Table");
  auto table = dm->Items().AddFile(csv, "table", olga->Id, p2);
  dm->Manager().Flush();
  const QString stored = local(storePath(p2, table->FullName()));
  ASSERT_TRUE(writeTo(stored, "a;b"));
  const QString chosen = root + "/in/new.csv";
  ASSERT_TRUE(writeTo(chosen, "a;b;c"));
  const QString hashBefore = qor::db::toText(
      module->DBConnection()->scalar("SELECT Hash FROM Files WHERE ID = ?", {qint64(table->Id)}, qor::db::ValueType::Text));
  const qint64 auditBefore = scalar("SELECT COUNT(*) FROM AuditLog");
  // Lists files beside the stored one whose names begin with its full name and a dot, such as a
  // set-aside ".replaced" copy.
  const auto beside = [&] {
    QStringList out;
    for (const QString &name : QDir(QFileInfo(stored).absolutePath()).entryList(QDir::Files))
      if (name.startsWith(QFileInfo(stored).fileName() + '.')) out << name;
    return out;
  };

  bool refuse = true;
  TItemFileStorage refusing = storage;
  // The store refuses moving the set-aside bytes back while refuse is true.
  refusing.Stores = [inner = storage.Stores, &refuse]() -> std::unique_ptr<IFileStore> {
    return std::make_unique<TRefusingStore>(inner(), refuse);
  };
  dm->Items().EvictCache();
  commands.reset();
  vm = makeVM();
  vm->SetLocation(lab->Id, runs->Id, paOwner);
  vm->LoadItemData();
  commands = std::make_unique<TItemTreeCommands>(*vm, prompter, dialogs, dialogs, refusing);
  commands->Records().FileTypes = [this] { return dm->FileTypes().GetFileTypes(); };
  const auto owed = std::make_shared<TOwedBytes>();
  records().Owed = [owed] { return owed; };
  dialogs.Open = [&](const QString &) { return chosen; };
  // The trigger aborts every UPDATE on Files, so the new row is refused after the store already
  // holds the new bytes. Each backend needs its own syntax.
  module->DBConnection()->exec(
      GetParam() == qortest::Backend::MariaDB
          ? "CREATE TRIGGER refuse_files BEFORE UPDATE ON Files FOR EACH ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = "
            "'the notebook refuses'"
          : "CREATE TRIGGER refuse_files BEFORE UPDATE ON Files BEGIN SELECT RAISE(ABORT, 'the notebook refuses'); END");
  prompter.ExpectError("was not replaced");
  records().Reupload(p2->Id, table->Id);
  // The trigger is dropped at once so later checks and teardown can write Files.
  module->DBConnection()->exec("DROP TRIGGER refuse_files");

  EXPECT_EQ(qor::db::toText(module->DBConnection()->scalar("SELECT Hash FROM Files WHERE ID = ?", {qint64(table->Id)},
                                                           qor::db::ValueType::Text)),
            hashBefore);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM AuditLog"), auditBefore);
  // Bytes are still at the row's path, while the former bytes remain in exactly one ".replaced"
  // file beside it. The message names that file.
  EXPECT_TRUE(QFile::exists(stored)) << "the row's path holds no bytes";
  const QStringList former = beside().filter(".replaced");
  ASSERT_EQ(former.size(), 1) << beside().join(", ").toStdString();
  EXPECT_EQ(readFrom(QFileInfo(stored).absolutePath() + '/' + former[0]), "a;b");
  ASSERT_FALSE(prompter.Seen().isEmpty());
  EXPECT_TRUE(prompter.Seen().last().contains(former[0])) << prompter.Seen().last().toStdString();

  // With moves allowed, settling what Review finds for olga puts the former bytes back at the
  // row's path and leaves nothing beside it.
  refuse = false;
  const std::unique_ptr<IFileStore> store = refusing.Stores();
  EXPECT_TRUE(owed->Settle(*store, owed->Review(*module->GetManager(), olga->Id, TStoreLayout::Local)));
  EXPECT_EQ(readFrom(stored), "a;b") << "the new bytes stay under the former hash";
  EXPECT_EQ(beside(), QStringList());
}

TEST_P(MoveRecordCommands, ExtractValuesTellsWhyNothingCameOut) {
  const QString stored = local(storePath(p1, curve->FullName()));
  TValueReadResult answer = TValueReadResult::NoViewer, loaded = TValueReadResult::Ok;
  std::vector<TExtractKeyValue> found;
  // A call with an empty path returns answer, and a call with a path fills out and returns loaded.
  // This lets each stage's message be produced in turn.
  records().ReadValues = [&](const QString &ext, const QString &path, std::vector<TExtractKeyValue> &out) {
    EXPECT_EQ(ext, ".dat");
    if (path.isEmpty()) return answer;
    out = found;
    return loaded;
  };
  prompter.ExpectInform("No viewer plugin available for this file type.");
  EXPECT_FALSE(records().ExtractValues(p1->Id, curve->Id));
  answer = TValueReadResult::NotSupported;
  prompter.ExpectInform("This file type does not support value extraction.");
  EXPECT_FALSE(records().ExtractValues(p1->Id, curve->Id));
  answer = TValueReadResult::Ok;
  // With the plugin able to read, the stored file does not exist yet, and its full path is named.
  prompter.ExpectInform("File not found: " + stored);
  EXPECT_FALSE(records().ExtractValues(p1->Id, curve->Id));
  ASSERT_TRUE(writeTo(stored, "1 2 3"));
  loaded = TValueReadResult::LoadFailed;
  prompter.ExpectInform("Plugin could not load the file.");
  EXPECT_FALSE(records().ExtractValues(p1->Id, curve->Id));
  loaded = TValueReadResult::Ok;
  prompter.ExpectInform("No values found in this file.");
  EXPECT_FALSE(records().ExtractValues(p1->Id, curve->Id));
  // One value: Tmax, 500 K. The extract dialog accepts only that single entry.
  found = {{"Tmax", 500, "K", "", false, true}};
  dialogs.Extract = [](const std::vector<TExtractKeyValue> &v) { return v.size() == 1 && v[0].Name == "Tmax"; };
  EXPECT_TRUE(records().ExtractValues(p1->Id, curve->Id));
  EXPECT_EQ(vm->LastChildId(), curve->Id);

  // Values are stored on the item: a guest gets no further than the rule.
  login(gus);
  rebind(paOwner);
  prompter.ExpectWarn("Guests");
  EXPECT_FALSE(records().ExtractValues(p1->Id, curve->Id));
}

TEST_P(MoveRecordCommands, ExportsAndCommentsGoThroughTheirDialogs) {
  records().ExportPackage();
  records().ExportReport(p2->Id);
  records().Comments(p2->Id);
  // Five items in the location, p2 titled "Polish" and the current user are passed to the dialogs;
  // Seen records the calls in order.
  EXPECT_EQ(dialogs.Seen, QStringList({"package 5", "report Polish of 5", "comments Polish by Olga Owner"}));

  // A file goes out under its title and extension; a missing one is said so.
  const QString stored = local(storePath(p1, curve->FullName()));
  prompter.ExpectWarn("Source file not found.");
  records().ExportFile(p1->Id, curve->Id);
  ASSERT_TRUE(writeTo(stored, "curve bytes"));
  // The stored file is owner-only, as in the store, and the export must still come out readable by
  // group and others.
  ASSERT_TRUE(QFile::setPermissions(stored, QFile::ReadOwner | QFile::WriteOwner));  // as the store keeps files
  const QString target = root + "/out/curve.dat";
  ASSERT_TRUE(writeTo(target, "old"));
  dialogs.Save = [&](const QString &proposed, const QString &filter, const QString &ext) {
    EXPECT_EQ(proposed, "curve.dat");
    EXPECT_EQ(filter, "data (*.dat)|*.dat|All files (*.*)|*.*");
    EXPECT_EQ(ext, "dat");
    return target;
  };
  // With umask 022, a newly written file gets group and other read bits unless the export copies
  // the store's permissions. The previous mask is restored straight after.
  const mode_t umask = ::umask(022);
  records().ExportFile(p1->Id, curve->Id);
  ::umask(umask);
  EXPECT_EQ(readFrom(target), "curve bytes");
  // The export is an ordinary file of its user's, not private as in the store.
  EXPECT_EQ(QFileInfo(target).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::ReadGroup | QFile::ReadOther);

  // An empty place has nothing to export or report.
  vm->SetLocation(lab->Id, 9999, paOwner);
  vm->LoadItemData();
  prompter.ExpectInform("No items to export.");
  records().ExportPackage();
}

QOR_BOTH_BACKENDS(MoveRecordCommands);

// The same on the WebDAV store.
class MoveRecordCommandsWebDAV : public MoveRecordCommands {};

TEST_P(MoveRecordCommandsWebDAV, FilesMoveAndAreReplacedOnTheServer) {
  QOR_REQUIRE_WEBDAV(service);
  const auto q = [](const std::string &s) { return QString::fromStdString(s); };
  // A millisecond timestamp keeps each run's folder apart on the shared server.
  const QString folder = QString("moves%1").arg(QDateTime::currentMSecsSinceEpoch());
  TWebDAVClient(q(service.url), q(service.user), q(service.password)).EnsureCollections(folder + "/x");
  // The store through a relay that can take the server away.
  TStallingProxy proxy{QUrl(q(service.url))};
  QUrl relayed(q(service.url));
  // The store is reached through the proxy's port, so the test can switch the server off for the
  // store while reaching it directly with the same client.
  relayed.setPort(proxy.Port());
  session.OpenRemoteStore(relayed.toString() + (relayed.toString().endsWith('/') ? "" : "/") + folder + "/", q(service.user),
                          q(service.password), QString());
  storage = ItemFileStorage(session, [r = root + "/cache/"] { return r; });
  rebind(paOwner);
  TWebDAVClient &dav = *session.WebDAV();
  const auto remote = [&](const std::shared_ptr<TItem> &item, const QString &name) {
    return StoredFilePath(TStoreLayout::WebDAV, lab->FileFolder, item->FolderName(), name);
  };
  const QString a = root + "/in/a.dat";
  ASSERT_TRUE(writeTo(a, "aaa"));
  const QString from = remote(p1, curve->FullName()), to = remote(p2, curve->FullName());
  dav.EnsureCollections(from);
  ASSERT_TRUE(dav.UploadFile(a, from));

  // Refused on the server (the place is taken): row and both files stay.
  dav.EnsureCollections(to);
  // Bytes uploaded at the target path make the server refuse the move; row and source must stay.
  ASSERT_TRUE(dav.UploadFile(a, to));
  prompter.ExpectError("could not be moved");
  EXPECT_FALSE(moves().MoveFile(p1->Id, curve->Id, p2->Id));
  EXPECT_EQ(scalar("SELECT ItemID FROM Files WHERE ID = ?", {qint64(curve->Id)}), p1->Id);
  EXPECT_TRUE(dav.Exists(from));
  ASSERT_TRUE(dav.DeleteResource(to));

  rebind(paOwner);
  ASSERT_TRUE(moves().MoveFile(p1->Id, curve->Id, p2->Id));
  EXPECT_EQ(scalar("SELECT ItemID FROM Files WHERE ID = ?", {qint64(curve->Id)}), p2->Id);
  EXPECT_FALSE(dav.Exists(from));
  EXPECT_TRUE(dav.Exists(to));

  // Replaced while the server goes away just after the new bytes landed: the
  // row and the stored bytes stay, the user is told why, and what landed is
  // owed (kept across quits) until the server answers again.
  const QString b = root + "/in/b.dat";
  ASSERT_TRUE(writeTo(b, "bbbb"));
  dialogs.Open = [&](const QString &) { return b; };
  const QString kept = root + "/state/owed.json";
  auto owed = std::make_shared<TOwedBytes>(kept);
  rebind(paOwner);
  records().Owed = [&owed] { return owed; };
  const QString hashBefore = qor::db::toText(
      module->DBConnection()->scalar("SELECT Hash FROM Files WHERE ID = ?", {qint64(curve->Id)}, qor::db::ValueType::Text));
  const auto beside = [&] {
    const auto names = dav.ListCollection(to.section('/', 0, -2));
    return names ? names->filter(to.section('/', -1) + ".") : QStringList{"<unreadable>"};
  };
  // In this mode the proxy stops answering after a PUT onto a path containing ".incoming-", once
  // the new bytes have reached the server.
  proxy.PutOnto = ".incoming-";
  proxy.Mode = TStallingProxy::GoneAfterPutOnto;
  prompter.ExpectError("Upload to WebDAV server failed.");
  EXPECT_FALSE(records().Reupload(p2->Id, curve->Id));
  proxy.Mode = TStallingProxy::Relay;
  // The pause lets the proxy pick up the mode switch before the server is read directly.
  QThread::msleep(100);  // the relay's next turn sees it
  EXPECT_EQ(qor::db::toText(module->DBConnection()->scalar("SELECT Hash FROM Files WHERE ID = ?", {qint64(curve->Id)},
                                                           qor::db::ValueType::Text)),
            hashBefore);
  EXPECT_EQ(dav.DownloadToStream(to).value_or("<none>"), QByteArray("aaa"));
  ASSERT_FALSE(prompter.Seen().isEmpty());
  // The server's status, 503, must reach the user, as must the name of the file left waiting in
  // the store.
  EXPECT_TRUE(prompter.Seen().last().contains("503")) << "the cause is not told: " << prompter.Seen().last().toStdString();
  const QStringList landed = beside();
  ASSERT_EQ(landed.size(), 1) << landed.join(", ").toStdString();
  EXPECT_TRUE(landed[0].contains(".incoming-"));
  EXPECT_TRUE(prompter.Seen().last().contains(landed[0])) << "not told what waits in the store";
  // The program ends; the next session of the user works it off.
  owed.reset();
  TOwedBytes next(kept);
  ASSERT_EQ(next.Entries().size(), 1u);
  const auto store = session.FileStores()();
  EXPECT_TRUE(next.Settle(*store, next.Review(*module->GetManager(), olga->Id, TStoreLayout::WebDAV)));
  // Settling removes the uploaded leftover from the server and empties the owed list.
  EXPECT_EQ(beside(), QStringList()) << "what landed stays in the store";
  EXPECT_TRUE(next.Empty());

  owed = std::make_shared<TOwedBytes>(kept);
  rebind(paOwner);
  records().Owed = [&owed] { return owed; };
  prompter.ExpectInform("File reuploaded successfully.");
  // With the server answering, the replacement succeeds: the hash is that of b, the server holds
  // its four bytes, and nothing is left owed.
  ASSERT_TRUE(records().Reupload(p2->Id, curve->Id));
  EXPECT_EQ(qor::db::toText(module->DBConnection()->scalar("SELECT Hash FROM Files WHERE ID = ?", {qint64(curve->Id)},
                                                           qor::db::ValueType::Text)),
            FileMD5Hex(b));
  EXPECT_EQ(dav.DownloadToStream(to).value_or("<none>"), QByteArray("bbbb"));
  EXPECT_EQ(beside(), QStringList());
  EXPECT_TRUE(owed->Empty());
}

// A server that cannot be reached tells nothing of what it stores: the file
// and its row stay where they were, and the failure is said.
TEST_P(MoveRecordCommandsWebDAV, AFileMovedWhileTheServerCannotBeReachedStaysWithItsRow) {
  QOR_REQUIRE_WEBDAV(service);
  const auto q = [](const std::string &s) { return QString::fromStdString(s); };
  const QString folder = QString("unreached%1").arg(QDateTime::currentMSecsSinceEpoch());
  TWebDAVClient dav(q(service.url), q(service.user), q(service.password));
  dav.EnsureCollections(folder + "/x");
  const QString from = folder + "/" + StoredFilePath(TStoreLayout::WebDAV, lab->FileFolder, p1->FolderName(), curve->FullName());
  const QString a = root + "/in/a.dat";
  ASSERT_TRUE(writeTo(a, "aaa"));
  dav.EnsureCollections(from);
  ASSERT_TRUE(dav.UploadFile(a, from));
  // A port nothing listens on (a privileged one no test service takes).
  session.OpenRemoteStore(QString("http://127.0.0.1:1/%1/").arg(folder), q(service.user), q(service.password), QString());
  storage = ItemFileStorage(session, [r = root + "/cache/"] { return r; });
  rebind(paOwner);
  prompter.ExpectError("could not be moved");
  EXPECT_FALSE(moves().MoveFile(p1->Id, curve->Id, p2->Id));
  prompter.VerifyDone();
  // The row must keep p1 and the bytes must still exist on the server at the old path.
  EXPECT_EQ(scalar("SELECT ItemID FROM Files WHERE ID = ?", {qint64(curve->Id)}), p1->Id) << "the row moved without its bytes";
  EXPECT_TRUE(dav.Exists(from));
}

// The WebDAV tests run only on the MariaDB backend.
INSTANTIATE_TEST_SUITE_P(Backends, MoveRecordCommandsWebDAV, ::testing::Values(qortest::Backend::MariaDB), qortest::backendName);
