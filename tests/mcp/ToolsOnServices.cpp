/*
 * Sets up metadata and write tool tests against a live MariaDB database and WebDAV store, plus the
 * helpers that watch what the tools did. SetUp takes a server-side named lock so that parallel
 * test processes take turns on one shared database. It then empties every table, builds the small
 * notebook and grows it with Grow, and uploads bytes for three stored files into a per-test store
 * folder. Last, it builds a registry whose context acts as the power user. The helpers read
 * effects through a fresh database session and the store's folder on disk, never through the
 * tools' own object manager. TearDown releases everything in reverse order of dependence.
 */
#include "ToolsOnServices.h"

#include <QDir>
#include <QTemporaryFile>
#include <algorithm>

#include <unistd.h>

namespace qormcp::testing {

namespace {

// Every date the fixture writes falls in 2024, at noon unless an hour is given, so rows and audit
// order come out the same on every run.
TDateTime At(int month, int day, int hour = 12) { return TDateTime::FromParts(2024, month, day, hour); }

// Only the project is taken from `like`. The level follows from the parent: a nonzero parent gives
// an Action, 0 gives a Proc. The type is always Testing, and nothing is saved here.
std::shared_ptr<TItem> NewItem(const TItem &like, qint32 folder, qint32 parent, const QString &title) {
  auto i = std::make_shared<TItem>();
  i->ProjectID = like.ProjectID;
  i->FolderID = folder;
  i->Parent = parent;
  i->Level = parent ? TItemLevel::Action : TItemLevel::Proc;
  i->Type_ = TItemType::Testing;
  i->Title = title;
  i->CreatedDate = At(4, 1);
  return i;
}

// The file's Item is the manager's own instance, found by id, and the file joins the item's Files
// collection. Flush writes it at once, so the returned file already has its Id. No bytes are
// stored here; SetUp uploads them afterwards.
std::shared_ptr<TFile> AddFile(TObjectManager &m, TItem &item, const std::shared_ptr<TFileType> &type, const QString &title) {
  auto f = std::make_shared<TFile>();
  f->FileType = type;
  f->Title = title;
  f->Hash = "0";
  f->CreatedDate = At(4, 2);
  f->Item = m.Find<TItem>(item.Id);
  item.Files.Add(f);
  m.Flush();
  return f;
}

// The flush assigns the folder's Id before the caller reads it. A parent of 0 makes it a top-level
// folder.
std::shared_ptr<TFolder> AddFolder(TObjectManager &m, TProject &p, const QString &title, qint32 parent) {
  auto f = std::make_shared<TFolder>();
  f->Title = title;
  f->ParentFolderID = parent;
  f->CreatedDate = At(4, 1);
  p.Folders.Add(f);
  m.Flush();
  return f;
}

// What the metadata tools read and the write tools move, on top of the small notebook.
TMoreNotebook Grow(TObjectManager &m, const TSmallNotebook &n) {
  // Collects the ids of what is added, for the tests to refer to.
  TMoreNotebook r;
  auto alloys = m.Find<TProject>(n.ProjectId);
  auto shared = m.Find<TProject>(n.SharedProjectId);
  auto proc = m.Find<TItem>(n.ProcId);
  auto alice = m.Find<TUser>(n.PowerUserId);
  for (auto p : {alloys, shared}) {
    // The project's store folder name is built from its id, zero-padded to five digits, and its
    // title, e.g. id 1 and "Alloys" give "[00001]Alloys". StoredPathOf builds stored paths from
    // this, so it has to be flushed before any file is stored.
    p->FileFolder = QStringLiteral("[%1]%2").arg(p->Id, 5, 10, QLatin1Char('0')).arg(p->Title);
  }
  m.Flush();
  r.SharedFolderId = AddFolder(m, *shared, "Inbox", 0)->Id;
  auto signedFolder = AddFolder(m, *alloys, "Certified", 0);
  r.SignedFolderId = signedFolder->Id;

  // Two file types, so that uploads and renames can change a stored object's extension.
  auto dat = std::make_shared<TFileType>();
  dat->Ext = ".dat";
  dat->Description = "Raw data";
  dat->CreatedDate = At(1, 1);
  m.Save(dat);
  auto txt = std::make_shared<TFileType>();
  txt->Ext = ".txt";
  txt->Description = "Text";
  txt->CreatedDate = At(1, 1);
  m.Save(txt);
  r.DatTypeId = dat->Id;
  r.TxtTypeId = txt->Id;

  // The procedure gets a second child and a grandchild (under its first child).
  auto polish = NewItem(*proc, n.FolderId, n.ProcId, "Polish A");
  m.Save(polish);
  // Its parent is the procedure's first child, which makes it a grandchild of the procedure.
  auto map = NewItem(*proc, n.FolderId, n.ActionId, "Hardness map");
  m.Save(map);
  // Parent 0 makes it a separate procedure, sitting in the sub-folder.
  auto meltB = NewItem(*proc, n.SubFolderId, 0, "Melt B");
  m.Save(meltB);
  // The certified run and its scan are the only items in the signed folder. The signature placed
  // on the scan below is what makes moves of the folder or of the run be refused.
  auto parent = NewItem(*proc, r.SignedFolderId, 0, "Certified run");
  m.Save(parent);
  auto child = NewItem(*proc, r.SignedFolderId, parent->Id, "Certified scan");
  m.Save(child);
  r.PolishId = polish->Id;
  r.MapId = map->Id;
  r.MeltBId = meltB->Id;
  r.SignedParentId = parent->Id;
  r.SignedChildId = child->Id;
  // Files are added only after their items are saved, because AddFile finds the item by its Id.
  r.ProcFileId = AddFile(m, *proc, dat, "Run 0")->Id;
  r.MapFileId = AddFile(m, *map, txt, "Map")->Id;
  r.MeltBFileId = AddFile(m, *meltB, dat, "Melt B raw")->Id;

  // The signature belongs to the child only; its parent carries none.
  auto signature = std::make_shared<TSignature>();
  signature->ItemId = child->Id;
  signature->UserId = alice->Id;
  signature->UserName = "alice";
  signature->SignedDate = At(4, 3);
  signature->Meaning = "Approved";
  signature->Comment = "ok";
  signature->ContentHash = QString(64, QLatin1Char('a'));
  m.Save(signature);

  // A project that has no folders and no items.
  auto empty = std::make_shared<TProject>();
  empty->Title = "Empty";
  empty->CreatedDate = At(1, 1);
  empty->Owner = alice;
  m.Save(empty);
  r.EmptyProjectId = empty->Id;

  // Tags, links, comments.
  const auto film = m.Query<TItem>().Where(qor::orm::Eq("Title", QStringLiteral("Film B"))).UniqueResult();
  r.FilmId = film->Id;
  auto tag = [&](const char *name, const char *color) {
    auto t = std::make_shared<TTag>();
    t->Name = name;
    t->Color = color;
    t->CreatedBy = alice->Id;
    t->CreatedDate = At(1, 1);
    m.Save(t);
    return t->Id;
  };
  r.TagAId = tag("alloy", "#ff0000");
  r.TagBId = tag("unused", "");
  // The "alloy" tag goes on three items, the deleted one among them. The "unused" tag goes on
  // none.
  for (qint32 item : {n.ProcId, n.ActionId, n.DeletedId}) {
    auto it = std::make_shared<TItemTag>();
    it->ItemId = item;
    it->TagId = r.TagAId;
    it->CreatedDate = At(1, 1);
    m.Save(it);
  }
  auto link = [&](qint32 from, qint32 to, const char *label) {
    auto l = std::make_shared<TItemLink>();
    l->SourceItemId = from;
    l->TargetItemId = to;
    l->Label_ = label;
    l->Notes = "n";
    l->CreatedBy = alice->Id;
    l->CreatedDate = At(2, 1);
    m.Save(l);
  };
  link(n.ProcId, film->Id, "compare");
  link(n.ActionId, n.ProcId, "part of");
  link(n.ProcId, 99999, "gone");
  auto comment = std::make_shared<TComment>();
  comment->ItemId = n.ProcId;
  comment->UserId = alice->Id;
  comment->UserName = "alice";
  comment->Text = "Looks fine";
  comment->CreatedDate = At(2, 2);
  m.Save(comment);

  // Protocols: one with a status change, one without, and a note.
  auto protocol = [&](const char *title, std::optional<TProtocolType> type) {
    auto p = std::make_shared<TProtocol>();
    p->Title = title;
    p->ProtocolType = type;
    p->ValidationStatus = vsInReview;
    p->FormData = "{}";
    p->CreatedDate = At(2, 3);
    proc->Entries.Add(p);
    m.Flush();
    return p->Id;
  };
  r.ProtocolId = protocol("Anneal", ptExperiment);
  r.BareProtocolId = protocol("Untyped", std::nullopt);
  protocol("A note", ptNote);
  // Only "Anneal" gets a status change, from Draft to InReview.
  auto change = std::make_shared<TProtocolStatusChange>();
  change->ProtocolId = r.ProtocolId;
  change->OldStatus = vsDraft;
  change->NewStatus = vsInReview;
  change->ChangedBy = alice->Id;
  change->ChangedDate = At(2, 4);
  change->Comment = "ready";
  m.Save(change);

  // Equipment, action types and an audit rule.
  auto et = std::make_shared<TEquipmentType>();
  et->Type_ = "Furnace";
  et->CreatedDate = At(1, 1);
  m.Save(et);
  // Both pieces of equipment share one type. "Press" has empty booking and info URLs.
  auto equipment = [&](const char *model, const char *booking, const char *info) {
    auto e = std::make_shared<TEquipment>();
    e->Model = model;
    e->Manufacturer = "Acme";
    e->Location = "Lab 1";
    e->BookingUrl = booking;
    e->InfoUrl = info;
    e->EquipmentType = et;
    e->CreatedDate = At(1, 1);
    m.Save(e);
    return e;
  };
  auto oven = equipment("Oven 3", "http://book", "http://info");
  r.BareEquipmentId = equipment("Press", "", "")->Id;
  r.EquipmentTypeId = et->Id;
  r.EquipmentId = oven->Id;
  // "Heat" names both an equipment type and a piece of equipment; "Mix" names neither.
  auto at = std::make_shared<TActionType>();
  at->Kind = TActionKind::Measurement;
  at->ItemType = TItemType::Testing;
  at->Title = "Heat";
  at->EquipmentType = et;
  at->Equipment = oven;
  at->CreatedDate = At(1, 1);
  m.Save(at);
  auto at2 = std::make_shared<TActionType>();
  at2->Kind = TActionKind::Synthesys;
  at2->ItemType = TItemType::Synthesis;
  at2->Title = "Mix";
  at2->CreatedDate = At(1, 1);
  m.Save(at2);
  r.ActionTypeId = at->Id;
  // The rule asks a .dat file and a Hardness value of "Heat" on the oven. Its file and value
  // requirements join its collections before a single Save, and the final Flush writes it all.
  auto rule = std::make_shared<TAuditRule>();
  rule->Title = "Heat needs data";
  rule->ActionType = at;
  rule->Equipment = oven;
  rule->Severity = asWarning;
  rule->IsActive = true;
  auto rf = std::make_shared<TAuditRuleFile>();
  rf->FileType = dat;
  rule->RequiredFiles.Add(rf);
  auto rv = std::make_shared<TAuditRuleValue>();
  rv->ValueType = m.Find<TValueType>(n.HardnessTypeId);
  rule->RequiredValues.Add(rv);
  m.Save(rule);
  m.Flush();

  // Audit rows: twenty item updates a day apart, and one about each project.
  auto audit = [&](TAuditEntityType type, qint32 id, TAuditOperation op, TDateTime when, const QString &text) {
    auto a = std::make_shared<TAuditLog>();
    a->EntityType = type;
    a->EntityId = id;
    a->Operation = op;
    a->UserId = alice->Id;
    a->Timestamp = when;
    a->Description = text;
    m.Save(a);
  };
  // Twenty updates dated May 1 to 20, plus one item create, two project rows and one folder row:
  // 24 rows in all.
  for (int d = 1; d <= 20; ++d) audit(aetItem, n.ProcId, aoUpdate, At(5, d), QStringLiteral("update %1").arg(d));
  audit(aetItem, n.ProcId, aoCreate, At(1, 10), "created");
  audit(aetProject, n.ProjectId, aoCreate, At(1, 9), "project");
  audit(aetProject, r.EmptyProjectId, aoUpdate, At(1, 9), "empty project");
  audit(aetFolder, n.FolderId, aoUpdate, At(6, 1), "folder");
  return r;
}

}  // namespace

void ToolsOnServices::SetUp() {
  // The macros declare `db` and `dav`, the service settings; `db` is not used any further here.
  QOR_REQUIRE_MARIADB(db);
  QOR_REQUIRE_WEBDAV(dav);
  (void)db;
  FServer = MariaDbFromEnvironment();
  // One database kept across runs, since making its schema is slow; tests
  // take turns on it (CTest runs them in parallel processes) and each starts
  // from empty tables and its own store folder.
  {
    // This connection names no database, so it works even before the database exists. GET_LOCK
    // waits up to 600 seconds and answers 1 only once the lock is held; a timeout or an error
    // fails SetUp. The lock belongs to this session, so it lasts until FLock is released.
    FLock = std::make_shared<qor::db::MariaDbConnection>(Params(FServer, QString()));
    auto st = FLock->prepare("SELECT GET_LOCK(?, 600)");
    st->bind(1, FDatabase);
    st->execute();
    ASSERT_TRUE(st->next() && qor::db::toInt(st->value(0, qor::db::ValueType::Integer)) == 1);
  }
  CreateDatabase(FServer, FDatabase, false);
  // Each test gets its own uniquely named store folder.
  FName = QString::fromStdString(qortest::uniqueDatabaseName("qor_mcp_store"));
  {
    // The notebook is written through a separate Desktop module. The McpServer module created
    // later therefore starts with none of these objects in its cache.
    TConnectionModule writer(qor::orm::ClassSet::Desktop);
    writer.ConnectMySQL(Settings(FServer, FDatabase));
    auto c = writer.DBConnection();
    // A test may leave behind triggers that refuse updates, and this database is kept across runs;
    // they are dropped so that later writes to Files and Items go through.
    for (const char *t : {"Files", "Items"}) c->exec(QStringLiteral("DROP TRIGGER IF EXISTS qor_refuse_%1").arg(t));
    // With foreign-key checks off, the tables can be emptied in any order; the checks are turned
    // back on right after.
    c->exec("SET FOREIGN_KEY_CHECKS = 0");
    for (const auto *t : qor::orm::Schema::get().tables()) c->exec("DELETE FROM " + c->quote(t->name));
    c->exec("SET FOREIGN_KEY_CHECKS = 1");
    // Grow needs the ids of the small notebook, so it has to come second.
    N = BuildSmallNotebook(*writer.GetManager());
    M = Grow(*writer.GetManager(), N);
  }
  // A private store folder per test.
  const QString folder = FName;
  TWebDAVClient root(QString::fromStdString(dav.url), QString::fromStdString(dav.user), QString::fromStdString(dav.password));
  // As in Store, the path given lies inside the folder, so this creates the folder itself.
  root.EnsureCollections(folder + "/x");
  // The service's backing directory on local disk; tests read stored objects directly from there.
  FDavRoot = QString::fromStdString(dav.root) + "/" + folder;
  // This client is rooted at the test's folder, so every path a tool computes lands inside it.
  FDav = std::make_unique<TWebDAVClient>(QString::fromStdString(dav.url) + folder + "/", QString::fromStdString(dav.user),
                                         QString::fromStdString(dav.password));

  FModule = std::make_unique<TConnectionModule>(qor::orm::ClassSet::McpServer);
  FModule->ConnectMySQL(Settings(FServer, FDatabase));
  FManager = FModule->GetManager();
  FData = std::make_unique<TManagerToolData>(*FManager);
  // Each stored file gets the bytes "bytes of <id>" at the path the tools compute, so later moves
  // and renames have an object to act on.
  for (qint32 id : {M.ProcFileId, M.MapFileId, M.MeltBFileId})
    Store(StoredPathOf(id), QByteArray("bytes of ") + QByteArray::number(id));
  TToolContext ctx;
  ctx.Manager = FManager.get();
  ctx.Data = FData.get();
  // One data object serves both as the data source and as the access gates.
  ctx.Gates = FData.get();
  ctx.DAV = FDav.get();
  ctx.UserId = N.PowerUserId;
  // The client shares the temporary folder, where the tests' local files are.
  ctx.ClientRoots = std::vector<std::string>{QDir::tempPath().toStdString()};
  // The manager is cleared after every tool call, so the next call and the test's own Find calls
  // load from the database, not from the cache.
  ctx.AfterCall = [m = FManager.get()] { m->Clear(); };
  FRegistry = std::make_unique<TToolRegistry>(std::move(ctx));
  RegisterMetadataTools(*FRegistry);
  RegisterWriteTools(*FRegistry);
}

void ToolsOnServices::TearDown() {
  // The registry holds pointers to the data, the manager and the store client, so it goes first.
  FRegistry.reset();
  FData.reset();
  FManager.reset();
  FModule.reset();
  FLock.reset();  // ends the session, which frees the lock
  // The store folder is deleted only when the service is configured and SetUp got as far as
  // creating FDav.
  if (const auto dav = qortest::webDav(); dav && FDav) {
    TWebDAVClient root(QString::fromStdString(dav->url), QString::fromStdString(dav->user),
                       QString::fromStdString(dav->password));
    root.DeleteResource(FName);
  }
}

// A success gives "". A failure gives the message of any std::exception the tool threw.
std::string ToolsOnServices::ErrorOf(const std::string &tool, const Json &args) {
  try {
    Call(tool, args);
    return "";
  } catch (const std::exception &e) {
    return e.what();
  }
}

// A fresh session sees only committed rows. ORDER BY 1 sorts by the first column so that the text
// stays stable. Stored objects are listed by relative path and byte size, sorted, so a change that
// keeps a file's size does not show.
std::string ToolsOnServices::State() {
  auto c = OtherSession();
  std::string out;
  for (const char *table : {"Projects", "Folders", "Items", "Files", "DataValues", "AuditLog", "Users", "Favorites"}) {
    auto st = c->prepare("SELECT * FROM " + c->quote(table) + " ORDER BY 1");
    st->execute();
    out += std::string(table) + ":\n";
    while (st->next()) {
      for (int i = 0; i < st->columnCount(); ++i)
        out += qor::db::describe(st->value(i, qor::db::ValueType::Text)).toStdString() + "|";
      out += "\n";
    }
  }
  QStringList stored;
  QDirIterator it(FDavRoot, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    stored << path.mid(FDavRoot.size()) + " " + QString::number(QFileInfo(path).size());
  }
  stored.sort();
  out += "stored:\n" + stored.join("\n").toStdString();
  return out;
}

// The state is captured before the call and compared after it; the message has to match exactly.
void ToolsOnServices::ExpectRefused(const std::string &tool, const Json &args, const std::string &message) {
  SCOPED_TRACE(tool + " " + args.dump());
  const std::string before = State();
  EXPECT_EQ(ErrorOf(tool, args), message);
  EXPECT_EQ(State(), before);
}

// The path is built from the project's store folder, the item's folder name and the file's full
// name, as currently in the database, so after a move it gives the new place. Clearing afterwards
// keeps these lookups out of the cache that tools and checks rely on.
QString ToolsOnServices::StoredPathOf(qint32 fileId) {
  TObjectManager &m = *FManager;
  auto f = m.Find<TFile>(fileId);
  auto item = f->Item.Get();
  auto p = m.Find<TProject>(item->ProjectID);
  const QString path = FilePathDAV(p->FileFolder, item->FolderName(), f->FullName());
  m.Clear();
  return path;
}

// A missing file reads as empty bytes, just like an empty one; use Stored to tell the two apart.
QByteArray ToolsOnServices::StoredBytes(const QString &path) const {
  QFile f(FDavRoot + "/" + path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The bytes are flushed before the upload so the upload reads all of them. The parent collections
// are created first. A failed ASSERT here ends only Store, not the calling test.
void ToolsOnServices::Store(const QString &path, const QByteArray &bytes) {
  QTemporaryFile local;
  ASSERT_TRUE(local.open());
  local.write(bytes);
  local.flush();
  FDav->EnsureCollections(path);
  ASSERT_TRUE(FDav->UploadFile(local.fileName(), path));
}

// Counted through a separate session, so only committed audit rows count.
std::int64_t ToolsOnServices::AuditRows() {
  auto c = OtherSession();
  auto st = c->prepare("SELECT COUNT(*) FROM " + c->quote("AuditLog"));
  st->execute();
  st->next();
  return qor::db::toInt(st->value(0, qor::db::ValueType::Integer));
}

// The newest row is the one with the highest Id, not the latest Timestamp.
std::pair<std::string, qint32> ToolsOnServices::LastAudit() {
  auto c = OtherSession();
  auto st = c->prepare("SELECT " + c->quote("Description") + ", " + c->quote("UserId") + " FROM " + c->quote("AuditLog") +
                       " ORDER BY " + c->quote("Id") + " DESC LIMIT 1");
  st->execute();
  st->next();
  return {qor::db::toText(st->value(0, qor::db::ValueType::Text)).toStdString(),
          qint32(qor::db::toInt(st->value(1, qor::db::ValueType::Integer)))};
}

// A new connection to the test database on every call, so its reads are independent of the tools'
// session and its open transactions.
std::shared_ptr<qor::db::MariaDbConnection> ToolsOnServices::OtherSession() {
  return std::make_shared<qor::db::MariaDbConnection>(Params(FServer, FDatabase));
}

}  // namespace qormcp::testing
