// The item tree's commands with scripted dialogs and answers: their rule,
// their rows and audit rows, and the stored files on disk and on the WebDAV
// server moving with the rows or not at all.
#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <atomic>

#include <deque>
#include <functional>

#include "UnstoredDigests.h"
#include "ItemTreeFixture.h"
#include "ScriptedPrompter.h"
#include "TempDir.h"
#include "TestServices.h"
#include "db/Connection.h"
#include "models/unit_ItemModel.h"
#include "models/unit_ProjectsModel.h"
#include "models/unit_SignatureModel.h"
#include "models/unit_ValueTypeModel.h"
#include "orm/ObjectManager.h"
#include "unit_FileStore.h"
#include "itemtree/unit_ItemTreeCommands.h"
#include "itemtree/unit_ItemTreeSession.h"
#include "projecttree/unit_ProjectTreeCommands.h"
#include "shared/unit_SharedRoutines.h"
#include "startup/unit_Session.h"
#include "webdav/unit_WebDAVClient.h"

using namespace itemtest;

namespace {

bool writeTo(const QString &path, const QByteArray &bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray readFrom(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Each dialog runs the scripted function given for it; a dialog without one fails the test.
class ScriptedItemDialogs : public IItemTreeDialogs, public IProjectTreeDialogs {
 public:
  // Each scripted function is left empty unless a test assigns it, and an empty one makes its
  // dialog fail the test through call(); a test therefore scripts only the dialogs it expects to
  // open.
  std::function<bool(TDlgMode, TItem &)> Item;
  std::function<bool(TDlgMode, TItem &, const TItemLevels &)> Action;
  std::function<bool(TDlgMode, TValue &)> Value;
  std::function<bool(std::vector<TFileInfo> &)> AddFile;
  std::function<bool(TFile &)> EditFile;
  std::function<bool(TProtocol &)> Note;
  std::function<bool(TProjectDialogValues &)> Folder;
  std::function<bool(TDuplicateTarget &)> Picker;
  std::function<bool(qint32 &)> Template;
  // Every dialog name is appended in call order, expected or not, so a test can assert that no
  // dialog opened at all.
  QStringList Seen;

  // The scripted function's return value is the dialog's answer, so returning false plays the part
  // of Cancel while the edits it made to the passed object stay local to that call.
  bool ItemDialog(TDlgMode m, TItem &i) override { return call("item", Item, m, i); }
  bool ActionDialog(TDlgMode m, TItem &i, const TItemLevels &l) override { return call("action", Action, m, i, l); }
  bool ValueDialog(TDlgMode m, TValue &v) override { return call("value", Value, m, v); }
  bool AddFileDialog(std::vector<TFileInfo> &f, const std::shared_ptr<TActionType> &) override {
    return call("addfile", AddFile, f);
  }
  bool EditFileDialog(TFile &f) override { return call("editfile", EditFile, f); }
  bool NoteDialog(TProtocol &n) override { return call("note", Note, n); }
  // The name recorded is the noun the command passes in, not a fixed word, and the Folder script
  // answers it.
  bool ProjectDialog(TDlgMode, const QString &noun, TProjectDialogValues &v, bool) override { return call(noun, Folder, v); }
  // An empty std::function is passed, so a share dialog always records "share" and fails the test.
  bool ShareDialog(TProjectPermissionsLogic &) override { return call("share", std::function<bool()>{}); }
  // Item picker is reported available only when Picker is scripted, and both protocol template and
  // protocol editor only when Template is; every other extra dialog is reported unavailable, so
  // the commands' availability follows the script.
  bool Available(TItemExtraDialog d) const override {
    return (d == TItemExtraDialog::ItemPicker && Picker) ||
           ((d == TItemExtraDialog::ProtocolTemplate || d == TItemExtraDialog::ProtocolEditor) && Template);
  }
  bool DuplicateTargetDialog(const TItem &, TDuplicateTarget &t) override { return call("picker", Picker, t); }
  bool ChooseProtocolTemplate(qint32 &id) override { return call("template", Template, id); }
  // Only recorded; it does not go through call(), so an unscripted editor does not fail the test.
  void ProtocolEditor(const std::shared_ptr<TProtocol> &) override { Seen << "editor"; }

 private:
  // The name is recorded before the emptiness check, so unexpected dialogs also show up in Seen;
  // the arguments are forwarded by reference, so the script edits the command's own object.
  template <class F, class... A>
  bool call(const QString &name, const F &f, A &&...a) {
    Seen << name;
    if (!f) {
      ADD_FAILURE() << "unexpected dialog " << name.toStdString();
      return false;
    }
    return f(std::forward<A>(a)...);
  }
};

}  // namespace

// The rule alone: one row per case.
TEST(ItemCommandRule, AnswersByNodeRoleAccessAndSignature) {
  using C = TItemCommand;
  using K = TItemNodeKind;
  using L = TItemLevel;
  // One row of the rule table: the facts handed to ItemCommandAllowed and the expected answer.
  struct Case {
    C command;
    bool guest;
    TProjectAccess access;
    K kind;
    // An empty level stands for a node with no parent item level, as with no selection or an entry
    // without one.
    std::optional<L> level;
    bool isSigned;
    bool allowed;
    // Only checked as a substring of the answer's reason; an empty string is contained in every
    // reason, so allowed rows do not check the message.
    const char *reason;
  };
  const std::optional<L> none;
  const Case cases[] = {
      // role and access come first
      {C::Refresh, true, paReadOnly, K::None, none, false, true, ""},
      {C::NewProc, true, paOwner, K::None, none, false, false, "Guests"},
      {C::NewProc, false, paReadOnly, K::None, none, false, false, "read-only"},
      {C::Edit, false, paNone, K::File, L::Proc, false, false, "read-only"},
      {C::NewProc, false, paReadWrite, K::None, none, false, true, ""},
      {C::NewItem, false, paOwner, K::Item, L::Action, true, true, ""},
      // adding needs a target item that is not signed
      {C::AddNote, false, paOwner, K::None, none, false, false, "add a note to"},
      {C::AddNote, false, paOwner, K::Entry, none, false, false, "Could not find parent item"},
      {C::AddNote, false, paOwner, K::Entry, L::Item, false, true, ""},
      {C::AddNote, false, paOwner, K::Item, L::Proc, true, false, "signed"},
      {C::AddFile, false, paOwner, K::File, L::Item, true, false, "signed"},
      {C::AddFile, false, paReadWrite, K::File, L::Item, false, true, ""},
      {C::AddValue, false, paOwner, K::None, none, false, false, "Please select a procedure or an action."},
      {C::AddValue, false, paOwner, K::Item, L::Item, false, false, "to add a value to"},
      {C::AddValue, false, paOwner, K::Item, L::Action, false, true, ""},
      {C::AddValue, false, paOwner, K::Item, L::Proc, true, false, "signed"},
      // editing and deleting a signed item's content is refused
      {C::Edit, false, paOwner, K::Item, L::Folder, false, false, "folder"},
      {C::Edit, false, paOwner, K::Entry, L::Proc, true, false, "signed"},
      {C::Edit, false, paOwner, K::File, L::Proc, true, false, "signed"},
      {C::Edit, false, paOwner, K::File, L::Proc, false, true, ""},
      {C::Delete, false, paOwner, K::Item, L::Proc, true, false, "signed"},
      {C::Delete, false, paOwner, K::File, L::Proc, true, false, "signed"},
      {C::Delete, false, paOwner, K::Item, L::Folder, false, true, ""},
      {C::Delete, false, paOwner, K::None, none, false, false, "select"},
      // a signed item may still be copied
      {C::Duplicate, false, paOwner, K::Item, L::Proc, true, true, ""},
      {C::Duplicate, false, paOwner, K::Item, L::Folder, false, false, "duplicate"},
      {C::Duplicate, false, paOwner, K::File, L::Proc, false, false, "duplicate"},
  };
  // Every row is run with ProjectShown true, so only the listed facts decide the answer.
  for (const Case &c : cases) {
    TItemCommandFacts f;
    f.Guest = c.guest;
    f.Access = c.access;
    f.ProjectShown = true;
    f.Kind = c.kind;
    f.Level = c.level;
    f.Signed = c.isSigned;
    const TRuleAnswer a = ItemCommandAllowed(c.command, f);
    // The trace names the failing row's command, kind and access, since rows are otherwise
    // unnumbered.
    SCOPED_TRACE(testing::Message() << "command " << int(c.command) << " kind " << int(c.kind) << " access " << int(c.access));
    EXPECT_EQ(a.Allowed, c.allowed);
    EXPECT_TRUE(a.Reason.contains(QString::fromLatin1(c.reason))) << a.Reason.toStdString();
  }
  // A dialog that does not exist yet keeps its command off; nothing runs without a shown project.
  TItemCommandFacts f;
  f.Access = paOwner;
  f.ProjectShown = true;
  f.Kind = K::Item;
  f.Level = L::Proc;
  // These three commands each need an extra dialog, and with DialogAvailable false all are refused
  // even for an owner on a procedure.
  f.DialogAvailable = false;
  for (C c : {C::Duplicate, C::NewFromTemplate, C::AddProtocol}) EXPECT_FALSE(ItemCommandAllowed(c, f).Allowed);
  // Refresh was allowed above even for a read-only guest; once ProjectShown is false it is refused
  // too.
  f.ProjectShown = false;
  EXPECT_FALSE(ItemCommandAllowed(C::Refresh, f).Allowed);
}

TEST(ItemCommandRule, NewOffersLevelsByTarget) {
  using L = TItemLevel;
  // With no target or a folder, a procedure or an item may be made; under a procedure an action is
  // added; under an action or item, a procedure or an action.
  EXPECT_EQ(NewLevelsUnder(std::nullopt), (TItemLevels{L::Proc, L::Item}));
  EXPECT_EQ(NewLevelsUnder(L::Folder), (TItemLevels{L::Proc, L::Item}));
  EXPECT_EQ(NewLevelsUnder(L::Proc), (TItemLevels{L::Proc, L::Item, L::Action}));
  EXPECT_EQ(NewLevelsUnder(L::Action), (TItemLevels{L::Proc, L::Action}));
  EXPECT_EQ(NewLevelsUnder(L::Item), (TItemLevels{L::Proc, L::Action}));
}

TEST(ItemCommandRule, DuplicateTitles) {
  // Pairs of input and expected copy title: a trailing letter steps on (Y to Z, Z to AA), any
  // other ending gets B appended, and trailing closing brackets stay at the end, so "x)]" becomes
  // "xB)]" and ")" becomes "B)".
  const std::pair<const char *, const char *> cases[] = {
      {"Sample A", "Sample B"}, {"Run (C)", "Run (D)"},
      {"Batch Z", "Batch AA"},  {"Test 1", "Test 1B"},
      {"probe", "probeB"},      {"", "B"},
      {"Sample Y", "Sample Z"}, {"Batch [2]", "Batch [2B]"},
      {"x)]", "xB)]"},          {")", "B)"},
  };
  // The input is streamed on failure so the failing pair is named.
  for (const auto &[in, out] : cases) EXPECT_EQ(NextDuplicateTitle(in), QString(out)) << in;
}

namespace {

class ItemCommands : public ItemTreeFixture {
 protected:
  // When the fixture left no dm the rest of set-up is skipped; otherwise a local store under the
  // temp dir is opened before the storage built on it.
  void SetUp() override {
    ItemTreeFixture::SetUp();
    if (!dm) return;
    root = QString::fromStdString(tmp.path().string());
    session.OpenLocalStore(root + "/store/");
    // The store root is captured by value in the lambda, so the storage does not depend on this
    // fixture's root member.
    useStorage(ItemFileStorage(session, [r = root + "/store/"] { return r; }));
  }
  // Unanswered scripted prompts fail the test first; then the commands, tree and vm go in reverse
  // of the order they were built, the commands and tree before the vm they were built on.
  void TearDown() override {
    prompter.VerifyDone();
    commands.reset();
    tree.reset();
    vm.reset();
    ItemTreeFixture::TearDown();
  }
  // Commands and tree are dropped before the vm is replaced, for the same reason; the fresh vm is
  // placed in the lab and runs folder with owner access, and the tree is rebuilt before the
  // commands are made over it.
  void useStorage(TItemFileStorage storage) {
    commands.reset();
    tree.reset();
    vm = makeVM();
    vm->SetLocation(lab->Id, runs->Id, paOwner);
    tree = std::make_unique<TItemTreeModel>(*vm);
    tree->RebuildTree();
    // The same dialogs object serves as both the item-tree and the project-tree dialogs.
    commands = std::make_unique<TItemTreeCommands>(*vm, prompter, dialogs, dialogs, std::move(storage));
  }
  // The node of a kind and key, after a fresh rebuild.
  QModelIndex node(TItemNodeKind kind, qint32 id) {
    // Rebuilding first makes rows written by an earlier command visible, at the cost of fresh
    // indexes.
    tree->RebuildTree();
    return nodeAsBuilt(kind, id);
  }
  // The same in the tree as it stands.
  QModelIndex nodeAsBuilt(TItemNodeKind kind, qint32 id) {
    // The walk goes depth-first and returns the first row whose kind and id roles both match;
    // std::function lets the lambda call itself.
    std::function<QModelIndex(const QModelIndex &)> walk = [&](const QModelIndex &parent) -> QModelIndex {
      for (int r = 0; r < tree->rowCount(parent); ++r) {
        const QModelIndex i = tree->index(r, 0, parent);
        if (i.data(TItemTreeModel::KindRole).toInt() == int(kind) && i.data(TItemTreeModel::IdRole).toInt() == id) return i;
        if (auto found = walk(i); found.isValid()) return found;
      }
      return {};
    };
    const QModelIndex i = walk({});
    // A missing node fails the test with its kind and id and yields an invalid index, which the
    // command then receives.
    EXPECT_TRUE(i.isValid()) << "no node " << int(kind) << "/" << id;
    return i;
  }
  QModelIndex itemNode(const std::shared_ptr<TItem> &i) { return node(TItemNodeKind::Item, i->Id); }
  bool run(TItemCommand c, const QModelIndex &i) { return commands->Run(c, i); }
  qint64 scalar(const QString &sql, const qor::db::Params &p = {}) {
    // Reads a single integer, such as a count or an id, from the fixture's connection.
    return qor::db::toInt(module->DBConnection()->scalar(sql, p, qor::db::ValueType::Integer));
  }
  // Every row of the tables the commands change.
  QString dump() {
    // Every row of the four tables, in first-column order, joined as text: comparing a dump before
    // and after a command catches any write, audit rows included.
    QString out;
    for (const char *table : {"Items", "Files", "LabEntries", "AuditLog"}) {
      // The table name is spliced in with arg because a table name cannot be a bound parameter.
      auto st = module->DBConnection()->prepare(QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(table));
      st->execute();
      out += QString::fromLatin1(table) + ":\n";
      while (st->next()) {
        QStringList row;
        for (int c = 0; c < st->columnCount(); ++c) row << qor::db::describe(st->value(c, qor::db::ValueType::Text));
        out += row.join(" | ") + "\n";
      }
    }
    return out;
  }
  QString storePath(const std::shared_ptr<TItem> &item, const QString &name) {
    // A path relative to the store root in the local layout; local() below prefixes the store root
    // to reach it on disk.
    return StoredFilePath(TStoreLayout::Local, lab->FileFolder, item->FolderName(), name);
  }
  QString local(const QString &relative) { return root + "/store/" + relative; }
  // A procedure with one stored file, then signed.
  std::shared_ptr<TItem> signedWithFile(std::shared_ptr<TFile> &file) {
    // The stored bytes are written before signing, and the signature uses UnstoredDigests of the
    // item.
    auto item = addItem("Frozen", TItemType::Testing, TItemLevel::Proc);
    file = dm->Items().AddFile(dat, "frozen", olga->Id, item);
    EXPECT_TRUE(writeTo(local(storePath(item, file->FullName())), "frozen bytes"));
    EXPECT_TRUE(dm->Signatures().SignItem(item, olga, "pw-olga", "Approved", "", qortest::UnstoredDigests(*item)));
    // After flushing, the cache is evicted and the vm reloads, so the manager and the tree both
    // see the item as signed; the file is handed back through the out parameter.
    dm->Manager().Flush();
    dm->Items().EvictCache();
    vm->LoadItemData();
    return item;
  }

  // Declared first so the temp dir outlives the session, the vm and the commands, which are
  // destroyed before it.
  qortest::TempDir tmp;
  QString root;
  TSession session;
  TScriptedPrompter prompter;
  ScriptedItemDialogs dialogs;
  std::unique_ptr<TItemTreeVM> vm;
  std::unique_ptr<TItemTreeModel> tree;
  std::unique_ptr<TItemTreeCommands> commands;
};

}  // namespace

TEST_P(ItemCommands, NewProcedureIsTopLevelWithItsValuesAndNewItemGoesUnderTheTarget) {
  auto vt = dm->ValueTypes().AddType("P", "Pressure", "bar", 0);
  // The allowed levels hold only the level being made, so the command fixes the level and the
  // dialog cannot change it.
  dialogs.Action = [&](TDlgMode mode, TItem &i, const TItemLevels &allowed) {
    EXPECT_EQ(mode, dmNew);
    EXPECT_EQ(allowed, TItemLevels{i.Level});
    i.Title = i.Level == TItemLevel::Proc ? "Quench" : "Check";
    i.Type_ = TItemType::Treatment;
    auto v = std::make_shared<TValue>();
    v->ValueType = vt;
    v->Value = 2.5;
    i.Values.Add(v);
    return true;
  };
  // Selected: the action A2 under P2; a procedure still goes to the top.
  ASSERT_TRUE(run(TItemCommand::NewProc, itemNode(a2)));
  EXPECT_EQ(
      scalar("SELECT COUNT(*) FROM Items WHERE Title = 'Quench' AND ParentID = 0 AND Level = ?", {qint64(TItemLevel::Proc)}), 1);
  const qint64 quench = scalar("SELECT ID FROM Items WHERE Title = 'Quench'");
  EXPECT_EQ(vm->LastItemId(), quench);
  // Evicting the cache makes GetItem read the row back, proving the dialog's value was stored with
  // the procedure.
  dm->Items().EvictCache();
  EXPECT_EQ(dm->Items().GetItem(qint32(quench))->Values.Items().size(), 1u);

  // A new action under the action's parent computation: target A2 itself.
  ASSERT_TRUE(run(TItemCommand::NewAction, itemNode(a2)));
  EXPECT_EQ(scalar("SELECT ParentID FROM Items WHERE Title = 'Check'"), a2->Id);

  dialogs.Item = [](TDlgMode, TItem &i) {
    i.Title = "Coupon";
    i.Type_ = TItemType::Specimen;
    return true;
  };
  ASSERT_TRUE(run(TItemCommand::NewItem, itemNode(p1)));
  EXPECT_EQ(scalar("SELECT ParentID FROM Items WHERE Title = 'Coupon'"), p1->Id);

  // New Folder reuses the title-and-description dialog; under a procedure.
  dialogs.Folder = [](TProjectDialogValues &v) {
    v.Title = "Batch";
    v.Description = "grouped";
    return true;
  };
  ASSERT_TRUE(run(TItemCommand::NewFolder, itemNode(p1)));
  EXPECT_EQ(scalar("SELECT ParentID FROM Items WHERE Title = 'Batch' AND Description = 'grouped' AND Level = ?",
                   {qint64(TItemLevel::Folder)}),
            p1->Id);

  // Cancelling writes nothing.
  const QString before = dump();
  // The item dialog now answers Cancel; the command returns false and the dump must match the one
  // taken before.
  dialogs.Item = [](TDlgMode, TItem &) { return false; };
  EXPECT_FALSE(run(TItemCommand::NewItem, itemNode(p1)));
  EXPECT_EQ(dump(), before);
}

TEST_P(ItemCommands, NotesAreWrittenAndAuditedOnlyWhenSaved) {
  const qint64 audits = scalar("SELECT COUNT(*) FROM AuditLog");
  const QString before = dump();
  // The note dialog first sees the default title "New Note"; its change is discarded because it
  // answers Cancel.
  dialogs.Note = [](TProtocol &n) {
    EXPECT_EQ(n.Title, "New Note");
    n.Title = "Cooling";
    return false;
  };
  EXPECT_FALSE(run(TItemCommand::AddNote, itemNode(p2)));
  EXPECT_EQ(dump(), before);

  dialogs.Note = [](TProtocol &n) {
    n.Title = "Cooling";
    n.FormData = "{\\rtf1 slow}";
    return true;
  };
  // Added under the action: the vm then points at A2 as item and the new note as child.
  ASSERT_TRUE(run(TItemCommand::AddNote, itemNode(a2)));
  const qint64 note = scalar("SELECT ID FROM LabEntries WHERE Title = 'Cooling'");
  EXPECT_GT(note, 0);
  EXPECT_EQ(vm->LastItemId(), a2->Id);
  EXPECT_EQ(vm->LastChildId(), note);
  // One audit row, the model's own.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM AuditLog"), audits + 1);

  // Editing the note through its node, then deleting it after a No and a Yes.
  dialogs.Note = [](TProtocol &n) {
    n.Title = "Cooling 2";
    return true;
  };
  // The note is edited through its entry node found after a fresh rebuild.
  ASSERT_TRUE(run(TItemCommand::Edit, node(TItemNodeKind::Entry, qint32(note))));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM LabEntries WHERE Title = 'Cooling 2'"), 1);
  // Each scripted answer is queued before the command that asks; the No leaves the note, the Yes
  // deletes it.
  prompter.ExpectAsk("Delete \"Cooling 2\"?", IPrompter::No);
  EXPECT_FALSE(run(TItemCommand::Delete, node(TItemNodeKind::Entry, qint32(note))));
  prompter.ExpectAsk("Delete \"Cooling 2\"?", IPrompter::Yes);
  EXPECT_TRUE(run(TItemCommand::Delete, node(TItemNodeKind::Entry, qint32(note))));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM LabEntries WHERE ID = ?", {note}), 0);
}

TEST_P(ItemCommands, SignedItemsRefuseEveryChangeAndNothingChanges) {
  std::shared_ptr<TFile> file;
  auto frozen = signedWithFile(file);
  // The same stored name signedWithFile wrote to, built from the file id, its title and extension.
  const QString stored = local(storePath(frozen, StoredFileName(file->Id, "frozen", ".dat")));
  const QString before = dump();
  // No dialog opens: the rule stops each command first.
  prompter.ExpectWarn("signed");
  EXPECT_FALSE(run(TItemCommand::AddNote, itemNode(frozen)));
  prompter.ExpectWarn("signed");
  EXPECT_FALSE(run(TItemCommand::AddFile, itemNode(frozen)));
  prompter.ExpectWarn("signed");
  EXPECT_FALSE(run(TItemCommand::AddValue, itemNode(frozen)));
  prompter.ExpectWarn("signed");
  EXPECT_FALSE(run(TItemCommand::Edit, node(TItemNodeKind::File, file->Id)));
  prompter.ExpectWarn("signed");
  EXPECT_FALSE(run(TItemCommand::Delete, node(TItemNodeKind::File, file->Id)));
  prompter.ExpectWarn("Cannot delete item \"Frozen\" because it is signed.");
  EXPECT_FALSE(run(TItemCommand::Delete, itemNode(frozen)));
  prompter.ExpectWarn("signed");  // no signature view yet
  EXPECT_FALSE(run(TItemCommand::Edit, itemNode(frozen)));
  // No dialog was recorded, so the rule refused each command before any dialog opened.
  EXPECT_TRUE(dialogs.Seen.isEmpty()) << dialogs.Seen.join(",").toStdString();
  EXPECT_EQ(dump(), before);
  EXPECT_EQ(readFrom(stored), "frozen bytes");
}

TEST_P(ItemCommands, GuestsAndReadersChangeNothing) {
  // The same vm is moved to read-only and then to no access; each time Delete is refused with a
  // read-only warning.
  for (TProjectAccess access : {paReadOnly, paNone}) {
    vm->SetLocation(lab->Id, runs->Id, access);
    prompter.ExpectWarn("read-only");
    EXPECT_FALSE(run(TItemCommand::Delete, itemNode(p1)));
  }
  // After logging in as the guest the storage, vm and commands are rebuilt so they see the new
  // user.
  login(gus);
  useStorage(ItemFileStorage(session, [r = root + "/store/"] { return r; }));
  prompter.ExpectWarn("Guests");
  // An empty index stands for no selection; a guest is refused a new procedure but may still
  // refresh.
  EXPECT_FALSE(run(TItemCommand::NewProc, {}));
  EXPECT_TRUE(run(TItemCommand::Refresh, {}));
  EXPECT_TRUE(dialogs.Seen.isEmpty());
}

TEST_P(ItemCommands, DeleteItemAsksThenMovesTheSubtreeToTheRecycleBin) {
  prompter.ExpectAsk("Move item \"Polish\" to the recycle bin?", IPrompter::No);
  EXPECT_FALSE(run(TItemCommand::Delete, itemNode(p2)));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM Items WHERE IsDeleted <> 0"), 0);
  // Selecting P2 first shows that the delete clears the vm's last item to 0.
  vm->SelectItem(p2->Id, 0);
  prompter.ExpectAsk("Move item \"Polish\" to the recycle bin?", IPrompter::Yes);
  EXPECT_TRUE(run(TItemCommand::Delete, itemNode(p2)));
  // Both P2 and its child A2 are flagged as deleted, not removed.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM Items WHERE IsDeleted <> 0 AND ID IN (?, ?)", {qint64(p2->Id), qint64(a2->Id)}), 2);
  EXPECT_EQ(vm->LastItemId(), 0);
}

TEST_P(ItemCommands, AddValueOnlyOnProceduresAndActions) {
  auto vt = dm->ValueTypes().AddType("L", "Length", "mm", 0);
  // Sample S1 is neither a procedure nor an action, so an informing message is shown rather than a
  // warning; with no selection the wording is shorter.
  prompter.ExpectInform("Please select a procedure or an action to add a value to.");
  EXPECT_FALSE(run(TItemCommand::AddValue, itemNode(s1)));
  prompter.ExpectInform("Please select a procedure or an action.");
  EXPECT_FALSE(run(TItemCommand::AddValue, {}));
  dialogs.Value = [&](TDlgMode, TValue &v) {
    v.ValueType = vt;
    v.Value = 12;
    v.Tol = 0.5;
    v.Description = "wide";
    return true;
  };
  ASSERT_TRUE(run(TItemCommand::AddValue, itemNode(p1)));
  dm->Items().EvictCache();
  // Read back after evicting the cache, so the value is the stored one.
  const auto values = dm->Items().GetItem(p1->Id)->Values.Items();
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0]->Value, 12);
  EXPECT_EQ(values[0]->Description, "wide");
}

