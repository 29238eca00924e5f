/*
 * Builds a shared test database for the project-tree tests on either backend. SetUp goes through
 * the data model to create users, projects, folders, permissions, items, stored files and
 * favourites, calling Flush between steps so that later rows can use ids that are already saved.
 * The helpers give a test a filled view model for a user, raw SQL scalars, a dump of the tables
 * and checks on the local file store. TreeLines and FindTitle read any tree model, and
 * ModelChecked runs QAbstractItemModelTester for one scope, with a temporary Qt message handler
 * turning its warnings into test failures.
 */
#include "TreeFixture.h"

#include "projecttree/unit_ProjectTreeSession.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>

#include "Bcrypt.h"
#include "models/unit_FavoritesModel.h"
#include "models/unit_ItemModel.h"
#include "models/unit_ProjectPermissionModel.h"
#include "models/unit_ProjectsModel.h"
#include "models/unit_UserHistoryModel.h"
#include "models/unit_UserModel.h"
#include "orm/ObjectManager.h"

using namespace qor;

namespace treetest {

void TreeFixture::SetUp() {
  BothBackends::SetUp();
  // When BothBackends::SetUp leaves no database, nothing else is built and every member stays
  // null.
  if (!db) return;
  // A low bcrypt cost keeps hashing the seven passwords quick; TearDown sets the override back to
  // 0.
  TBCrypt::CostOverride = 4;
  module = db->connect();
  dm = std::make_unique<TDataModel>(*module);
  storeRoot = QString::fromStdString(db->dir().path().string()) + "/store";
  QDir().mkpath(storeRoot);
  store = std::make_unique<TLocalFileStore>(storeRoot);

  ada = addUser("ada", "Ada", "Admin", dbAdmin);
  sam = addUser("sam", "Sam", "Super", dbSuper);
  olga = addUser("olga", "Olga", "Owner", dbUser);
  bob = addUser("bob", "Bob", "Builder", dbUser);
  rita = addUser("rita", "Rita", "Reader", dbUser);
  gus = addUser("gus", "Gus", "Guest", dbGuest);
  zed = addUser("zed", "Zed", "Gone", dbUser);
  // The archive flag is set on the user after it is saved, and the Flush below writes it.
  zed->IsArchived = true;
  dm->Manager().Flush();

  TProjectsModel &p = dm->Projects();
  alloy = p.AddProject("Alloy", "Heat treatment", olga);
  casting = p.AddProject("Casting", "", olga);
  old = p.AddProject("Old", "", olga);
  // Old is archived and flushed before bob's projects are added.
  old->IsArchived = true;
  dm->Manager().Flush();
  beam = p.AddProject("Beam", "", bob);
  bridge = p.AddProject("Bridge", "", bob);
  gusNotes = p.AddProject("Gus notes", "", gus);
  adminStuff = p.AddProject("Admin stuff", "", ada);
  samProject = p.AddProject("Sam project", "", sam);
  // This project is kept in no member; it exists only as a row owned by the archived user.
  p.AddProject("Zed project", "", zed);
  // The fourth argument is the parent folder: 0 puts Runs and Reports at the top of Alloy, and
  // runs->Id puts Raw and Calib under Runs.
  runs = p.AddFolder("Runs", "", alloy->Id, 0, olga->Id);
  reports = p.AddFolder("Reports", "", alloy->Id, 0, olga->Id);
  raw = p.AddFolder("Raw", "unprocessed", alloy->Id, runs->Id, olga->Id);
  calib = p.AddFolder("Calib", "", alloy->Id, runs->Id, olga->Id);
  tests = p.AddFolder("Tests", "", beam->Id, 0, bob->Id);
  // Each call takes one group of siblings in the order wanted: first the top-level folders of
  // Alloy, then the children of Runs.
  dm->Folders().ReorderFolders({runs->Id, reports->Id});
  dm->Folders().ReorderFolders({raw->Id, calib->Id});

  TProjectPermissionModel &perm = dm->ProjectPermissions();
  // The arguments are project, grantee, access level and the id of the user who grants it; bob
  // owns both projects.
  perm.GrantAccess(beam, olga, alReadWrite, bob->Id);
  perm.GrantAccess(bridge, olga, alReadWrite, bob->Id);
  perm.GrantAccess(bridge, gus, alReadOnly, bob->Id);
  perm.GrantAccess(bridge, rita, alReadOnly, bob->Id);

  // The .dat type is saved once so that addStoredFile can give every file a type.
  dat = std::make_shared<TFileType>();
  dat->Ext = ".dat";
  dat->CreatedDate = TDateTime::Now();
  dm->Manager().Save(dat);

  p1 = addItem(alloy->Id, runs->Id, "P1 anneal", TItemLevel::Proc);
  s1 = addItem(alloy->Id, runs->Id, "S1 sample", TItemLevel::Item, p1->Id);
  b1 = addItem(beam->Id, tests->Id, "B1 bend", TItemLevel::Proc);
  br1 = addItem(bridge->Id, -1, "BR1 anneal", TItemLevel::Proc);
  dAlloy = addItem(alloy->Id, -1, "D-Alloy", TItemLevel::Proc);
  dBeam = addItem(beam->Id, -1, "D-Beam", TItemLevel::Proc);
  dBridge = addItem(bridge->Id, -1, "D-Bridge anneal", TItemLevel::Proc);
  // bob soft-deletes the three D- items so they sit in the recycle bin; ASSERT_TRUE leaves SetUp
  // at the first deletion that fails.
  for (const auto &i : {dAlloy, dBeam, dBridge}) ASSERT_TRUE(dm->Items().SoftDeleteItemTree(i, bob->Id));
  p1File = addStoredFile(p1, "curve");
  b1File = addStoredFile(b1, "bend");

  // The third and fourth arguments are project and folder ids; the project favourite uses folder
  // 0.
  dm->Favorites().AddFavorite(olga->Id, ftProject, alloy->Id, 0, 0, "Alloy");
  dm->Favorites().AddFavorite(olga->Id, ftFolder, alloy->Id, runs->Id, 0, "Runs");
  dm->Manager().Flush();
}

void TreeFixture::TearDown() {
  dm.reset();
  module.reset();
  TBCrypt::CostOverride = 0;
}

std::shared_ptr<TUser> TreeFixture::addUser(const QString &name, const QString &first, const QString &last, TDBRole role) {
  // The password is always "pw-" plus the user name, which login() rebuilds. The Flush gives the
  // user an id before any later row refers to it.
  auto u = dm->Users().AddUser(name, first, last, "pw-" + name, role);
  dm->Manager().Flush();
  return u;
}

std::shared_ptr<TItem> TreeFixture::addItem(qint32 project, qint32 folder, const QString &title, TItemLevel level,
                                            qint32 parent) {
  // AssignProject sets the project and folder that the next AddItem uses. The returned object is
  // then looked up again by id, and that lookup is what callers get.
  dm->Items().AssignProject(project, folder);
  auto detached = dm->Items().AddItem(TItemType::Treatment, title, level, parent, "", nullptr, nullptr, olga->Id, "");
  return dm->Items().GetItem(detached->Id);
}

std::shared_ptr<TFile> TreeFixture::addStoredFile(const std::shared_ptr<TItem> &item, const QString &title) {
  // The file row comes first, because storedPath needs its id. Parent folders are then made and
  // "bytes of <title>" is written there. A failed open is only a non-fatal EXPECT, so the row is
  // returned all the same.
  auto f = dm->Items().AddFile(dat, title, olga->Id, item);
  const QString path = QDir(storeRoot).filePath(storedPath(f->Id));
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile out(path);
  EXPECT_TRUE(out.open(QIODevice::WriteOnly));
  out.write("bytes of " + title.toUtf8());
  return f;
}

QString TreeFixture::storedPath(qint32 fileId) {
  // Each call re-reads the file, its item and the project, so the path follows the item's current
  // project folder and folder name.
  const auto f = dm->Manager().Find<TFile>(fileId);
  const auto item = f->Item.Get();
  const auto project = dm->Manager().Find<TProject>(item->ProjectID);
  return StoredFilePath(TStoreLayout::Local, project->FileFolder, item->FolderName(), f->FullName());
}

bool TreeFixture::storedExists(const QString &relative) const { return QFileInfo::exists(QDir(storeRoot).filePath(relative)); }

void TreeFixture::login(const std::shared_ptr<TUser> &user) {
  ASSERT_TRUE(dm->Login(user->Username, "pw-" + user->Username));
  dm->History().LoadHistory(user->Id);
}

std::unique_ptr<TProjectTreeVM> TreeFixture::treeFor(const std::shared_ptr<TUser> &user) {
  dm->History().LoadHistory(user->Id);
  // History is loaded first so that the view model sees the user's history. The store factory
  // makes a new TLocalFileStore on the fixture's root for every request.
  auto vm = std::make_unique<TProjectTreeVM>(ProjectTreeModelsOf(*dm), user);
  vm->SetFileStores([this]() -> std::unique_ptr<IFileStore> { return std::make_unique<TLocalFileStore>(store->Root()); },
                    nullptr);
  // The permission model is set before FillTree, so projects shared with the user are part of the
  // fill.
  dm->Projects().SetPermissionModel(&dm->ProjectPermissions());
  vm->FillTree();
  return vm;
}

qint64 TreeFixture::scalar(const QString &sql, const db::Params &p) {
  // Reads the single result as an integer, for counts and ids in assertions.
  return db::toInt(module->DBConnection()->scalar(sql, p, db::ValueType::Integer));
}

QString TreeFixture::dump() {
  QString out;
  // Each table is ordered by its first column and every value is written as text, so two dumps
  // taken before and after an action are equal only if no row of these tables changed.
  for (const char *table : {"Projects", "Folders", "Items", "Files", "ProjectPermissions", "Favorites", "Users"}) {
    auto st = module->DBConnection()->prepare(QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(table));
    st->execute();
    out += QString::fromLatin1(table) + ":\n";
    while (st->next()) {
      QStringList row;
      for (int c = 0; c < st->columnCount(); ++c) row << db::describe(st->value(c, db::ValueType::Text));
      out += row.join(" | ") + "\n";
    }
  }
  return out;
}

QStringList TreeLines(const QAbstractItemModel &model) {
  QStringList lines;
  // A preorder walk: each row is written before its children, with two spaces per level. A child
  // of a top-level row gives "  Runs", or "  Runs | desc" when column 1 is not empty.
  std::function<void(const QModelIndex &, int)> walk = [&](const QModelIndex &parent, int depth) {
    for (int r = 0; r < model.rowCount(parent); ++r) {
      const QModelIndex i = model.index(r, 0, parent);
      QString line = QString(depth * 2, ' ') + i.data().toString();
      const QString desc = model.index(r, 1, parent).data().toString();
      if (!desc.isEmpty()) line += " | " + desc;
      // Italic is read from FontRole of column 0 only.
      if (i.data(Qt::FontRole).value<QFont>().italic()) line += " (i)";
      lines << line;
      walk(i, depth + 1);
    }
  };
  walk({}, 0);
  return lines;
}

QModelIndex FindTitle(const QAbstractItemModel &model, const QString &title) {
  // Uses an explicit stack. The children of each popped node are tested from the last row to the
  // first and then pushed, so row 0 is pushed last and expanded next. The first title match found
  // in that order is returned, and an invalid index is returned when nothing matches.
  std::vector<QModelIndex> pending{QModelIndex()};
  while (!pending.empty()) {
    const QModelIndex p = pending.back();
    pending.pop_back();
    for (int r = model.rowCount(p) - 1; r >= 0; --r) {
      const QModelIndex i = model.index(r, 0, p);
      // Favourite nodes repeat the titles of projects and folders, so they are skipped, and
      // "Alloy" finds the project and not olga's favourite.
      if (i.data(TProjectTreeVM::TitleRole).toString() == title &&
          TTreeNodeKind(i.data(TProjectTreeVM::KindRole).toInt()) != TTreeNodeKind::Favorite)
        return i;
      pending.push_back(i);
    }
  }
  return {};
}

namespace {

// gComplaints is non-null only while a ModelChecked exists. gPrevious is the handler it replaced.
QStringList *gComplaints = nullptr;
QtMessageHandler gPrevious = nullptr;

void collect(QtMsgType type, const QMessageLogContext &context, const QString &message) {
  // Only non-debug messages in the qt.modeltest category are kept; everything else goes on to the
  // previous handler.
  if (gComplaints && context.category && QByteArray(context.category) == "qt.modeltest" && type != QtDebugMsg) {
    *gComplaints << message;
    return;
  }
  if (gPrevious) gPrevious(type, context, message);
}

}  // namespace

ModelChecked::ModelChecked(QAbstractItemModel *model) {
  // Both the list and the saved handler are process-wide, so only one ModelChecked can be alive at
  // a time.
  static QStringList complaints;
  complaints.clear();
  gComplaints = &complaints;
  gPrevious = qInstallMessageHandler(collect);
  // Warning mode makes the tester log each problem instead of stopping, and the handler catches
  // those logs.
  FTester = std::make_unique<QAbstractItemModelTester>(model, QAbstractItemModelTester::FailureReportingMode::Warning);
}

ModelChecked::~ModelChecked() {
  // The tester is destroyed before the handler is restored, so anything it reports while it shuts
  // down is still collected. Each complaint then becomes a non-fatal gtest failure.
  FTester.reset();
  qInstallMessageHandler(gPrevious);
  for (const QString &c : *gComplaints) ADD_FAILURE() << "model tester: " << c.toStdString();
  gComplaints = nullptr;
}

}  // namespace treetest