TEST_P(ItemCommands, AddFilesStopAtTheFirstThatCannotBeStored) {
  const QString a = root + "/in/a.dat", c = root + "/in/c.dat";
  ASSERT_TRUE(writeTo(a, "aaa"));
  ASSERT_TRUE(writeTo(c, "ccc"));
  std::vector<TPreviewJob> jobs;
  commands->OnPreviewJobs = [&](const std::vector<TPreviewJob> &j) { jobs = j; };
  QStringList statuses;
  commands->OnStatus = [&](const QString &s) { statuses << s; };
  dialogs.AddFile = [&](std::vector<TFileInfo> &files) {
    // The middle source does not exist, so storing stops at the second of three files.
    files = {{a, "first", dat}, {root + "/in/gone.dat", "second", dat}, {c, "third", dat}};
    return true;
  };
  const qint64 filesBefore = scalar("SELECT COUNT(*) FROM Files");
  prompter.ExpectError("Upload failed for \"second\". The remaining file was skipped.");
  EXPECT_FALSE(run(TItemCommand::AddFile, itemNode(p2)));
  // Only the first file's row remains; the second and third leave none.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM Files"), filesBefore + 1);
  const qint64 first = scalar("SELECT ID FROM Files WHERE Title = 'first'");
  EXPECT_EQ(readFrom(local(storePath(p2, StoredFileName(first, "first", ".dat")))), "aaa");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM Files WHERE Title IN ('second', 'third')"), 0);
  // The file stored before the failure still gets its picture and values.
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].FileId, first);
  jobs.clear();
  // A status line is shown per file as it is uploaded, and the last status is empty, clearing the
  // line.
  EXPECT_TRUE(statuses.contains("Uploading file 2 of 3..."));
  EXPECT_EQ(statuses.last(), QString());

  // The store cannot take the bytes (a plain file where the item's folder
  // belongs): the row goes again.
  dialogs.AddFile = [&](std::vector<TFileInfo> &files) {
    files = {{c, "third", dat}};
    return true;
  };
  // The path of a file "x" in S1's folder minus its last two characters is the folder itself;
  // writing a plain file there keeps the store from making the folder.
  const QString blocker = local(StoredFilePath(TStoreLayout::Local, lab->FileFolder, s1->FolderName(), "x")).chopped(2);
  ASSERT_TRUE(writeTo(blocker, "not a folder"));
  prompter.ExpectError("Upload failed for \"third\"");
  EXPECT_FALSE(run(TItemCommand::AddFile, itemNode(s1)));
  // With only one file chosen, the error's first line ends after the file name, with no
  // skipped-files sentence.
  EXPECT_EQ(prompter.Seen().last().section('\n', 0, 0), "Upload failed for \"third\".") << "nothing was skipped after the only file";
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM Files WHERE Title = 'third'"), 0);

  // Storing into P2 works again; the preview job names P2 and the extension without its dot.
  ASSERT_TRUE(run(TItemCommand::AddFile, itemNode(p2)));
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].ItemId, p2->Id);
  EXPECT_EQ(jobs[0].Ext, "dat");
  EXPECT_EQ(readFrom(local(storePath(p2, StoredFileName(jobs[0].FileId, "third", ".dat")))), "ccc");
}

// A progress window as the commands see it: its loop turns until the work
// ends, and the user cancels the transfer numbered CancelAt (from 1) among
// those that offer Cancel.
class TStoreProgress : public IProgress {
 public:
  // The text of each wait in order.
  QStringList Texts;
  // The cancellable wait to cancel, counted from 1; at 0 no wait is cancelled, since the counter
  // is 1 or more when compared.
  int CancelAt = 0;
  // Set by the store side once the transfer that is to be cancelled is under way.
  std::atomic<bool> Storing{false};
  // CancelAt and Storing are not reset here; tests set them themselves.
  void Clear() {
    Texts.clear();
    FCancellable = 0;
  }
  // The calling thread keeps processing events while it waits, as a modal progress loop would.
  void Wait(QFuture<void> Work, const QString &Text, bool Cancellable) override {
    Texts << Text;
    const auto until = [](const std::function<bool()> &Done) {
      // After 60 seconds a wait gives up, so a hung worker fails the test instead of stalling it.
      const QDeadlineTimer guard(60000);
      while (!Done() && !guard.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    // On the chosen cancellable wait the cancel is held back until the store reports it is
    // storing, so it lands during the transfer rather than before it.
    if (Cancellable && ++FCancellable == CancelAt) {
      until([&] { return Storing.load(); });
      Work.cancel();
    }
    // Cancelled or not, the wait ends only when the work has finished, so the command never sees
    // unfinished work.
    until([&] { return Work.isFinished(); });
  }

 private:
  int FCancellable = 0;
};

// The chosen files are stored on a worker while a progress window waits; a
// cancel stops the transfer and leaves no row, no bytes and no audit entry,
// and files stored before it stay.
TEST_P(ItemCommands, AddFileStoresOnAWorkerAndACancelLeavesNothing) {
  const QString a = root + "/in/a.dat", c = root + "/in/c.dat";
  ASSERT_TRUE(writeTo(a, "aaa"));
  // The second source is 3 MiB (3 << 20 bytes).
  ASSERT_TRUE(writeTo(c, QByteArray(3 << 20, 'c')));
  TStoreProgress progress;
  TItemFileStorage storage = ItemFileStorage(session, [r = root + "/store/"] { return r; });
  storage.Progress = &progress;
  // The real Put is kept so the wrapper can still store the bytes after its checks.
  const auto copy = storage.Put;
  QThread *storedOn = nullptr;
  std::atomic<int> puts{0};
  storage.Put = [&](const QString &Source, const QString &Path, TWork &Work) {
    storedOn = QThread::currentThread();
    // A slow store: the transfer that is cancelled waits until it is no longer
    // wanted, however late the cancel comes.
    if (++puts == progress.CancelAt) {
      progress.Storing = true;
      const QDeadlineTimer guard(60000);
      while (!Work.Stopped() && !guard.hasExpired()) QThread::msleep(5);
    }
    return copy(Source, Path, Work);
  };
  useStorage(storage);
  std::vector<TPreviewJob> jobs;
  commands->OnPreviewJobs = [&](const std::vector<TPreviewJob> &j) { jobs = j; };
  // Counts audit rows about files only.
  const auto audits = [&] { return scalar("SELECT COUNT(*) FROM AuditLog WHERE EntityType = ?", {qint64(aetFile)}); };
  const qint64 auditsBefore = audits();

  dialogs.AddFile = [&](std::vector<TFileInfo> &files) {
    files = {{a, "first", dat}};
    return true;
  };
  ASSERT_TRUE(run(TItemCommand::AddFile, itemNode(p2)));
  // The store ran on a thread other than the test's.
  EXPECT_NE(storedOn, QThread::currentThread());
  // The bytes travel, then take the row's name.
  EXPECT_EQ(progress.Texts, QStringList({"Storing \"first\"...", "Storing \"first\"..."}));
  const qint64 first = scalar("SELECT ID FROM Files WHERE Title = 'first'");
  EXPECT_EQ(readFrom(local(storePath(p2, StoredFileName(first, "first", ".dat")))), "aaa");
  // The row keeps the hash of what landed.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM Files WHERE ID = ? AND Hash = ?", {first, FileMD5Hex(a)}), 1);
  EXPECT_EQ(audits(), auditsBefore + 1);

  // Two files, the second cancelled half-way: the first stays, the second leaves nothing.
  progress.Clear();
  // The second cancellable wait is cancelled, and the second Put call blocks until then.
  progress.CancelAt = 2;
  progress.Storing = false;
  puts = 0;
  dialogs.AddFile = [&](std::vector<TFileInfo> &files) {
    files = {{a, "second", dat}, {c, "third", dat}};
    return true;
  };
  // Files already in P2's store folder, to count what this run adds.
  const QStringList storedBefore = QDir(local(storePath(p2, "x")).chopped(2)).entryList(QDir::Files);
  // The command still reports success because one file was added.
  EXPECT_TRUE(run(TItemCommand::AddFile, itemNode(p2)));
  EXPECT_EQ(progress.Texts,
            QStringList({"Storing \"second\" (1 of 2)...", "Storing \"second\"...", "Storing \"third\" (2 of 2)..."}));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM Files WHERE Title = 'second'"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM Files WHERE Title = 'third'"), 0);
  // One audit row for the first run and one for "second"; the cancelled file adds none.
  EXPECT_EQ(audits(), auditsBefore + 2);
  EXPECT_EQ(QDir(local(storePath(p2, "x")).chopped(2)).entryList(QDir::Files).size(), storedBefore.size() + 1)
      << "nothing of the cancelled file is stored";
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].FileId, scalar("SELECT ID FROM Files WHERE Title = 'second'"));

  // A single file cancelled: nothing happens at all.
  progress.Clear();
  progress.CancelAt = 1;
  progress.Storing = false;
  puts = 0;
  dialogs.AddFile = [&](std::vector<TFileInfo> &files) {
    files = {{c, "fourth", dat}};
    return true;
  };
  // With its only file cancelled the command fails and neither a row nor an audit row is written.
  EXPECT_FALSE(run(TItemCommand::AddFile, itemNode(p2)));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM Files WHERE Title = 'fourth'"), 0);
  EXPECT_EQ(audits(), auditsBefore + 2);
}

// The bytes travel while no unit of work is open: another writer of the
// notebook (another seat, the MCP server) changes the very item meanwhile
// and is not held up, on either backend; the file is added all the same,
// its bytes under the row's name and nowhere else.
TEST_P(ItemCommands, AnotherWriterIsNotHeldUpWhileAFileIsStored) {
  const QString a = root + "/in/a.dat";
  // A source of 1 MiB (1 << 20 bytes).
  ASSERT_TRUE(writeTo(a, QByteArray(1 << 20, 'a')));
  auto other = db->raw();
  // On MariaDB a lock held by the command makes the other connection's update fail after 2 seconds
  // instead of waiting long.
  if (GetParam() == qortest::Backend::MariaDB) other->exec("SET SESSION innodb_lock_wait_timeout = 2");
  TItemFileStorage storage = ItemFileStorage(session, [r = root + "/store/"] { return r; });
  const auto copy = storage.Put;
  QString meanwhile = "not asked";
  // While the bytes are stored, the other connection updates P2 itself; success or the error text
  // is kept for the assertion.
  storage.Put = [&](const QString &Source, const QString &Path, TWork &Work) {
    try {
      other->exec("UPDATE Items SET Description = ? WHERE ID = ?", {QStringLiteral("written meanwhile"), qint64(p2->Id)});
      meanwhile = "written";
    } catch (const std::exception &e) {
      meanwhile = QString::fromUtf8(e.what());
    }
    return copy(Source, Path, Work);
  };
  useStorage(storage);
  dialogs.AddFile = [&](std::vector<TFileInfo> &files) {
    files = {{a, "big", dat}};
    return true;
  };
  ASSERT_TRUE(run(TItemCommand::AddFile, itemNode(p2)));
  // "written" means the update neither blocked nor failed during the store.
  EXPECT_EQ(meanwhile, "written");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM Items WHERE ID = ? AND Description = 'written meanwhile'", {qint64(p2->Id)}), 1);
  const qint64 big = scalar("SELECT ID FROM Files WHERE Title = 'big'");
  ASSERT_GT(big, 0);
  // Hidden entries are listed too, so exactly one stored file, under the row's name, may be in
  // P2's folder.
  EXPECT_EQ(QDir(local(storePath(p2, "x")).chopped(2)).entryList(QDir::Files | QDir::Hidden),
            QStringList{StoredFileName(big, "big", ".dat")});
  EXPECT_EQ(readFrom(local(storePath(p2, StoredFileName(big, "big", ".dat")))), QByteArray(1 << 20, 'a'));
}

// A store that moves slowly: it tells the progress window once it has made
// CancelAfter moves, then waits until it is told to stop.
class TSlowStore : public IFileStore {
 public:
  // Wraps a real store; the progress, move counter and worker flag are shared with the test by
  // reference.
  TSlowStore(std::unique_ptr<IFileStore> Inner, TStoreProgress &Progress, std::atomic<int> &Moves, int CancelAfter,
             std::atomic<bool> &OnWorker)
      : FInner(std::move(Inner)), FProgress(Progress), FMoves(Moves), FCancelAfter(CancelAfter), FOnWorker(OnWorker) {}
  TStoreLayout Layout() const override { return FInner->Layout(); }
  bool RemoveFile(const QString &P) override { return FInner->RemoveFile(P); }
  // Any move made on the application's main thread clears the flag, so it stays true only if every
  // move ran elsewhere.
  bool MoveFile(const QString &From, const QString &To) override {
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) FOnWorker = false;
    const bool moved = FInner->MoveFile(From, To);
    // The move is made first; after the CancelAfter-th move the store signals the progress and
    // waits for its stop check, so that many moves are done when the cancel comes.
    if (++FMoves == FCancelAfter) {
      FProgress.Storing = true;
      const QDeadlineTimer guard(60000);
      while (!(FStop && FStop()) && !guard.hasExpired()) QThread::msleep(5);
    }
    return moved;
  }
  bool CopyFile(const QString &From, const QString &To) override { return FInner->CopyFile(From, To); }
  bool Exists(const QString &P) override { return FInner->Exists(P); }
  std::optional<QStringList> List(const QString &F) override { return FInner->List(F); }
  QString Put(const QString &Source, const QString &Path) override { return FInner->Put(Source, Path); }
  QString Fetch(const QString &Path, const QString &Target) override { return FInner->Fetch(Path, Target); }
  // Kept so the slow move can see the commands' stop request.
  void SetStopCheck(std::function<bool()> Check) override { FStop = std::move(Check); }

 private:
  std::unique_ptr<IFileStore> FInner;
  TStoreProgress &FProgress;
  std::atomic<int> &FMoves;
  int FCancelAfter;
  std::atomic<bool> &FOnWorker;
  std::function<bool()> FStop;
};

// A new title carries the item's stored files to the folder named by it, on
// a worker; a cancel half-way puts back what was moved, and the item keeps
// its title (its other changes are saved, as when a move fails).
TEST_P(ItemCommands, RenamingAnItemCarriesItsStoredFilesOnAWorkerOrPutsThemBack) {
  // Three files of P1 are used: the fixture's curve and two added here.
  std::vector<std::shared_ptr<TFile>> files{curve, dm->Items().AddFile(dat, "second", olga->Id, p1),
                                            dm->Items().AddFile(dat, "third", olga->Id, p1)};
  // The on-disk path of a file under P1's folder for a given title, since the folder name depends
  // on the title.
  const auto in = [&](const QString &Title, const std::shared_ptr<TFile> &F) {
    return local(StoredFilePath(TStoreLayout::Local, lab->FileFolder, ItemFolderName(p1->Id, Title), F->FullName()));
  };
  // Each stored file holds its own title, so a misplaced file shows as the wrong bytes.
  for (const auto &f : files) ASSERT_TRUE(writeTo(in("Anneal", f), f->Title.toUtf8()));
  TStoreProgress progress;
  std::atomic<int> moves{0};
  std::atomic<bool> onWorker{true};
  // Captured by reference in the Stores lambda, so each store made reads the value set at that
  // time; at 0 no move ever waits.
  int cancelAfter = 0;
  TItemFileStorage storage = ItemFileStorage(session, [r = root + "/store/"] { return r; });
  storage.Progress = &progress;
  // The original store factory is captured by value and each store it makes is wrapped in a slow
  // store.
  storage.Stores = [&, stores = storage.Stores] {
    return std::make_unique<TSlowStore>(stores(), progress, moves, cancelAfter, onWorker);
  };
  useStorage(storage);
  // Builds an action-dialog script that sets a title and description and answers OK.
  const auto titled = [](const QString &Title, const QString &Description) {
    return [Title, Description](TDlgMode, TItem &i, const TItemLevels &) {
      i.Title = Title;
      i.Description = Description;
      return true;
    };
  };

  dialogs.Action = titled("Anneal 2", "moved along");
  ASSERT_TRUE(run(TItemCommand::Edit, itemNode(p1)));
  EXPECT_TRUE(onWorker) << "a move made on the GUI thread";
  // One wait, named with the old title, covers moving all three files.
  EXPECT_EQ(progress.Texts, QStringList{"Moving the stored files of \"Anneal\"..."});
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM Items WHERE ID = ? AND Title = 'Anneal 2'", {qint64(p1->Id)}), 1);
  for (const auto &f : files) {
    EXPECT_EQ(readFrom(in("Anneal 2", f)), f->Title.toUtf8());
    EXPECT_FALSE(QFile::exists(in("Anneal", f)));
  }

  // Cancelled after two of the three moves: both go back.
  progress.Clear();
  // The first cancellable wait is cancelled, and the store holds after its second of three moves.
  progress.CancelAt = 1;
  progress.Storing = false;
  moves = 0;
  cancelAfter = 2;
  // The commands are rebuilt over a copy of the same storage, so the new cancelAfter applies.
  useStorage(storage);
  dialogs.Action = titled("Anneal 3", "kept");
  prompter.ExpectError("Item \"Anneal 2\" was not renamed: moving its stored files was cancelled. Its other changes are saved.");
  // The command succeeds although the rename is undone, since the description is still saved.
  ASSERT_TRUE(run(TItemCommand::Edit, itemNode(p1)));
  // A second wait covers moving the two moved files back.
  EXPECT_EQ(progress.Texts, QStringList({"Moving the stored files of \"Anneal 2\"...", "Moving the stored files back..."}));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM Items WHERE ID = ? AND Title = 'Anneal 2' AND Description = 'kept'", {qint64(p1->Id)}),
            1);
  for (const auto &f : files) {
    EXPECT_EQ(readFrom(in("Anneal 2", f)), f->Title.toUtf8());
    EXPECT_FALSE(QFile::exists(in("Anneal 3", f)));
  }
  EXPECT_TRUE(onWorker);
}

TEST_P(ItemCommands, RenamingAFileMovesItsStoredBytesOrNeither) {
  const QString oldPath = local(storePath(p1, curve->FullName()));
  ASSERT_TRUE(writeTo(oldPath, "curve bytes"));
  dialogs.EditFile = [](TFile &f) {
    f.Title = "curve 2";
    f.Description = "renamed";
    return true;
  };
  ASSERT_TRUE(run(TItemCommand::Edit, node(TItemNodeKind::File, curve->Id)));
  // The stored name follows the new title with the same id and extension.
  const QString newPath = local(storePath(p1, StoredFileName(curve->Id, "curve 2", ".dat")));
  EXPECT_EQ(readFrom(newPath), "curve bytes");
  EXPECT_FALSE(QFile::exists(oldPath));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM Files WHERE Title = 'curve 2' AND Description = 'renamed'"), 1);

  // The new name is taken: the title stays, the description is saved, the bytes stay put.
  const QString taken = local(storePath(p1, StoredFileName(curve->Id, "curve 3", ".dat")));
  ASSERT_TRUE(writeTo(taken, "other"));
  dialogs.EditFile = [](TFile &f) {
    f.Title = "curve 3";
    f.Description = "again";
    return true;
  };
  prompter.ExpectError("Failed to rename the stored file.");
  ASSERT_TRUE(run(TItemCommand::Edit, node(TItemNodeKind::File, curve->Id)));
  // The title stays "curve 2" while the new description is saved, and neither file's bytes
  // changed.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM Files WHERE Title = 'curve 2' AND Description = 'again'"), 1);
  EXPECT_EQ(readFrom(newPath), "curve bytes");
  EXPECT_EQ(readFrom(taken), "other");
}

// Nodes are rows: a command reads the entity it changes when it runs, so it
// acts on what its row shows, whether the manager still holds the item as
// another session left it before changing it, or holds none of the folder.
TEST_P(ItemCommands, CommandsOnNodesActOnWhatTheirRowsShow) {
  // P2 is loaded into the manager, then changed behind it with a raised version.
  ASSERT_TRUE(dm->Items().GetItem(p2->Id));
  module->DBConnection()->exec("UPDATE Items SET Description = 'by rita', Version = Version + 1 WHERE ID = ?", {qint64(p2->Id)});
  // The dialog is filled from the row as stored, not from the manager's older copy.
  dialogs.Action = [](TDlgMode, TItem &i, const TItemLevels &) {
    EXPECT_EQ(i.Description, "by rita");
    i.Title = "Polish 2";
    return true;
  };
  ASSERT_TRUE(run(TItemCommand::Edit, itemNode(p2)));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM Items WHERE Title = 'Polish 2' AND Description = 'by rita'"), 1);

  // With nothing cached, editing the file, deleting the note and deleting P1 each still reach
  // their rows.
  dm->Items().EvictCache();
  dialogs.EditFile = [](TFile &f) {
    f.Description = "checked";
    return true;
  };
  ASSERT_TRUE(run(TItemCommand::Edit, node(TItemNodeKind::File, curve->Id)));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM Files WHERE ID = ? AND Description = 'checked'", {qint64(curve->Id)}), 1);
  dm->Items().EvictCache();
  prompter.ExpectAsk("Delete \"Oven log\"?", IPrompter::Yes);
  EXPECT_TRUE(run(TItemCommand::Delete, node(TItemNodeKind::Entry, ovenLog->Id)));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM LabEntries WHERE ID = ?", {qint64(ovenLog->Id)}), 0);
  dm->Items().EvictCache();
  prompter.ExpectAsk("Move item \"Anneal\" to the recycle bin?", IPrompter::Yes);
  EXPECT_TRUE(run(TItemCommand::Delete, itemNode(p1)));
  EXPECT_EQ(scalar("SELECT IsDeleted FROM Items WHERE ID = ?", {qint64(p1->Id)}), 1);
}

TEST_P(ItemCommands, DeletingAFileRemovesRowAndStoredBytesTogether) {
  const QString stored = local(storePath(p1, curve->FullName()));
  // A preview image stored for the file, which must go with it.
  const QString preview = local(StoredPreviewPath(TStoreLayout::Local, p1->Id, curve->Id));
  ASSERT_TRUE(writeTo(stored, "curve bytes"));
  ASSERT_TRUE(writeTo(preview, "png"));
  prompter.ExpectAsk("Delete file \"curve\"?", IPrompter::No);
  EXPECT_FALSE(run(TItemCommand::Delete, node(TItemNodeKind::File, curve->Id)));
  EXPECT_TRUE(QFile::exists(stored));
  prompter.ExpectAsk("Delete file \"curve\"?", IPrompter::Yes);
  EXPECT_TRUE(run(TItemCommand::Delete, node(TItemNodeKind::File, curve->Id)));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM Files WHERE ID = ?", {qint64(curve->Id)}), 0);
  EXPECT_FALSE(QFile::exists(stored));
  // No leftover under the ".deleting" name either.
  EXPECT_FALSE(QFile::exists(stored + ".deleting"));
  EXPECT_FALSE(QFile::exists(preview));
  // After the delete the vm points at the file's item, P1.
  EXPECT_EQ(vm->LastItemId(), p1->Id);
}

TEST_P(ItemCommands, AFileRowThatCannotGoKeepsItsStoredBytes) {
  // Another session signs the item after this tree was loaded: the rule
  // still allows the command, the model refuses, the bytes come back.
  const QString stored = local(storePath(p1, curve->FullName()));
  ASSERT_TRUE(writeTo(stored, "curve bytes"));
  // The node is taken while the tree still shows P1 unsigned.
  const QModelIndex file = node(TItemNodeKind::File, curve->Id);
  ASSERT_TRUE(dm->Signatures().SignItem(p1, olga, "pw-olga", "Approved", "", qortest::UnstoredDigests(*p1)));
  dm->Manager().Flush();
  const QString before = dump();
  prompter.ExpectAsk("Delete file \"curve\"?", IPrompter::Yes);
  prompter.ExpectWarn("was not deleted");
  // The result is not checked; the queued prompts and the unchanged dump carry the test.
  commands->Run(TItemCommand::Delete, file);
  EXPECT_EQ(readFrom(stored), "curve bytes");
  // The bytes stay under their own name, with no ".deleting" leftover.
  EXPECT_FALSE(QFile::exists(stored + ".deleting"));
  EXPECT_EQ(dump(), before);
}

// Signed by another session after this tree was read: the rule still lets
// each command through, the notebook refuses it, and the user is told that
// the item is signed, not that someone else changed it.
TEST_P(ItemCommands, ACommandOnAnItemSignedMeanwhileSaysItIsSigned) {
  const QString source = root + "/source.dat";
  ASSERT_TRUE(writeTo(source, "new bytes"));
  dialogs.Action = [](TDlgMode, TItem &i, const TItemLevels &) {
    i.Title = "Anneal 2";
    return true;
  };
  dialogs.Note = [](TProtocol &n) {
    n.Title = "Cooling";
    return true;
  };
  dialogs.EditFile = [](TFile &f) {
    f.Description = "checked";
    return true;
  };
  const auto length = dm->ValueTypes().AddType("L", "Length", "mm", 0);
  dialogs.Value = [&](TDlgMode, TValue &v) {
    v.ValueType = length;
    v.Value = 2;
    return true;
  };
  dialogs.AddFile = [&](std::vector<TFileInfo> &f) {
    f = {{source, "added", dat}};
    return true;
  };
  // Answers the template choice with id 0.
  dialogs.Template = [](qint32 &id) {
    id = 0;
    return true;
  };
  struct Case {
    const char *what;
    TItemCommand command;
    TItemNodeKind kind;
    qint32 id;
    const char *asked;  // the confirmation answered Yes, if any
    // The exact warning expected for this case.
    QString told;
  };
  const QString frozen = QStringLiteral(" is signed and cannot be modified.");
  const Case cases[] = {
      {"edit item", TItemCommand::Edit, TItemNodeKind::Item, p1->Id, nullptr, "Item \"Anneal\" was not saved: it" + frozen},
      {"edit note", TItemCommand::Edit, TItemNodeKind::Entry, ovenLog->Id, nullptr,
       "\"Oven log\" was not saved: its item" + frozen},
      {"edit file", TItemCommand::Edit, TItemNodeKind::File, curve->Id, nullptr, "File \"curve\" was not saved: its item" + frozen},
      {"delete note", TItemCommand::Delete, TItemNodeKind::Entry, ovenLog->Id, "Delete \"Oven log\"?",
       "\"Oven log\" was not deleted: its item" + frozen},
      {"delete file", TItemCommand::Delete, TItemNodeKind::File, curve->Id, "Delete file \"curve\"?",
       "File \"curve\" was not deleted: its item" + frozen},
      {"add note", TItemCommand::AddNote, TItemNodeKind::Item, p1->Id, nullptr, "The note was not added: the item" + frozen},
      {"add protocol", TItemCommand::AddProtocol, TItemNodeKind::Item, p1->Id, nullptr,
       "The protocol was not added: the item" + frozen},
      {"add value", TItemCommand::AddValue, TItemNodeKind::Item, p1->Id, nullptr, "The value was not added: the item" + frozen},
      {"add file", TItemCommand::AddFile, TItemNodeKind::Item, p1->Id, nullptr, "File \"added\" was not added: the item" + frozen},
      {"delete item", TItemCommand::Delete, TItemNodeKind::Item, p1->Id, "Move item \"Anneal\" to the recycle bin?",
       "Cannot delete item \"Anneal\" because it is signed."},
  };
  // The nodes as read before the signature; the tree is not read again.
  tree->RebuildTree();
  // The nodes are found in the tree as built once, before the signature, and are not looked up
  // again.
  std::vector<QModelIndex> at;
  for (const Case &c : cases) at.push_back(nodeAsBuilt(c.kind, c.id));
  // The signature is written through the manager and flushed, but the vm is not reloaded.
  ASSERT_TRUE(dm->Signatures().SignItem(p1, olga, "pw-olga", "Approved", "", qortest::UnstoredDigests(*p1)));
  dm->Manager().Flush();
  const QString before = dump();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case &c = cases[i];
    SCOPED_TRACE(c.what);
    // The vm must still see P1 unsigned; otherwise the rule, not the notebook, would refuse the
    // command.
    ASSERT_FALSE(vm->IsItemSigned(p1->Id)) << "the tree read the signature";
    if (c.asked) prompter.ExpectAsk(c.asked, IPrompter::Yes);
    prompter.ExpectWarn(c.told);
    commands->Run(c.command, at[i]);
    // Checked after each case, so a left-over or missing prompt fails in the case that caused it.
    prompter.VerifyDone();
    // The last prompt is exactly the signed message.
    EXPECT_EQ(prompter.Seen().last(), c.told);
    EXPECT_EQ(dump(), before);
  }
}

TEST_P(ItemCommands, DuplicateNeedsWriteAccessToTheTarget) {
  auto other = dm->Projects().AddProject("Other", "", olga);
  // A project created by another user, into which this user cannot add items.
  auto ritas = dm->Projects().AddProject("Rita's", "", rita);
  dm->Manager().Flush();
  dialogs.Picker = [&](TDuplicateTarget &t) {
    t.ProjectId = ritas->Id;
    t.FolderId = 0;
    return true;
  };
  const QString before = dump();
  // Refused with a warning and nothing written.
  prompter.ExpectWarn("cannot add items");
  EXPECT_FALSE(run(TItemCommand::Duplicate, itemNode(p1)));
  EXPECT_EQ(dump(), before);

  // Into another project: written there, the shown tree is not reloaded.
  dialogs.Picker = [&](TDuplicateTarget &t) {
    t.ProjectId = other->Id;
    t.FolderId = 0;
    t.LinkToOriginal = true;
    return true;
  };
  // The copy of the signed P3 is written into the other project as "Signed runB", yet the command
  // returns false.
  EXPECT_FALSE(run(TItemCommand::Duplicate, itemNode(p3)));  // signed items may be copied
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM Items WHERE Title = 'Signed runB' AND ProjectID = ?", {qint64(other->Id)}), 1);

  // Into the shown folder: selected and reloaded.
  dialogs.Picker = [](TDuplicateTarget &) { return true; };
  EXPECT_TRUE(run(TItemCommand::Duplicate, itemNode(s1)));
  EXPECT_EQ(vm->LastItemId(), scalar("SELECT ID FROM Items WHERE Title = 'Sample B'"));
}

// Runs every ItemCommands test on both database backends.
QOR_BOTH_BACKENDS(ItemCommands);

// The same commands on the WebDAV store.
class ItemCommandsWebDAV : public ItemCommands {};

TEST_P(ItemCommandsWebDAV, FilesAreUploadedRenamedAndDeletedOnTheServer) {
  // Without a WebDAV service configured the test does not run.
  QOR_REQUIRE_WEBDAV(service);
  const auto q = [](const std::string &s) { return QString::fromStdString(s); };
  // A folder name made unique per run with the current milliseconds, so runs do not meet each
  // other's files.
  const QString folder = QString("items%1").arg(QDateTime::currentMSecsSinceEpoch());
  // Makes the server collections on the path to the test folder before the store is opened on it.
  TWebDAVClient(q(service.url), q(service.user), q(service.password)).EnsureCollections(folder + "/x");
  session.OpenRemoteStore(q(service.url) + folder + "/", q(service.user), q(service.password), QString());
  // Files are cached locally under root/cache/ while stored on the server.
  useStorage(ItemFileStorage(session, [r = root + "/cache/"] { return r; }));
  TWebDAVClient &dav = *session.WebDAV();
  // The server path of a file in P2's folder in the WebDAV layout.
  const auto remote = [&](const QString &name) {
    return StoredFilePath(TStoreLayout::WebDAV, lab->FileFolder, p2->FolderName(), name);
  };

  const QString a = root + "/in/a.dat";
  ASSERT_TRUE(writeTo(a, "aaa"));
  dialogs.AddFile = [&](std::vector<TFileInfo> &files) {
    files = {{a, "scan", dat}};
    return true;
  };
  ASSERT_TRUE(run(TItemCommand::AddFile, itemNode(p2)));
  const qint32 id = qint32(scalar("SELECT ID FROM Files WHERE Title = 'scan'"));
  const QString first = remote(StoredFileName(id, "scan", ".dat"));
  EXPECT_TRUE(dav.Exists(first));

  dialogs.EditFile = [](TFile &f) {
    f.Title = "scan 2";
    return true;
  };
  ASSERT_TRUE(run(TItemCommand::Edit, node(TItemNodeKind::File, id)));
  const QString second = remote(StoredFileName(id, "scan 2", ".dat"));
  EXPECT_FALSE(dav.Exists(first));
  EXPECT_TRUE(dav.Exists(second));

  // A rename onto a taken name is reported with the server's wording; the row keeps the old title.
  const QString third = remote(StoredFileName(id, "scan 3", ".dat"));
  // A file already at the "scan 3" name on the server makes the rename fail.
  dav.EnsureCollections(third);
  ASSERT_TRUE(dav.UploadFile(a, third));
  dialogs.EditFile = [](TFile &f) {
    f.Title = "scan 3";
    return true;
  };
  prompter.ExpectError("Failed to rename file on server.");
  ASSERT_TRUE(run(TItemCommand::Edit, node(TItemNodeKind::File, id)));
  // The row keeps "scan 2" and the server copy stays under that name.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM Files WHERE Title = 'scan 2'"), 1);
  EXPECT_TRUE(dav.Exists(second));

  prompter.ExpectAsk("Delete file \"scan 2\"?", IPrompter::Yes);
  ASSERT_TRUE(run(TItemCommand::Delete, node(TItemNodeKind::File, id)));
  EXPECT_FALSE(dav.Exists(second));
  // The server keeps neither the file nor a ".deleting" copy of it.
  EXPECT_FALSE(dav.Exists(second + ".deleting"));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM Files WHERE ID = ?", {qint64(id)}), 0);
}

// The WebDAV tests run on the MariaDB backend only.
INSTANTIATE_TEST_SUITE_P(Backends, ItemCommandsWebDAV, ::testing::Values(qortest::Backend::MariaDB), qortest::backendName);
