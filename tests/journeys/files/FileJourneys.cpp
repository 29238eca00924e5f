// The file road through the real program: edits of remote files made in
// other programs reach the store and the notebook when the tracker is let go
// (quit, logout, new WebDAV settings, a closed session lock); a partial view
// says so and loads the whole file on request; a viewer's own "Open with the
// default application" takes the same road as a double click; previews made
// while a file is shown leave its view alone, are made for files that have
// none and look like the viewer; "Update Preview" pictures only the file; a
// file its viewer cannot read takes no view state; an office document is
// prepared off the main thread; a save refused by a conflict is told once
// and the tree shows what is stored.
#include <algorithm>
#include <QCryptographicHash>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfView>
#include <QPdfWriter>
#include <QProcess>
#include <QScrollBar>
#include <QStyle>
#include <QPushButton>
#include <QStandardPaths>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>

#include <gtest/gtest.h>

#include <optional>
#include <tuple>

#include <sys/stat.h>

#include "UnstoredDigests.h"
#include "ConnectionModule.h"
#include "Journey.h"
#include "JourneySteps.h"
#include "OtherSeat.h"
#include "StallingProxy.h"
#include "TestServices.h"
#include "db/MariaDbConnection.h"
#include "entities/Entities.h"
#include "files/frame_ContentViewer.h"
#include "files/unit_FileOpenRoad.h"
#include "files/unit_ParallelDownloader.h"
#include "files/unit_PreviewFiles.h"
#include "files/unit_QORThumbnailList.h"
#include "files/unit_RemoteFileTracker.h"
#include "itemtree/frame_ItemTree.h"
#include "mainwindow/frm_Main.h"
#include "mainwindow/unit_MainController.h"
#include "models/unit_FileTypeModel.h"
#include "models/unit_ItemModel.h"
#include "models/unit_ProjectPermissionModel.h"
#include "models/unit_ProjectsModel.h"
#include "models/unit_SignatureModel.h"
#include "models/unit_UserModel.h"
#include "models/unit_ViewerStateModel.h"
#include "templates/unit_ServiceImporter.h"
#include "startup/unit_Session.h"
#include "unit_DataModel.h"
#include "unit_FileOpenWiring.h"
#include "unit_FileStore.h"
#include "unit_PreviewWiring.h"
#include "settings/unit_NCWParams.h"
#include "unit_QORPluginCore.h"
#include "settings/unit_Settings.h"
#include "webdav/unit_WebDAVClient.h"

using journey::TJourney;

namespace {

QString md5(const QByteArray &Bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(Bytes, QCryptographicHash::Md5).toHex());
}

void writeBytes(const QString &Path, const QByteArray &Bytes) {
  QDir().mkpath(QFileInfo(Path).absolutePath());
  QFile f(Path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << Path.toStdString();
  f.write(Bytes);
}

QByteArray filled(qsizetype Size, char Seed) {
  QByteArray b(Size, Qt::Uninitialized);
  for (qsizetype i = 0; i < Size; ++i) b[i] = char(Seed + i % 61);
  return b;
}

// Names the store holds beside the stored file at Stored (its tagged names).
QStringList namesBeside(const QString &Stored) {
  const QFileInfo at(Stored);
  QStringList out;
  for (const QString &name : QDir(at.absolutePath()).entryList(QDir::Files))
    if (name.startsWith(at.fileName() + QLatin1Char('.'))) out << name;
  return out;
}

QString rowHash(TJourney &J, qint32 Id) { return J.Text(QStringLiteral("SELECT LOWER(Hash) FROM Files WHERE Id = ?"), {qint64(Id)}); }

// A row of the project tree: projects show their access and owner after the
// title ("Alloys [RW AB]").
QModelIndex projectRow(TJourney &J, const QString &Title) {
  QAbstractItemModel *m = J.ProjectView().model();
  if (!m) return {};
  for (const QModelIndexList found =
           m->match(m->index(0, 0), Qt::DisplayRole, Title, 1, Qt::MatchStartsWith | Qt::MatchRecursive);
       const QModelIndex &i : found)
    if (i.data().toString() == Title || i.data().toString().startsWith(Title + QStringLiteral(" ["))) return i;
  return J.FindRow(J.ProjectView(), Title);
}

// Clicks the project, then the folder (when the items lie in one), in the project tree.
void openLocation(TJourney &J, qint64 ProjectId, qint64 FolderId) {
  const QString project = J.Text(QStringLiteral("SELECT Title FROM Projects WHERE Id = ?"), {ProjectId});
  ASSERT_TRUE(J.WaitFor([&] { return projectRow(J, project).isValid(); })) << project.toStdString();
  J.ClickRow(J.ProjectView(), projectRow(J, project));
  if (FolderId <= 0) return;
  const QString folder = J.Text(QStringLiteral("SELECT Title FROM Folders WHERE Id = ?"), {FolderId});
  ASSERT_TRUE(J.WaitFor([&] { return J.FindRow(J.ProjectView(), folder).isValid(); })) << folder.toStdString();
  J.ClickRow(J.ProjectView(), J.FindRow(J.ProjectView(), folder));
}

int modeOf(const QString &Path) {
  struct stat st {};
  return ::stat(QFile::encodeName(Path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// The window's event loop while a command runs: how often it came round, and its longest gap.
struct TLoopWatch {
  QTimer Tick;
  QElapsedTimer Clock;
  qint64 Last = 0, Longest = 0;
  int Turns = 0;
  TLoopWatch() {
    Tick.setInterval(10);
    QObject::connect(&Tick, &QTimer::timeout, [this] {
      Longest = std::max(Longest, Clock.elapsed() - Last);
      Last = Clock.elapsed();
      ++Turns;
    });
    Clock.start();
    Tick.start();
  }
};

QProgressDialog *progressWindow() {
  for (QWidget *w : QApplication::topLevelWidgets())
    if (auto *d = qobject_cast<QProgressDialog *>(w); d && d->isVisible()) return d;
  return nullptr;
}

// The notebook's store reached through Proxy.
journey::TRemoteNotebook throughProxy(const journey::TRemoteNotebook &Notebook, const TStallingProxy &Proxy) {
  journey::TRemoteNotebook n = Notebook;
  QUrl relayed(Notebook.WebDAVUrl);
  relayed.setPort(Proxy.Port());
  n.WebDAVUrl = relayed.toString();
  return n;
}

// Every stored file below the notebook's "files" folder on the server's
// disk, and where the file rows say their bytes are, each sorted.
QStringList storedFiles(const QString &Root) {
  QStringList out;
  for (QDirIterator it(Root + QStringLiteral("/files"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
    out << QDir(Root).relativeFilePath(it.next());
  out.sort();
  return out;
}
QStringList rowPaths(TJourney &J) {
  QStringList out;
  for (const QStringList &r : J.Rows(
           QStringLiteral("SELECT f.Id, f.Title, t.Ext, i.ID, i.Title, p.FileFolder FROM Files f JOIN Items i ON i.ID = f.ItemID "
                          "JOIN Projects p ON p.Id = i.ProjectID JOIN FileTypes t ON t.Id = f.TypeID")))
    out << StoredFilePath(TStoreLayout::WebDAV, r[5], ItemFolderName(r[3].toLongLong(), r[4]),
                          StoredFileName(r[0].toLongLong(), r[1], r[2]));
  out.sort();
  return out;
}

// Settings: the store's address written another way (the same server);
// OK opens the store anew.
void writeStoreAddressAnotherWay(TJourney &J) {
  J.OnDialog(QStringLiteral("dlgSettings"), [&](QDialog &D) {
    auto *tabs = J.Find<QTabWidget>(QStringLiteral("pcSettings"), &D);
    QWidget *page = J.Find<QWidget>(QStringLiteral("tsConnection"), &D);
    J.Click(tabs->tabBar(), tabs->tabBar()->tabRect(tabs->indexOf(page)).center());
    auto *url = J.Find<QLineEdit>(QStringLiteral("edtWebDAVUrl"), &D);
    ASSERT_TRUE(url->text().contains(QStringLiteral("127.0.0.1"))) << url->text().toStdString();
    J.Type(url, QString(url->text()).replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost")));
    J.Click(J.Find<QWidget>(QStringLiteral("btnOK"), &D));
  });
  // The test store has no TLS: a new address of it is taken after the question.
  J.ExpectAsk(QStringLiteral("Use this address without encryption?"), IPrompter::Yes);
  J.ChooseMenu({QStringLiteral("Tools"), QStringLiteral("Settings...")});
  J.VerifyAllAnswered();
}

// Logs out and in again as User.
void switchUser(TJourney &J, const QString &User, const QString &Password) {
  J.LoginAs(User, Password);
  J.ChooseMenu({QStringLiteral("File"), QStringLiteral("Logout")});
  ASSERT_TRUE(J.WaitFor([&] { return J.Session().User() && J.Session().User()->Username == User; })) << User.toStdString();
}

// What a read-only copy handed to another program must be: a copy of the
// stored bytes outside the store, readable by its user only; the user's
// edits to it (the copy made writable) stay in it.
void expectReadOnlyCopy(const QString &Copy, const QString &StoreRoot, const QByteArray &Stored) {
  SCOPED_TRACE(Copy.toStdString());
  EXPECT_FALSE(QFileInfo(Copy).canonicalFilePath().startsWith(QFileInfo(StoreRoot).canonicalFilePath() + QLatin1Char('/')));
  EXPECT_EQ(modeOf(Copy), 0400);
  QFile f(Copy);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), Stored);
  f.close();
  ASSERT_TRUE(QFile::setPermissions(Copy, QFile::ReadOwner | QFile::WriteOwner));
  writeBytes(Copy, "edited in another program");
}
// The item holding the demo's X-ray scan, its project and folder: a place
// files are added to.
QList<QStringList> xrdScanPlace(TJourney &J) {
  return J.Rows(QStringLiteral("SELECT f.ItemID, i.ProjectID, i.FolderID FROM Files f "
                               "JOIN Items i ON i.Id = f.ItemID WHERE f.Title = 'XRD_scan'"));
}

}  // namespace

// Files the program hands to "the default application": recorded instead.
class TDefaultApplication : public QObject {
  Q_OBJECT
 public:
  TDefaultApplication() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
  ~TDefaultApplication() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
  QStringList Opened;

 public slots:
  void open(const QUrl &Url) { Opened << Url.toLocalFile(); }
};

// A remote notebook on the test services: its settings stored beforehand
// (the wizard's own journey is elsewhere), its first administrator created
// and logged in; the database goes at the end.
class TRemoteJourney {
 public:
  TRemoteJourney(TJourney &J, const journey::TRemoteNotebook &Notebook) : J(J), Nb(Notebook) {
    TNCWParams settings;
    settings.DBMode = ctRemote;
    settings.Connection.Server = Nb.Server;
    settings.Connection.Port = Nb.Port;
    settings.Connection.Database = Nb.Database;
    settings.Connection.User = Nb.User;
    settings.Connection.Password = Nb.Password;
    settings.Connection.CAFile = Nb.CAFile;
    if (Nb.CAFile.isEmpty()) settings.Connection.AcceptedNoTls = ServerAddressOf(settings.Connection);
    settings.StorageRoot = J.Path(QStringLiteral("store/"));
    settings.WebDAVUrl = Nb.WebDAVUrl;
    settings.WebDAVUser = Nb.WebDAVUser;
    settings.WebDAVPassword = Nb.WebDAVPassword;
    TSettings().SaveParams(settings);
    J.OnDialog(QStringLiteral("dlgCreateAdmin"), [&J](QDialog &D) {
      J.Type(J.Find<QWidget>(QStringLiteral("edtUsername"), &D), QStringLiteral("admin"));
      for (QLineEdit *e : D.findChildren<QLineEdit *>())
        if (e->echoMode() == QLineEdit::Password) J.Type(e, QStringLiteral("secret1"));
      J.Click(J.Find<QWidget>(QStringLiteral("btnCreate"), &D));
    });
    J.LoginAs(QStringLiteral("admin"), QStringLiteral("secret1"));
  }
  ~TRemoteJourney() {
    try {
      qor::db::MariaDbConnection admin(server(false));
      admin.execDirect("DROP DATABASE IF EXISTS " + admin.quote(Nb.Database));
    } catch (...) {
    }
  }
  TRemoteJourney(const TRemoteJourney &) = delete;
  TRemoteJourney &operator=(const TRemoteJourney &) = delete;

  // Stores each file (title, extension, content) under one item of a new
  // project "Tracked", as another client left them, and shows the project.
  // The files' ids.
  QList<qint32> AddFiles(const QList<std::tuple<QString, QString, QByteArray>> &Files) {
    TDataModel *dm = J.Session().DataModel();
    const auto admin = dm->User();
    const auto project = dm->Projects().AddProject(QStringLiteral("Tracked"), QString(), admin);
    dm->Items().AssignProject(project->Id, -1);
    const auto added = dm->Items().AddItem(TItemType::Measurement, QStringLiteral("Run 1"), TItemLevel::Item, 0, QString(),
                                           nullptr, nullptr, admin->Id, QString());
    const auto item = dm->Items().GetItem(added->Id);
    ItemId = added->Id;
    TWebDAVClient client(Nb.WebDAVUrl, Nb.WebDAVUser, Nb.WebDAVPassword);
    QList<qint32> ids;
    for (const auto &[title, ext, bytes] : Files) {
      auto type = dm->FileTypes().GetFileTypeByExt(ext);
      if (!type) type = dm->FileTypes().AddFileType(ext, ext.mid(1) + QStringLiteral(" data"));
      const auto file = dm->Items().AddFile(type, title, admin->Id, item);
      EXPECT_TRUE(file) << title.toStdString();
      if (!file) return ids;
      const QString remote = dm->GetFilePathDAV(file->Id);
      const QString local = J.Path(QStringLiteral("upload/") + QFileInfo(remote).fileName());
      writeBytes(local, bytes);
      client.EnsureCollections(remote);
      EXPECT_TRUE(client.UploadFile(local, remote)) << remote.toStdString();
      ids << file->Id;
      Remote[file->Id] = remote;
    }
    J.ChooseMenu({QStringLiteral("Project"), QStringLiteral("Refresh")});
    ShowProject();
    return ids;
  }
  // Clicks the project "Tracked" and waits for its files.
  void ShowProject() {
    if (!J.WaitFor([&] { return projectRow(J, QStringLiteral("Tracked")).isValid(); })) {
      QStringList shown;
      auto *m = J.ProjectView().model();
      for (int r = 0; m && r < m->rowCount(); ++r) shown << m->index(r, 0).data().toString();
      FAIL() << "project not shown; rows: " << shown.join(" | ").toStdString();
    }
    J.ClickRow(J.ProjectView(), projectRow(J, QStringLiteral("Tracked")));
    ASSERT_TRUE(J.WaitFor([&] { return J.ItemView().model() && J.ItemView().model()->rowCount() > 0; }));
  }
  // Shows the file and clicks its viewer's "Open with the default
  // application": the copy that application got (tracked).
  QString OpenWithItsViewer(TDefaultApplication &Application, const QString &Title, qint32 Id) {
    TframeContentViewer *viewer = J.Main().ContentViewer;
    const qsizetype before = Application.Opened.size();
    J.ClickRow(J.ItemView(), J.FindRow(J.ItemView(), Title));
    if (!J.WaitFor([&] { return viewer->CurrentFileId() == Id; }, 60000)) return {};
    J.Click(J.Find<QPushButton>(QStringLiteral("btnOpenExternal"), viewer->ActiveCard()));
    if (!J.WaitFor([&] { return Application.Opened.size() == before + 1; })) return {};
    return Application.Opened.last();
  }
  TRemoteFileTracker *Tracker() const { return J.Main().findChild<TFileOpenWiring *>()->Tracker(); }
  // Saves Bytes (of the copy's size) into a tracked copy as another program
  // does a moment after the tracker's last check: no check would look again.
  void SaveUnnoticed(const QString &Copy, const QByteArray &Bytes) {
    QDateTime seen;
    for (const TTrackedFile &e : Tracker()->Entries())
      if (e.LocalPath == QFileInfo(Copy).canonicalFilePath()) seen = e.LastKnownTime;
    ASSERT_TRUE(seen.isValid()) << "not tracked: " << Copy.toStdString();
    ASSERT_EQ(QFileInfo(Copy).size(), Bytes.size());
    writeBytes(Copy, Bytes);
    QFile f(Copy);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.setFileTime(seen.addMSecs(300), QFileDevice::FileModificationTime);
  }
  // Bytes are in the store, in the file's row and in the audit log, once.
  void ExpectUploaded(qint32 Id, const QByteArray &Bytes) { expectStored(Id, Bytes, md5(Bytes), 1); }
  // The store and the file's row hold what AddFiles put there; no upload is on record.
  void ExpectAsAdded(qint32 Id, const QByteArray &Bytes) { expectStored(Id, Bytes, QString(), 0); }

  // Runs Sql on the notebook's database beside the program's connection.
  void Exec(const QString &Sql) {
    qor::db::MariaDbConnection db(server(true));
    db.execDirect(Sql);
  }

  // Whether the store holds a picture of the file.
  bool StoreHasPreview(qint32 FileId) const {
    return TWebDAVClient(Nb.WebDAVUrl, Nb.WebDAVUser, Nb.WebDAVPassword)
        .DownloadToStream(RemotePreviewPath(ItemId, FileId))
        .has_value();
  }

  QHash<qint32, QString> Remote;  // store paths by file id
  qint32 ItemId = 0;              // of the files' item

 private:
  void expectStored(qint32 Id, const QByteArray &Bytes, const QString &Hash, int Uploads) {
    SCOPED_TRACE(Id);
    TWebDAVClient store(Nb.WebDAVUrl, Nb.WebDAVUser, Nb.WebDAVPassword);
    EXPECT_EQ(store.DownloadToStream(Remote.value(Id)), std::optional<QByteArray>(Bytes));
    qor::db::MariaDbConnection db(server(true));
    const auto count = [&db](const QString &Sql, const qor::db::Params &Params) {
      auto st = db.prepare(Sql);
      st->bindAll(Params);
      st->execute();
      return st->next() ? qor::db::toInt(st->value(0, qor::db::ValueType::Integer)) : -1;
    };
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Files WHERE Id = ? AND Hash = ?"), {qint64(Id), Hash}), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM AuditLog WHERE EntityId = ? AND EntityType = ? AND Description LIKE ?"),
                    {qint64(Id), qint64(aetFile), QStringLiteral("Uploaded the changed file%")}),
              Uploads);
  }
  qor::db::MariaDbParams server(bool WithDatabase) const { return journey::ServerParams(Nb, WithDatabase); }
  TJourney &J;
  journey::TRemoteNotebook Nb;
};

#define QOR_REMOTE_NOTEBOOK_OR_SKIP(nb)                                                   \
  const auto nb = TJourney::MakeRemoteNotebook();                                         \
  if (!nb) {                                                                              \
    if (qortest::runningInCi()) FAIL() << "MariaDB and WebDAV test services not started"; \
    GTEST_SKIP() << "MariaDB and WebDAV test services not started";                       \
  }

TEST(FileJourneys, RemoteEditsMadeJustBeforeQuitAndAnUploadRunningAtQuitReachTheStoreAndTheNotebook) {
  QOR_REMOTE_NOTEBOOK_OR_SKIP(nb);
  TJourney J;
  TDefaultApplication application;
  TRemoteJourney remote(J, *nb);
  const QByteArray lateOriginal = filled(4000, 'a'), lateEdit = filled(4000, 'k');
  const QByteArray bigOriginal = filled(3 * 1024 * 1024, 'b'), bigEdit = filled(40 * 1024 * 1024, 'n');
  QByteArray table = "time;signal\n";
  for (int i = 0; table.size() < 1500 * 1024; ++i) table += QByteArray::number(i) + ';' + QByteArray::number(i % 97) + '\n';
  qint32 lateId = 0, bigId = 0;
  const int code = J.Run({}, [&] {
    const QList<qint32> ids = remote.AddFiles({{QStringLiteral("saved late"), QStringLiteral(".xyz"), lateOriginal},
                                               {QStringLiteral("big upload"), QStringLiteral(".xyz"), bigOriginal},
                                               {QStringLiteral("long table"), QStringLiteral(".csv"), table}});
    ASSERT_EQ(ids.size(), 3);
    lateId = ids[0];
    bigId = ids[1];
    TframeContentViewer *viewer = J.Main().ContentViewer;
    ASSERT_FALSE(remote.StoreHasPreview(ids[2]));

    // A long table is shown from its first bytes, and says so; the whole
    // file comes on request.
    J.ClickRow(J.ItemView(), J.FindRow(J.ItemView(), QStringLiteral("long table")));
    ASSERT_TRUE(J.WaitFor([&] { return viewer->CurrentFileId() == ids[2]; }));
    EXPECT_EQ(QFileInfo(viewer->CurrentFilePath()).size(), 524288);
    EXPECT_TRUE(viewer->pnlPartial->isVisible());
    EXPECT_EQ(viewer->lblPartial->text(), QStringLiteral("Only the first 512 KB of this file are shown."));
    J.Click(viewer->btnLoadWhole);
    ASSERT_TRUE(J.WaitFor([&] { return QFileInfo(viewer->CurrentFilePath()).size() == table.size(); }, 60000));
    EXPECT_FALSE(viewer->pnlPartial->isVisible());
    // The store held no picture of the table: shown in the strip, it is
    // made from the file and sent there.
    EXPECT_TRUE(J.WaitFor([&] { return remote.StoreHasPreview(ids[2]); }, 60000)) << "no preview uploaded";

    // The catch-all viewer's own button opens the file the way a double click does: tracked.
    auto *tracker = remote.Tracker();
    ASSERT_NE(tracker, nullptr);
    const QString lateCopy = remote.OpenWithItsViewer(application, QStringLiteral("saved late"), lateId);
    ASSERT_FALSE(lateCopy.isEmpty());
    EXPECT_EQ(QFileInfo(lateCopy).fileName(), QFileInfo(remote.Remote[lateId]).fileName());
    EXPECT_TRUE(tracker->IsTracked(lateCopy));

    J.DoubleClickRow(J.ItemView(), J.FindRow(J.ItemView(), QStringLiteral("big upload")));
    ASSERT_TRUE(J.WaitFor([&] { return application.Opened.size() == 2; }, 60000));
    const QString bigCopy = application.Opened[1];
    EXPECT_TRUE(tracker->IsTracked(bigCopy));

    // The big file was saved a while ago: its upload is under way at quit.
    writeBytes(bigCopy, bigEdit);
    tracker->Tick();
    // Hashed on a worker; the upload starts once the hash is back.
    EXPECT_TRUE(J.WaitFor([&] { return tracker->IsUploading(); }, 60000));
    // The other was saved a moment ago, at the same size: no check has seen it.
    remote.SaveUnnoticed(lateCopy, lateEdit);
    J.ChooseMenu({QStringLiteral("File"), QStringLiteral("Exit")});
  });
  EXPECT_EQ(code, 0);
  remote.ExpectUploaded(lateId, lateEdit);
  remote.ExpectUploaded(bigId, bigEdit);
}

// A remote file double-clicked while the server is slow to answer, and the
// tree read again meanwhile (its Refresh selects the file once more): the
// file still reaches the default application, fetched once for it all.
TEST(FileJourneys, ARemoteFileDoubleClickedWhileTheTreeIsReadAgainStillOpens) {
  QOR_REMOTE_NOTEBOOK_OR_SKIP(nb);
  TStallingProxy proxy{QUrl(nb->WebDAVUrl)};
  TJourney J;
  TDefaultApplication application;
  TRemoteJourney remote(J, throughProxy(*nb, proxy));
  const QByteArray bytes = filled(3 * 1024 * 1024, 'r');
  const int code = J.Run({}, [&] {
    ASSERT_EQ(remote.AddFiles({{QStringLiteral("slow to come"), QStringLiteral(".xyz"), bytes}}).size(), 1);
    proxy.Mode = TStallingProxy::Stall;
    J.DoubleClickRow(J.ItemView(), J.FindRow(J.ItemView(), QStringLiteral("slow to come")));
    J.WaitFor([] { return false; }, 300);  // the clicks reach the road
    J.Click(J.Find<QToolButton>(QStringLiteral("btnRefresh"), &J.ItemTree()));
    J.WaitFor([] { return false; }, 300);
    proxy.Mode = TStallingProxy::Relay;
    ASSERT_TRUE(J.WaitFor([&] { return application.Opened.size() == 1; }, 60000));
    QFile opened(application.Opened[0]);
    ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
    EXPECT_EQ(opened.readAll(), bytes);
  });
  EXPECT_EQ(code, 0);
}

// Add File in remote mode: the bytes travel on a worker under a progress
// window. A server that stops answering holds neither the window nor the
// user (Cancel leaves no row, no audit entry, no bytes); one that refuses
// gets its retries on the worker too, and the failure leaves no row.
TEST(FileJourneys, RemoteAddFileUploadsOffTheWindowAndAStalledOrRefusingServerLeavesNothing) {
  QOR_REMOTE_NOTEBOOK_OR_SKIP(nb);
  TStallingProxy proxy{QUrl(nb->WebDAVUrl)};
  TJourney J;
  TRemoteJourney remote(J, throughProxy(*nb, proxy));
  const QByteArray bytes = filled(3 * 1024 * 1024, 'u');
  const QString source = J.Path(QStringLiteral("in/scan.dat"));
  writeBytes(source, bytes);
  const auto addFile = [&](const QString &Name) {
    J.OnDialog(QStringLiteral("dlgFile"), [&J, &source, Name](QDialog &D) {
      J.Type(J.Find<QComboBox>(QStringLiteral("FileOpenComboBox"), &D), source);
      J.Type(J.Find<QWidget>(QStringLiteral("edName"), &D), Name);
      auto *filter = J.Find<QComboBox>(QStringLiteral("FilterCombo"), &D);
      if (filter) filter->setCurrentIndex(filter->count() - 1);
      J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
    });
    J.RightClickRow(J.ItemView(), J.FindRow(J.ItemView(), QStringLiteral("Run 1")),
                    {QStringLiteral("Add"), QStringLiteral("File...")});
    J.VerifyAllAnswered();
  };
  const auto rows = [&](const QString &Title) {
    return J.Int(QStringLiteral("SELECT COUNT(*) FROM Files WHERE Title = ?"), {Title});
  };
  const auto audits = [&] {
    return J.Int(QStringLiteral("SELECT COUNT(*) FROM AuditLog WHERE EntityType = ? AND Description LIKE 'Added file%'"),
                 {qint64(aetFile)});
  };
  const auto storedNamed = [&](const QString &Title) {
    QStringList out;
    for (QDirIterator it(nb->WebDAVRoot, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
      if (const QString f = it.next(); f.contains(Title)) out << f;
    return out;
  };
  const int code = J.Run({}, [&] {
    // The shipped file types, as another client imported them.
    ASSERT_TRUE(TServiceImporter(J.Session().DataModel()->Manager()).ImportAll(TJourney::ShippedFile("CSV")).Success);
    remote.AddFiles({});
    const qint64 auditsBefore = audits();

    // A server that answers: the bytes and their hash are stored.
    addFile(QStringLiteral("answered"));
    ASSERT_EQ(rows(QStringLiteral("answered")), 1);
    EXPECT_EQ(J.Text(QStringLiteral("SELECT Hash FROM Files WHERE Title = 'answered'")), md5(bytes));
    const QStringList stored = storedNamed(QStringLiteral("answered"));
    ASSERT_EQ(stored.size(), 1);
    QFile f(stored[0]);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), bytes);
    EXPECT_EQ(audits(), auditsBefore + 1);

    // The server stops answering: the window turns, the progress window
    // offers Cancel, and cancelling leaves nothing.
    proxy.Mode = TStallingProxy::Stall;
    bool cancelled = false;
    std::optional<TLoopWatch> watch;
    QTimer::singleShot(0, [&] { watch.emplace(); });
    QTimer cancel;
    QObject::connect(&cancel, &QTimer::timeout, [&] {
      QProgressDialog *d = progressWindow();
      if (!d || !watch || watch->Clock.elapsed() < 1500 || cancelled) return;
      auto *button = d->findChild<QPushButton *>();
      ASSERT_NE(button, nullptr) << "the progress window offers Cancel";
      EXPECT_EQ(d->labelText(), QStringLiteral("Uploading \"stalled\"..."));
      J.Click(button);
      cancelled = true;
    });
    cancel.start(50);
    addFile(QStringLiteral("stalled"));
    cancel.stop();
    ASSERT_TRUE(cancelled);
    ASSERT_TRUE(watch);
    // Held by the upload, the loop would not come round at all; a loaded
    // machine turns it fewer times than an idle one.
    EXPECT_GE(watch->Turns, 20) << "the event loop came round while the server stalled";
    // Held by the upload, the loop would stop for the whole stall (over 1.5 s);
    // the margin below that is for a loaded machine.
    EXPECT_LT(watch->Longest, 1400) << "longest gap of the event loop (ms)";
    EXPECT_EQ(rows(QStringLiteral("stalled")), 0);
    EXPECT_EQ(audits(), auditsBefore + 1);
    EXPECT_TRUE(storedNamed(QStringLiteral("stalled")).isEmpty());

    // A refusing server: the retries wait on the worker; the failure is told and leaves no row.
    proxy.Mode = TStallingProxy::Refuse;
    watch.reset();
    QTimer::singleShot(0, [&] { watch.emplace(); });
    J.ExpectError(QStringLiteral("Upload failed for \"refused\""));
    addFile(QStringLiteral("refused"));
    ASSERT_TRUE(watch);
    EXPECT_LT(watch->Longest, 1800) << "the 1 s and 2 s waits between attempts are not the window's";
    EXPECT_EQ(rows(QStringLiteral("refused")), 0);
    EXPECT_EQ(audits(), auditsBefore + 1);
    proxy.Mode = TStallingProxy::Relay;
  });
  EXPECT_EQ(code, 0);
}

// The other ends of a tracker: a logout, new WebDAV settings, a session
// lock closed without the password. Each sends a copy saved a moment before.
TEST(FileJourneys, RemoteEditsMadeJustBeforeLogoutNewStoreSettingsOrAClosedLockReachTheStore) {
  QOR_REMOTE_NOTEBOOK_OR_SKIP(nb);
  TJourney J;
  TDefaultApplication application;
  TRemoteJourney remote(J, *nb);
  const QByteArray original = filled(2000, 'a');
  const QByteArray edits[] = {filled(2000, 'd'), filled(2000, 'g'), filled(2000, 'j')};
  const QStringList titles = {QStringLiteral("before logout"), QStringLiteral("before new settings"),
                              QStringLiteral("before the lock")};
  QList<qint32> ids;
  const int code = J.Run({}, [&] {
    ids = remote.AddFiles({{titles[0], QStringLiteral(".xyz"), original},
                           {titles[1], QStringLiteral(".xyz"), original},
                           {titles[2], QStringLiteral(".xyz"), original}});
    ASSERT_EQ(ids.size(), 3);

    // Logout, and the same user logs in again.
    QString copy = remote.OpenWithItsViewer(application, titles[0], ids[0]);
    ASSERT_FALSE(copy.isEmpty());
    remote.SaveUnnoticed(copy, edits[0]);
    J.LoginAs(QStringLiteral("admin"), QStringLiteral("secret1"));
    J.ChooseMenu({QStringLiteral("File"), QStringLiteral("Logout")});
    ASSERT_NE(J.Session().User(), nullptr) << "not logged in again";
    remote.ExpectUploaded(ids[0], edits[0]);

    // The store's address written another way in the settings.
    remote.ShowProject();
    copy = remote.OpenWithItsViewer(application, titles[1], ids[1]);
    ASSERT_FALSE(copy.isEmpty());
    remote.SaveUnnoticed(copy, edits[1]);
    writeStoreAddressAnotherWay(J);
    remote.ExpectUploaded(ids[1], edits[1]);

    // The idle lock, closed without the password: the program ends.
    copy = remote.OpenWithItsViewer(application, titles[2], ids[2]);
    ASSERT_FALSE(copy.isEmpty());
    remote.SaveUnnoticed(copy, edits[2]);
    J.OnDialog(QStringLiteral("frmLogin"), [](QDialog &D) { D.reject(); });
    // As the lock's timer calls it.
    QTimer::singleShot(0, &J.Main(), [&] { J.Controller().HandleSessionLock(); });
    ASSERT_TRUE(J.WaitFor([&] { return !J.Main().isVisible(); }, 10000));
  });
  EXPECT_EQ(code, 0);
  ASSERT_EQ(ids.size(), 3);
  remote.ExpectUploaded(ids[2], edits[2]);
}

// A store that cannot remove for now while Update File and the tracker
// store an edited copy: the user is told it was stored, and the former bytes,
// which no row names, leave the store once it removes again.
TEST(FileJourneys, RemoteFormerBytesTheStoreCouldNotRemoveLeaveItOnceItCan) {
  QOR_REMOTE_NOTEBOOK_OR_SKIP(nb);
  TStallingProxy proxy{QUrl(nb->WebDAVUrl)};
  TJourney J;
  TDefaultApplication application;
  TRemoteJourney remote(J, throughProxy(*nb, proxy));
  const QByteArray original = filled(2000, 'a'), updated = filled(2000, 'u'), tracked = filled(3000, 't');
  const auto beside = [&](qint32 Id) { return namesBeside(nb->WebDAVRoot + QLatin1Char('/') + remote.Remote.value(Id)); };
  const auto hashOf = [&](qint32 Id) { return rowHash(J, Id); };
  const int code = J.Run({}, [&] {
    const QList<qint32> ids = remote.AddFiles({{QStringLiteral("set aside"), QStringLiteral(".xyz"), original}});
    ASSERT_EQ(ids.size(), 1);
    const qint32 id = ids[0];
    const QString copy = remote.OpenWithItsViewer(application, QStringLiteral("set aside"), id);
    ASSERT_FALSE(copy.isEmpty());
    proxy.Mode = TStallingProxy::RefuseDeletes;

    // Update File.
    remote.SaveUnnoticed(copy, updated);
    J.ExpectInform(QStringLiteral("File updated successfully."));
    J.Click(J.Main().ContentViewer->btnUpdateFile);
    J.VerifyAllAnswered();
    EXPECT_EQ(hashOf(id), md5(updated));
    EXPECT_EQ(beside(id).size(), 1) << beside(id).join(QLatin1Char(' ')).toStdString();

    // The tracker.
    writeBytes(copy, tracked);
    ASSERT_TRUE(J.WaitFor([&] { return hashOf(id) == md5(tracked) && !remote.Tracker()->IsUploading(); }, 60000));
    ASSERT_TRUE(J.WaitFor([&] { return !remote.Tracker()->IsSweeping(); }));
    EXPECT_EQ(beside(id).size(), 2) << beside(id).join(QLatin1Char(' ')).toStdString();

    proxy.Mode = TStallingProxy::Relay;
    EXPECT_TRUE(J.WaitFor([&] { return beside(id).isEmpty(); }, 60000)) << beside(id).join(QLatin1Char(' ')).toStdString();
    TWebDAVClient store(nb->WebDAVUrl, nb->WebDAVUser, nb->WebDAVPassword);
    EXPECT_EQ(store.DownloadToStream(remote.Remote.value(id)), std::optional<QByteArray>(tracked));
    EXPECT_EQ(hashOf(id), md5(tracked));
  });
  EXPECT_EQ(code, 0);
}

// Reupload while the server goes away halfway: either the new bytes took
// the stored ones' place and the notebook refuses the row, so they cannot be
// taken back at once, or the server went away just after the new bytes
// landed beside the stored ones, before it answered. The file keeps bytes at
// its path and its row, the user is told the cause and what is kept where,
// nothing is said to be done, and once the server answers again the former
// bytes are where the row expects them and nothing else of the upload is left.
TEST(FileJourneys, RemoteAReuploadCutShortByTheServerGoingAwayLeavesOnlyTheRowsBytesOnceItAnswers) {
  const struct {
    const char *name;
    bool refuseRow;
    TStallingProxy::TMode mode;
    const char *onto;     // what the request the server went away after names
    const char *told;     // the error's first words
    const char *left;     // the name the store keeps meanwhile
    const char *because;  // the cause, in what the user is told
  } cases[] = {
      {"the row is refused after the move", true, TStallingProxy::GoneAfterMoveOnto, "reuploaded.xyz", "was not replaced",
       ".replaced-", ""},
      {"the server goes as the bytes landed", false, TStallingProxy::GoneAfterPutOnto, ".incoming-",
       "Upload to WebDAV server failed.", ".incoming-", "503"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    QOR_REMOTE_NOTEBOOK_OR_SKIP(nb);
    TStallingProxy proxy{QUrl(nb->WebDAVUrl)};
    TJourney J;
    TRemoteJourney remote(J, throughProxy(*nb, proxy));
    const QByteArray original = filled(2000, 'a'), replacement = filled(2500, 'r');
    const int code = J.Run({}, [&] {
      const QList<qint32> ids = remote.AddFiles({{QStringLiteral("reuploaded"), QStringLiteral(".xyz"), original}});
      ASSERT_EQ(ids.size(), 1);
      const qint32 id = ids[0];
      const QString stored = nb->WebDAVRoot + QLatin1Char('/') + remote.Remote.value(id);
      const auto audits = [&] {
        return J.Int(QStringLiteral("SELECT COUNT(*) FROM AuditLog WHERE EntityId = ? AND EntityType = ?"), {qint64(id), qint64(aetFile)});
      };
      const qint64 auditBefore = audits();
      const QString hashBefore = rowHash(J, id);  // as another client left it
      const QString chosen = J.Path(QStringLiteral("pick/replacement.xyz"));
      writeBytes(chosen, replacement);

      if (c.refuseRow)
        remote.Exec(
            QStringLiteral("CREATE TRIGGER refuse_files BEFORE UPDATE ON Files FOR EACH ROW "
                           "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'the notebook refuses'"));
      (c.mode == TStallingProxy::GoneAfterPutOnto ? proxy.PutOnto : proxy.MovedOnto) = c.onto;
      proxy.Mode = c.mode;
      J.OnDialog(QStringLiteral("QFileDialog"), [&](QDialog &F) { J.AcceptFileDialog(F, chosen); });
      J.ExpectError(QString::fromUtf8(c.told));
      J.RightClickRow(J.ItemView(), J.ItemTree().Model()->IndexOfFile(id), {QStringLiteral("Reupload...")});
      J.VerifyAllAnswered();
      const QString told = J.Prompts().isEmpty() ? QString() : J.Prompts().last();
      if (c.refuseRow) remote.Exec(QStringLiteral("DROP TRIGGER refuse_files"));
      ASSERT_EQ(proxy.Mode.load(), TStallingProxy::Refuse) << "the server never went away";

      EXPECT_EQ(rowHash(J, id), hashBefore);
      EXPECT_TRUE(QFileInfo::exists(stored)) << "the row's path holds no bytes";
      const QStringList kept = namesBeside(stored);
      ASSERT_EQ(kept.size(), 1) << kept.join(QLatin1Char(' ')).toStdString();
      EXPECT_TRUE(kept[0].contains(QLatin1String(c.left))) << kept[0].toStdString();
      EXPECT_TRUE(told.contains(kept[0])) << "not told what is kept where: " << told.toStdString();
      EXPECT_TRUE(told.contains(QLatin1String(c.because))) << "the cause is not told: " << told.toStdString();
      if (c.refuseRow) {
        QFile former(QFileInfo(stored).absolutePath() + QLatin1Char('/') + kept[0]);
        EXPECT_TRUE(former.open(QIODevice::ReadOnly) && former.readAll() == original);
      }

      proxy.Mode = TStallingProxy::Relay;
      EXPECT_TRUE(J.WaitFor(
          [&] {
            QFile f(stored);
            return namesBeside(stored).isEmpty() && f.open(QIODevice::ReadOnly) && f.readAll() == original;
          },
          90000))
          << namesBeside(stored).join(QLatin1Char(' ')).toStdString();
      EXPECT_EQ(rowHash(J, id), hashBefore);
      EXPECT_EQ(audits(), auditBefore);
    });
    EXPECT_EQ(code, 0);
  }
}

// Who may not change a file (a guest, a user with a read-only share, anyone
// on a signed item) gets a read-only copy from a double click or "Open";
// what they do to it never reaches the store or the notebook. A user who
// may change the file gets a private copy, never the stored file itself.
TEST(FileJourneys, FilesAUserMayNotChangeOpenAsReadOnlyCopiesAndTheStoreKeepsItsBytes) {
  TJourney J;
  TDefaultApplication application;
  const int code = J.RunDemoNotebook([&] {
    TDataModel *dm = J.Session().DataModel();
    const QString root = J.StorageRoot();
    // Two stored files of two items; the second item is signed.
    struct TFileAt {
      qint32 Id = 0, Item = 0, Project = 0, Folder = 0;
      QString Title, Relative;
      QByteArray Bytes;
    };
    std::vector<TFileAt> found;
    for (const QStringList &r : J.Rows(QStringLiteral("SELECT f.Id, f.ItemID, i.ProjectID, COALESCE(i.FolderID, -1), f.Title "
                                                      "FROM Files f JOIN Items i ON i.Id = f.ItemID WHERE i.IsDeleted = 0 "
                                                      "ORDER BY f.Id"))) {
      const QString relative = dm->GetFileName(r[0].toInt()).replace(QLatin1Char('\\'), QLatin1Char('/'));
      const auto bytes = J.StoredBytes(relative);
      if (!bytes || bytes->isEmpty() || (!found.empty() && found[0].Item == r[1].toInt())) continue;
      found.push_back({r[0].toInt(), r[1].toInt(), r[2].toInt(), r[3].toInt(), r[4], relative, *bytes});
      if (found.size() == 2) break;
    }
    ASSERT_EQ(found.size(), 2u) << "the demo notebook holds stored files";
    const TFileAt *plain = &found[0], *signedOne = &found[1];
    const auto toSign = dm->Items().GetItem(signedOne->Item);
    ASSERT_TRUE(dm->Signatures().SignItem(toSign, dm->User(), J.DemoPassword(), QStringLiteral("Approved"), QString(),
                                          qortest::UnstoredDigests(*toSign)));
    const auto audits = [&] {
      return J.Int(QStringLiteral("SELECT COUNT(*) FROM AuditLog WHERE EntityType = ?"), {qint64(aetFile)});
    };
    const qint64 auditsBefore = audits();
    const QString hashes = QStringLiteral("SELECT Hash FROM Files WHERE Id = ?");
    const QString plainHash = J.Text(hashes, {qint64(plain->Id)}), signedHash = J.Text(hashes, {qint64(signedOne->Id)});

    const auto open = [&](const TFileAt &F, bool ByButton) {
      openLocation(J, F.Project, F.Folder);
      QModelIndex row;
      EXPECT_TRUE(J.WaitFor([&] {
        return (row = J.ItemTree().Model() ? J.ItemTree().Model()->IndexOfFile(F.Id) : QModelIndex()).isValid();
      })) << F.Title.toStdString();
      if (!row.isValid()) return QString();
      if (auto *tree = qobject_cast<QTreeView *>(&J.ItemView()))
        for (QModelIndex p = row.parent(); p.isValid(); p = p.parent()) tree->expand(p);
      const qsizetype before = application.Opened.size();
      if (ByButton) {
        TframeContentViewer *viewer = J.Main().ContentViewer;
        J.ClickRow(J.ItemView(), row);
        if (!J.WaitFor([&] { return viewer->CurrentFileId() == F.Id && viewer->btnOpen->isVisible(); })) return QString();
        J.Click(viewer->btnOpen);
      } else {
        J.DoubleClickRow(J.ItemView(), row);
      }
      if (!J.WaitFor([&] { return application.Opened.size() == before + 1; })) return QString();
      return application.Opened.last();
    };

    // The administrator: a private copy of the stored file (never the file
    // itself), and a read-only copy of a signed item's file.
    const QString own = open(*plain, false);
    EXPECT_FALSE(QFileInfo(own).canonicalFilePath().startsWith(QFileInfo(root).canonicalFilePath() + QLatin1Char('/')))
        << own.toStdString();
    EXPECT_EQ(modeOf(own), 0600);
    {
      QFile f(own);
      ASSERT_TRUE(f.open(QIODevice::ReadOnly));
      EXPECT_EQ(f.readAll(), plain->Bytes);
    }
    expectReadOnlyCopy(open(*signedOne, true), root, signedOne->Bytes);

    // A user the project is shared with to read, and a guest it is shared with to write.
    const auto project = dm->Projects().GetProject(plain->Project);
    ASSERT_TRUE(project);
    const qint32 adminId = dm->User()->Id;
    const auto reader = dm->Users().AddUser(QStringLiteral("rita"), QStringLiteral("Rita"), QStringLiteral("Reader"),
                                            QStringLiteral("Reader pass 1"), dbUser);
    const auto guest = dm->Users().AddUser(QStringLiteral("gus"), QStringLiteral("Gus"), QStringLiteral("Guest"),
                                           QStringLiteral("Guest pass 1"), dbGuest);
    ASSERT_TRUE(reader && guest);
    dm->ProjectPermissions().GrantAccess(project, reader, alReadOnly, adminId);
    dm->ProjectPermissions().GrantAccess(project, guest, alReadWrite, adminId);
    switchUser(J, QStringLiteral("rita"), QStringLiteral("Reader pass 1"));
    expectReadOnlyCopy(open(*plain, false), root, plain->Bytes);
    switchUser(J, QStringLiteral("gus"), QStringLiteral("Guest pass 1"));
    expectReadOnlyCopy(open(*plain, true), root, plain->Bytes);

    EXPECT_EQ(J.StoredBytes(plain->Relative), std::optional<QByteArray>(plain->Bytes));
    EXPECT_EQ(J.StoredBytes(signedOne->Relative), std::optional<QByteArray>(signedOne->Bytes));
    EXPECT_EQ(J.Text(hashes, {qint64(plain->Id)}), plainHash);
    EXPECT_EQ(J.Text(hashes, {qint64(signedOne->Id)}), signedHash);
    EXPECT_EQ(audits(), auditsBefore);
  });
  EXPECT_EQ(code, 0);
}

// A local file opened to be changed is a private copy the tracker watches:
// its save reaches the store with its hash and audit entry. Once the item is
// signed, Verify Integrity reads the stored bytes too and names the file
// whose bytes no longer match what was signed.
// Two different 128-byte blocks with the same MD5 (a published collision).
const char *const kSameMd5[2] = {
    "d131dd02c5e6eec4693d9a0698aff95c2fcab58712467eab4004583eb8fb7f8955ad340609f4b30283e488832571415a085125e8f7cdc99fd91dbdf2"
    "80373c5bd8823e3156348f5bae6dacd436c919c6dd53e2b487da03fd02396306d248cda0e99f33420f577ee8ce54b67080a80d1ec69821bcb6a8839396"
    "f9652b6ff72a70",
    "d131dd02c5e6eec4693d9a0698aff95c2fcab50712467eab4004583eb8fb7f8955ad340609f4b30283e4888325f1415a085125e8f7cdc99fd91dbd72"
    "80373c5bd8823e3156348f5bae6dacd436c919c6dd53e23487da03fd02396306d248cda0e99f33420f577ee8ce54b67080280d1ec69821bcb6a8839396"
    "f965ab6ff72a70"};

TEST(FileJourneys, LocalFilesOpenAsTrackedCopiesAndVerifyIntegrityReadsTheStoredBytes) {
  TJourney J;
  TDefaultApplication application;
  const int code = J.RunDemoNotebook([&] {
    TDataModel *dm = J.Session().DataModel();
    const QString root = J.StorageRoot();
    qint32 id = 0, item = 0, project = 0, folder = 0;
    QString relative, title;
    for (const QStringList &r : J.Rows(QStringLiteral("SELECT f.Id, f.ItemID, i.ProjectID, COALESCE(i.FolderID, -1), f.Title "
                                                      "FROM Files f JOIN Items i ON i.Id = f.ItemID WHERE i.IsDeleted = 0 "
                                                      "AND NOT EXISTS (SELECT 1 FROM Signatures s WHERE s.ItemId = i.Id) "
                                                      "ORDER BY f.Id"))) {
      const QString path = dm->GetFileName(r[0].toInt()).replace(QLatin1Char('\\'), QLatin1Char('/'));
      const auto bytes = J.StoredBytes(path);
      if (!bytes || bytes->isEmpty()) continue;
      id = r[0].toInt();
      item = r[1].toInt();
      relative = path;
      title = r[4];
      project = r[2].toInt();
      folder = r[3].toInt();
      break;
    }
    ASSERT_GT(id, 0) << "the demo notebook holds stored files";
    const auto open = [&] {
      openLocation(J, project, folder);
      QModelIndex row;
      ASSERT_TRUE(J.WaitFor(
          [&] { return (row = J.ItemTree().Model() ? J.ItemTree().Model()->IndexOfFile(id) : QModelIndex()).isValid(); }));
      if (auto *tree = qobject_cast<QTreeView *>(&J.ItemView()))
        for (QModelIndex p = row.parent(); p.isValid(); p = p.parent()) tree->expand(p);
      const qsizetype before = application.Opened.size();
      J.DoubleClickRow(J.ItemView(), row);
      ASSERT_TRUE(J.WaitFor([&] { return application.Opened.size() == before + 1; }));
    };
    open();
    if (::testing::Test::HasFatalFailure()) return;
    const QString copy = application.Opened.last();
    ASSERT_NE(QFileInfo(copy).canonicalFilePath(), QFileInfo(QDir(root).filePath(relative)).canonicalFilePath());

    // Saved in the other program: the tracker stores it.
    // One of a published pair of blocks with the same MD5.
    const QByteArray edited = QByteArray::fromHex(kSameMd5[0]);
    writeBytes(copy, edited);
    EXPECT_TRUE(J.WaitFor([&] { return J.StoredBytes(relative) == std::optional<QByteArray>(edited); }, 30000))
        << "the saved copy did not reach the store";
    EXPECT_TRUE(J.WaitFor(
        [&] { return J.Text(QStringLiteral("SELECT LOWER(Hash) FROM Files WHERE Id = ?"), {qint64(id)}) == md5(edited); }));
    EXPECT_EQ(J.Int(QStringLiteral("SELECT COUNT(*) FROM AuditLog WHERE EntityType = ? AND EntityId = ? AND Description = ?"),
                    {qint64(aetFile), qint64(id), QStringLiteral("Uploaded the changed file \"%1\"").arg(title)}),
              1);

    // Logged out, nothing watches the copy any more; it stays the user's (a
    // save into it is taken up by the next login). Opened again, the same copy.
    switchUser(J, J.DemoUser(), J.DemoPassword());
    dm = J.Session().DataModel();  // the session's own, new at login
    EXPECT_EQ(modeOf(copy), 0600);
    EXPECT_EQ(J.StoredBytes(relative), std::optional<QByteArray>(edited));
    open();
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_EQ(application.Opened.last(), copy);
    EXPECT_EQ(modeOf(copy), 0600);

    // Signed in the window (over the SHA-256 of the bytes stored), then the
    // stored bytes are changed behind the notebook's back.
    const QString itemTitle = J.Text(QStringLiteral("SELECT Title FROM Items WHERE Id = ?"), {qint64(item)});
    const auto onItem = [&](const QStringList &Menu) {
      QModelIndex at;
      ASSERT_TRUE(J.WaitFor([&] { return (at = J.FindRow(J.ItemView(), itemTitle)).isValid(); })) << itemTitle.toStdString();
      J.RightClickRow(J.ItemView(), at, Menu);
      J.VerifyAllAnswered();
    };
    J.OnDialog(QStringLiteral("dlgSign"), [&](QDialog &D) {
      J.Type(J.Find<QWidget>(QStringLiteral("edPassword"), &D), J.DemoPassword());
      J.Click(J.Find<QWidget>(QStringLiteral("btnSign"), &D));
    });
    J.ExpectInform(QStringLiteral("Item signed successfully."));
    onItem({QStringLiteral("Signature"), QStringLiteral("Sign Item...")});
    const QString sha256 =
        QString::fromLatin1(QCryptographicHash::hash(edited, QCryptographicHash::Sha256).toHex());
    EXPECT_TRUE(J.Text(QStringLiteral("SELECT SignedContent FROM Signatures WHERE ItemId = ?"), {qint64(item)})
                    .contains(QLatin1Char('|') + sha256 + QLatin1Char('|')));
    J.ChooseMenu({QStringLiteral("Project"), QStringLiteral("Refresh")});
    const auto verify = [&] { onItem({QStringLiteral("Signature"), QStringLiteral("Verify Integrity")}); };
    J.ExpectInform(QStringLiteral("Integrity check PASSED"));
    verify();
    // The other block of the pair: the row's MD5 still matches, the SHA-256 signed does not.
    const QByteArray other = QByteArray::fromHex(kSameMd5[1]);
    ASSERT_EQ(md5(other), md5(edited));
    writeBytes(QDir(root).filePath(relative), other);
    J.ExpectError(
        QStringLiteral("Integrity check FAILED! The stored bytes of these files differ from the signed content:\n\"%1\"")
            .arg(title));
    verify();
  });
  EXPECT_EQ(code, 0);
}

// Remote: a user with a read-only share and a guest get read-only copies
// that are never tracked; a user whose share is made read-only after he
// opened a copy, or whose item is signed after he opened it, has his later
// save refused, told, and kept off the store.
TEST(FileJourneys, RemoteFilesAUserMayNotChangeNeverReachTheStore) {
  QOR_REMOTE_NOTEBOOK_OR_SKIP(nb);
  TJourney J;
  TDefaultApplication application;
  TRemoteJourney remote(J, *nb);
  const QByteArray original = filled(3000, 'c');
  const QString readTitle = QStringLiteral("shared to read"), writeTitle = QStringLiteral("shared to write");
  QList<qint32> ids;
  const int code = J.Run({}, [&] {
    ids = remote.AddFiles({{readTitle, QStringLiteral(".xyz"), original}, {writeTitle, QStringLiteral(".xyz"), original}});
    ASSERT_EQ(ids.size(), 2);
    TDataModel *dm = J.Session().DataModel();
    const auto project =
        dm->Projects().GetProject(qint32(J.Int(QStringLiteral("SELECT Id FROM Projects WHERE Title = 'Tracked'"))));
    ASSERT_TRUE(project);
    const qint32 adminId = dm->User()->Id;
    const struct {
      const char *Name;
      TDBRole Role;
      TAccessLevel Share;
    } users[] = {{"rita", dbUser, alReadOnly}, {"gus", dbGuest, alReadWrite}, {"wanda", dbUser, alReadWrite}};
    for (const auto &u : users) {
      const auto user = dm->Users().AddUser(QString::fromLatin1(u.Name), QStringLiteral("Test"), QStringLiteral("User"),
                                            QStringLiteral("Pass of %1").arg(u.Name), u.Role);
      ASSERT_TRUE(user);
      dm->ProjectPermissions().GrantAccess(project, user, u.Share, adminId);
    }
    const QString store = J.Path(QStringLiteral("store"));

    switchUser(J, QStringLiteral("rita"), QStringLiteral("Pass of rita"));
    remote.ShowProject();
    const qsizetype before = application.Opened.size();
    J.DoubleClickRow(J.ItemView(), J.FindRow(J.ItemView(), readTitle));
    ASSERT_TRUE(J.WaitFor([&] { return application.Opened.size() == before + 1; }, 60000));
    expectReadOnlyCopy(application.Opened.last(), store, original);
    EXPECT_TRUE(remote.Tracker()->Entries().empty());

    // A guest has no double click: the viewer's own "Open".
    switchUser(J, QStringLiteral("gus"), QStringLiteral("Pass of gus"));
    remote.ShowProject();
    expectReadOnlyCopy(remote.OpenWithItsViewer(application, readTitle, ids[0]), store, original);
    EXPECT_TRUE(remote.Tracker()->Entries().empty());

    // Opened while the share allowed writing, saved after it was made read-only.
    switchUser(J, QStringLiteral("wanda"), QStringLiteral("Pass of wanda"));
    remote.ShowProject();
    const QString copy = remote.OpenWithItsViewer(application, writeTitle, ids[1]);
    ASSERT_FALSE(copy.isEmpty());
    ASSERT_TRUE(remote.Tracker()->IsTracked(copy));
    J.Database()->exec(QStringLiteral("UPDATE ProjectPermissions SET AccessLevel = ? WHERE UserID = ?"),
                       {qint64(alReadOnly), qint64(J.Session().User()->Id)});
    const QString refused = QStringLiteral("The changes to \"%1\" were not uploaded. The project is read-only.").arg(writeTitle);
    J.ExpectWarn(refused);
    writeBytes(copy, filled(3100, 'z'));
    EXPECT_TRUE(J.WaitFor([&] { return J.Prompts().contains(refused); }, 20000)) << J.Prompts().join(" | ").toStdString();
    J.ExpectWarn(QStringLiteral("Changes to these files were not uploaded"));

    // Opened by one who may change it, saved after the item was signed in the window.
    switchUser(J, QStringLiteral("admin"), QStringLiteral("secret1"));
    remote.ShowProject();
    const QString opened = remote.OpenWithItsViewer(application, readTitle, ids[0]);
    ASSERT_FALSE(opened.isEmpty());
    ASSERT_TRUE(remote.Tracker()->IsTracked(opened));
    J.OnDialog(QStringLiteral("dlgSign"), [&](QDialog &D) {
      J.Type(J.Find<QWidget>(QStringLiteral("edPassword"), &D), QStringLiteral("secret1"));
      J.Click(J.Find<QWidget>(QStringLiteral("btnSign"), &D));
    });
    J.ExpectInform(QStringLiteral("Item signed successfully."));
    J.RightClickRow(J.ItemView(), J.FindRow(J.ItemView(), QStringLiteral("Run 1")),
                    {QStringLiteral("Signature"), QStringLiteral("Sign Item...")});
    J.VerifyAllAnswered();
    ASSERT_EQ(J.Int(QStringLiteral("SELECT COUNT(*) FROM Signatures WHERE ItemId = ?"), {qint64(remote.ItemId)}), 1);
    const QString signedRefused =
        QStringLiteral("The changes to \"%1\" were not uploaded. The item is signed and cannot be modified.").arg(readTitle);
    J.ExpectWarn(signedRefused);
    writeBytes(opened, filled(3200, 'y'));
    EXPECT_TRUE(J.WaitFor([&] { return J.Prompts().contains(signedRefused); }, 20000)) << J.Prompts().join(" | ").toStdString();
    J.ExpectWarn(QStringLiteral("Changes to these files were not uploaded"));
  });
  EXPECT_EQ(code, 0);
  ASSERT_EQ(ids.size(), 2);
  remote.ExpectAsAdded(ids[0], original);
  remote.ExpectAsAdded(ids[1], original);
}

// Remote: signed in the window over the SHA-256 of the bytes in the store;
// Verify Integrity reads them there again, passes, and fails once other
// bytes stand in their place. Each check leaves its audit row.
TEST(FileJourneys, RemoteVerifyIntegrityReadsTheSha256OfTheBytesInTheStore) {
  QOR_REMOTE_NOTEBOOK_OR_SKIP(nb);
  TJourney J;
  TRemoteJourney remote(J, *nb);
  const QByteArray original = filled(3000, 's');
  const QString title = QStringLiteral("signed scan");
  const int code = J.Run({}, [&] {
    const QList<qint32> ids = remote.AddFiles({{title, QStringLiteral(".xyz"), original}});
    ASSERT_EQ(ids.size(), 1);
    const auto onItem = [&](const QStringList &Menu) {
      QModelIndex at;
      ASSERT_TRUE(J.WaitFor([&] { return (at = J.FindRow(J.ItemView(), QStringLiteral("Run 1"))).isValid(); }));
      J.RightClickRow(J.ItemView(), at, Menu);
      J.VerifyAllAnswered();
    };
    J.OnDialog(QStringLiteral("dlgSign"), [&](QDialog &D) {
      J.Type(J.Find<QWidget>(QStringLiteral("edPassword"), &D), QStringLiteral("secret1"));
      J.Click(J.Find<QWidget>(QStringLiteral("btnSign"), &D));
    });
    J.ExpectInform(QStringLiteral("Item signed successfully."));
    onItem({QStringLiteral("Signature"), QStringLiteral("Sign Item...")});
    const QString sha256 = QString::fromLatin1(QCryptographicHash::hash(original, QCryptographicHash::Sha256).toHex());
    EXPECT_TRUE(J.Text(QStringLiteral("SELECT SignedContent FROM Signatures WHERE ItemId = ?"), {qint64(remote.ItemId)})
                    .contains(QLatin1Char('|') + sha256 + QLatin1Char('|')));
    const auto checks = [&] {
      return J.Int(QStringLiteral("SELECT COUNT(*) FROM AuditLog WHERE EntityType = ? AND EntityId = ? AND Description "
                                  "LIKE 'Integrity check%'"),
                   {qint64(aetSignature), qint64(remote.ItemId)});
    };
    J.ExpectInform(QStringLiteral("Integrity check PASSED"));
    onItem({QStringLiteral("Signature"), QStringLiteral("Verify Integrity")});
    EXPECT_EQ(checks(), 1);

    const QString other = J.Path(QStringLiteral("other.xyz"));
    writeBytes(other, filled(3000, 't'));
    ASSERT_TRUE(TWebDAVClient(nb->WebDAVUrl, nb->WebDAVUser, nb->WebDAVPassword).UploadFile(other, remote.Remote.value(ids[0])));
    J.ExpectError(
        QStringLiteral("Integrity check FAILED! The stored bytes of these files differ from the signed content:\n\"%1\"")
            .arg(title));
    onItem({QStringLiteral("Signature"), QStringLiteral("Verify Integrity")});
    EXPECT_EQ(checks(), 2);
  });
  EXPECT_EQ(code, 0);
}

// Files of "Run 1" under the item tree's "Run 2", shown: a second item as
// another client made it.
void addSecondItem(TJourney &J, TRemoteJourney &Remote) {
  TDataModel *dm = J.Session().DataModel();
  const auto run1 = dm->Items().GetItem(Remote.ItemId);
  ASSERT_TRUE(run1);
  dm->Items().AssignProject(run1->ProjectID, run1->FolderID);
  ASSERT_TRUE(dm->Items().AddItem(TItemType::Measurement, QStringLiteral("Run 2"), TItemLevel::Item, 0, QString(), nullptr,
                                  nullptr, dm->User()->Id, QString()));
  J.ChooseMenu({QStringLiteral("Project"), QStringLiteral("Refresh")});
  Remote.ShowProject();
}

// Move to...: the file under the item of that title.
void moveFileTo(TJourney &J, const QString &File, const QString &Target) {
  J.OnDialog(QStringLiteral("QDialog"), [&](QDialog &D) {
    auto *list = J.Find<QListWidget>(QStringLiteral("lbTargets"), &D);
    QListWidgetItem *row = nullptr;
    for (int r = 0; list && r < list->count(); ++r)
      if (list->item(r)->text().trimmed() == Target) row = list->item(r);
    ASSERT_TRUE(row) << Target.toStdString();
    J.Click(list->viewport(), list->visualItemRect(row).center());
    J.ClickButton(&D, QStringLiteral("Move"));
  });
  J.RightClickRow(J.ItemView(), J.FindRow(J.ItemView(), File), {QStringLiteral("Move to...")});
  J.VerifyAllAnswered();
}

// New WebDAV settings replace the session's store: deleting, renaming and
// moving stored files later in the same session, renaming their item and
// purging it from the recycle bin work on the store open then, and Copy
// Path names it.
TEST(FileJourneys, RemoteFileCommandsAfterNewStoreSettingsWorkOnTheStoreOpenThen) {
  QOR_REMOTE_NOTEBOOK_OR_SKIP(nb);
  TJourney J;
  TRemoteJourney remote(J, *nb);
  const QByteArray gone = filled(2700, 'd'), renamed = filled(2500, 'r'), moved = filled(2600, 'm');
  const int code = J.Run({}, [&] {
    const QList<qint32> ids = remote.AddFiles({{QStringLiteral("to delete"), QStringLiteral(".xyz"), gone},
                                               {QStringLiteral("to rename"), QStringLiteral(".xyz"), renamed},
                                               {QStringLiteral("to move"), QStringLiteral(".xyz"), moved}});
    ASSERT_EQ(ids.size(), 3);
    addSecondItem(J, remote);
    writeStoreAddressAnotherWay(J);
    ASSERT_TRUE(J.Session().WebDAV()->BaseUrl().contains(QStringLiteral("localhost")));

    J.ClickRow(J.ItemView(), J.FindRow(J.ItemView(), QStringLiteral("to delete")));
    J.ExpectAsk(QStringLiteral("Delete file \"to delete\"?"), IPrompter::Yes);
    J.Key(&J.ItemView(), Qt::Key_Delete);
    J.VerifyAllAnswered();
    EXPECT_EQ(J.Int(QStringLiteral("SELECT COUNT(*) FROM Files WHERE Id = ?"), {qint64(ids[0])}), 0);

    J.OnDialog(QStringLiteral("dlgFileEdit"), [&](QDialog &D) {
      J.Type(J.Find<QWidget>(QStringLiteral("edtTitle"), &D), QStringLiteral("renamed"));
      J.Click(J.Find<QWidget>(QStringLiteral("btnOK"), &D));
    });
    J.RightClickRow(J.ItemView(), J.FindRow(J.ItemView(), QStringLiteral("to rename")), {QStringLiteral("Edit")});
    J.VerifyAllAnswered();
    EXPECT_EQ(J.Text(QStringLiteral("SELECT Title FROM Files WHERE Id = ?"), {qint64(ids[1])}), QStringLiteral("renamed"));

    moveFileTo(J, QStringLiteral("to move"), QStringLiteral("Run 2"));
    EXPECT_EQ(
        J.Text(QStringLiteral("SELECT i.Title FROM Files f JOIN Items i ON i.ID = f.ItemID WHERE f.Id = ?"), {qint64(ids[2])}),
        QStringLiteral("Run 2"));

    // The item's folder in the store follows its title.
    J.OnDialog(QStringLiteral("dlgItem"), [&](QDialog &D) {
      J.Type(J.Find<QWidget>(QStringLiteral("edTitle"), &D), QStringLiteral("Run 1 renamed"));
      J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
    });
    J.ClickRow(J.ItemView(), J.FindRow(J.ItemView(), QStringLiteral("Run 1")));
    J.Click(J.ItemTree().BtnEdit);
    J.VerifyAllAnswered();

    // Rows and store agree, each file's bytes where its row says.
    EXPECT_EQ(storedFiles(nb->WebDAVRoot), rowPaths(J));
    const QStringList paths = rowPaths(J);
    ASSERT_EQ(paths.size(), 2);
    TWebDAVClient store(nb->WebDAVUrl, nb->WebDAVUser, nb->WebDAVPassword);
    for (const QString &path : paths)
      EXPECT_EQ(store.DownloadToStream(path),
                std::optional<QByteArray>(path.contains(QStringLiteral("renamed.xyz")) ? renamed : moved))
          << path.toStdString();
    EXPECT_TRUE(std::any_of(paths.begin(), paths.end(), [](const QString &p) {
      return p.contains(QStringLiteral("Run 1 renamed/"));
    })) << paths.join(" | ").toStdString();

    J.RightClickRow(J.ItemView(), J.FindRow(J.ItemView(), QStringLiteral("renamed")), {QStringLiteral("Copy Path")});
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith(J.Session().WebDAV()->BaseUrl()))
        << QGuiApplication::clipboard()->text().toStdString();

    // "Run 2" to the recycle bin and purged there: its file leaves the store.
    J.ClickRow(J.ItemView(), J.FindRow(J.ItemView(), QStringLiteral("Run 2")));
    J.ExpectAsk(QStringLiteral("recycle bin"), IPrompter::Yes);
    J.Key(&J.ItemView(), Qt::Key_Delete);
    J.OnDialog(QStringLiteral("dlgRecycleBin"), [&](QDialog &D) {
      auto *list = J.Find<QAbstractItemView>(QStringLiteral("lvItems"), &D);
      J.ClickRow(*list, J.FindRow(*list, QStringLiteral("Run 2")));
      J.ExpectAsk(QStringLiteral("Permanently delete this item?"), IPrompter::Yes);
      J.Click(J.Find<QWidget>(QStringLiteral("btnPurge"), &D));
      J.Click(J.Find<QWidget>(QStringLiteral("btnClose"), &D));
    });
    J.ChooseMenu({QStringLiteral("Tools"), QStringLiteral("Recycle Bin")});
    J.VerifyAllAnswered();
    EXPECT_EQ(J.Int(QStringLiteral("SELECT COUNT(*) FROM Files WHERE Id = ?"), {qint64(ids[2])}), 0);
    EXPECT_EQ(storedFiles(nb->WebDAVRoot), rowPaths(J));
    EXPECT_EQ(rowPaths(J).size(), 1);
  });
  EXPECT_EQ(code, 0);
}

// Remote files whose bytes the server does not have (removed there, or
// declared without contents by an import) say so in the viewer, as local ones
// do, whether their viewer takes a preview or the whole file; nothing is
// fetched, nothing in the store or the rows changes.
TEST(FileJourneys, RemoteFilesMissingOnTheServerSayTheirContentsAreNotInTheStore) {
  QOR_REMOTE_NOTEBOOK_OR_SKIP(nb);
  TJourney J;
  TRemoteJourney remote(J, *nb);
  const int code = J.Run({}, [&] {
    const QList<qint32> ids = remote.AddFiles({{QStringLiteral("trajectory"), QStringLiteral(".dump"), filled(3000, 't')},
                                               {QStringLiteral("micrograph"), QStringLiteral(".png"), filled(2000, 'p')},
                                               {QStringLiteral("kept"), QStringLiteral(".csv"), QByteArray("c;d\n3;4\n")}});
    ASSERT_EQ(ids.size(), 3);
    TWebDAVClient store(nb->WebDAVUrl, nb->WebDAVUser, nb->WebDAVPassword);
    for (const qint32 id : {ids[0], ids[1]}) ASSERT_TRUE(store.DeleteResource(remote.Remote[id]));
    const QStringList stored = storedFiles(nb->WebDAVRoot);
    const auto rows = J.Rows(QStringLiteral("SELECT Id, Title, Hash, Version FROM Files ORDER BY Id"));
    TframeContentViewer *viewer = J.Main().ContentViewer;
    for (const qint32 id : {ids[0], ids[1]}) {
      const QString name = QFileInfo(remote.Remote[id]).fileName();
      SCOPED_TRACE(name.toStdString());
      // A file shown first: the missing one takes its place.
      J.ClickRow(J.ItemView(), J.FindRow(J.ItemView(), QStringLiteral("kept")));
      ASSERT_TRUE(J.WaitFor([&] { return viewer->CurrentFileId() == ids[2]; }, 30000));
      J.ClickRow(J.ItemView(),
                 J.FindRow(J.ItemView(), id == ids[0] ? QStringLiteral("trajectory") : QStringLiteral("micrograph")));
      const QString missing = MissingContentsText(name);
      EXPECT_TRUE(J.WaitFor([&] { return viewer->ActiveCard() == viewer->MessageCard; }, 30000));
      EXPECT_EQ(viewer->lblMessage->text(), missing);
      EXPECT_EQ(viewer->CurrentFileId(), 0);
      EXPECT_FALSE(viewer->pnlDownload->isVisible());
      // The status bar's path shares its place with passing work (a preview
      // made in the background), which gives it back when done.
      EXPECT_TRUE(J.WaitFor([&] { return J.Main().spCurrentFilePath->text() == missing; }, 30000))
          << "no address where nothing lies: " << J.Main().spCurrentFilePath->text().toStdString();
      EXPECT_FALSE(QFileInfo::exists(TParallelDownloader::LocalPathFor(remote.Remote[id], id)));
      EXPECT_FALSE(QFileInfo::exists(TFileOpenRoad::PartialCopyPath(remote.Remote[id], id)));
    }
    EXPECT_EQ(storedFiles(nb->WebDAVRoot), stored);
    EXPECT_EQ(J.Rows(QStringLiteral("SELECT Id, Title, Hash, Version FROM Files ORDER BY Id")), rows);
  });
  EXPECT_EQ(code, 0);
}

// Against a server that stops answering, the store's work keeps the window
// turning, with a progress window that says what it waits for: a file
// deleted, a file exported. Once the server answers, rows and store are
// right. A cancelled rename leaves the file as it was.
TEST(FileJourneys, RemoteFileCommandsAgainstAStalledServerKeepTheWindowTurning) {
  QOR_REMOTE_NOTEBOOK_OR_SKIP(nb);
  TStallingProxy proxy{QUrl(nb->WebDAVUrl)};
  TJourney J;
  TRemoteJourney remote(J, throughProxy(*nb, proxy));
  const QByteArray gone = filled(2700, 'd'), exported = filled(300 * 1024, 'e');
  // Stalls the server once the command has begun; it answers again after 1.5 s.
  struct TStall {
    std::optional<TLoopWatch> Watch;
    QStringList Windows;  // the progress windows' texts seen
    QTimer Poll;
  } stall;
  const auto stallDuring = [&](const std::function<void()> &Command) {
    stall.Watch.reset();
    stall.Windows.clear();
    proxy.Mode = TStallingProxy::Stall;
    QTimer::singleShot(0, [&] { stall.Watch.emplace(); });
    QTimer::singleShot(1500, [&] { proxy.Mode = TStallingProxy::Relay; });
    QObject::connect(&stall.Poll, &QTimer::timeout, [&] {
      if (QProgressDialog *d = progressWindow(); d && !stall.Windows.contains(d->labelText())) stall.Windows << d->labelText();
    });
    stall.Poll.start(50);
    Command();
    stall.Poll.stop();
    stall.Poll.disconnect();
    proxy.Mode = TStallingProxy::Relay;
    ASSERT_TRUE(stall.Watch);
    EXPECT_GE(stall.Watch->Turns, 60) << "the event loop came round while the server stalled";
    // Held by the command, the loop would stop for the whole 1.5 s stall.
    EXPECT_LT(stall.Watch->Longest, 1200) << "longest gap of the event loop (ms)";
  };
  const int code = J.Run({}, [&] {
    const QList<qint32> ids = remote.AddFiles({{QStringLiteral("to delete"), QStringLiteral(".xyz"), gone},
                                               {QStringLiteral("to export"), QStringLiteral(".xyz"), exported}});
    ASSERT_EQ(ids.size(), 2);

    J.ClickRow(J.ItemView(), J.FindRow(J.ItemView(), QStringLiteral("to delete")));
    J.ExpectAsk(QStringLiteral("Delete file \"to delete\"?"), IPrompter::Yes);
    stallDuring([&] { J.Key(&J.ItemView(), Qt::Key_Delete); });
    J.VerifyAllAnswered();
    EXPECT_TRUE(stall.Windows.contains(QStringLiteral("Deleting \"to delete\"..."))) << stall.Windows.join(" | ").toStdString();
    EXPECT_EQ(J.Int(QStringLiteral("SELECT COUNT(*) FROM Files WHERE Id = ?"), {qint64(ids[0])}), 0);
    EXPECT_EQ(storedFiles(nb->WebDAVRoot), rowPaths(J));

    const QString target = J.Path(QStringLiteral("out/exported.xyz"));
    QDir().mkpath(QFileInfo(target).absolutePath());
    J.OnDialog(QStringLiteral("QFileDialog"), [&](QDialog &F) { J.AcceptFileDialog(F, target); });
    stallDuring([&] {
      J.RightClickRow(J.ItemView(), J.FindRow(J.ItemView(), QStringLiteral("to export")), {QStringLiteral("Export...")});
    });
    J.VerifyAllAnswered();
    EXPECT_TRUE(stall.Windows.contains(QStringLiteral("Downloading \"to export\"...")))
        << stall.Windows.join(" | ").toStdString();
    QFile out(target);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly)) << target.toStdString();
    EXPECT_EQ(out.readAll(), exported);

    // Renaming while the server stalls, cancelled: nothing changes.
    const QStringList before = storedFiles(nb->WebDAVRoot);
    proxy.Mode = TStallingProxy::Stall;
    bool cancelled = false;
    QTimer cancel;
    QObject::connect(&cancel, &QTimer::timeout, [&] {
      QProgressDialog *d = progressWindow();
      if (!d || cancelled || d->labelText() != QStringLiteral("Renaming \"to export\"...")) return;
      J.Click(d->findChild<QPushButton *>());
      cancelled = true;
      // The server answers again once the request is given up: the move back finds nothing moved.
      QTimer::singleShot(2500, [&] { proxy.Mode = TStallingProxy::Relay; });
    });
    cancel.start(50);
    J.OnDialog(QStringLiteral("dlgFileEdit"), [&](QDialog &D) {
      J.Type(J.Find<QWidget>(QStringLiteral("edtTitle"), &D), QStringLiteral("never renamed"));
      J.Click(J.Find<QWidget>(QStringLiteral("btnOK"), &D));
    });
    J.RightClickRow(J.ItemView(), J.FindRow(J.ItemView(), QStringLiteral("to export")), {QStringLiteral("Edit")});
    J.VerifyAllAnswered();
    cancel.stop();
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(J.Text(QStringLiteral("SELECT Title FROM Files WHERE Id = ?"), {qint64(ids[1])}), QStringLiteral("to export"));
    EXPECT_TRUE(J.WaitFor([&] { return storedFiles(nb->WebDAVRoot) == before; }, 15000))
        << storedFiles(nb->WebDAVRoot).join(" | ").toStdString();
    EXPECT_EQ(storedFiles(nb->WebDAVRoot), rowPaths(J));
  });
  EXPECT_EQ(code, 0);
}

// A folder dragged onto another project while the store stalls: its stored
// files move on a worker while the window keeps turning. Cancelled, or
// refused by the store, nothing moves; once the store answers, rows and
// bytes move together. Either way the rows name where the bytes are.
TEST(FileJourneys, RemoteAFolderDraggedOntoAnotherProjectWhileTheStoreStallsKeepsTheWindowTurning) {
  QOR_REMOTE_NOTEBOOK_OR_SKIP(nb);
  TStallingProxy proxy{QUrl(nb->WebDAVUrl)};
  TJourney J;
  TRemoteJourney remote(J, throughProxy(*nb, proxy));
  const int code = J.Run({}, [&] {
    const QList<qint32> ids = remote.AddFiles({{QStringLiteral("spectrum"), QStringLiteral(".xyz"), filled(200 * 1024, 's')},
                                               {QStringLiteral("trace"), QStringLiteral(".xyz"), filled(4000, 't')}});
    ASSERT_EQ(ids.size(), 2);
    // The item lies in a folder of its project; another project waits for it.
    TDataModel &dm = *J.Session().DataModel();
    const auto admin = dm.User();
    const qint32 tracked = qint32(J.Int(QStringLiteral("SELECT Id FROM Projects WHERE Title = 'Tracked'")));
    const auto folder = dm.Projects().AddFolder(QStringLiteral("Batch"), QString(), tracked, 0, admin->Id);
    ASSERT_TRUE(folder);
    ASSERT_TRUE(dm.Items().MoveProc(dm.Items().GetItem(remote.ItemId), tracked, folder->Id, admin->Id));
    const qint32 destination = dm.Projects().AddProject(QStringLiteral("Destination"), QString(), admin)->Id;
    J.ChooseMenu({QStringLiteral("Project"), QStringLiteral("Refresh")});
    const auto projectOfFolder = [&] {
      return J.Int(QStringLiteral("SELECT ProjectID FROM Folders WHERE Id = ?"), {qint64(folder->Id)});
    };
    const auto projectOfItem = [&] {
      return J.Int(QStringLiteral("SELECT ProjectID FROM Items WHERE ID = ?"), {qint64(remote.ItemId)});
    };
    const auto drag = [&](const QString &To) {
      auto &tree = J.ProjectView();
      ASSERT_TRUE(J.WaitFor([&] { return J.FindRow(tree, QStringLiteral("Batch")).isValid() && projectRow(J, To).isValid(); }));
      J.Drag(tree.viewport(), J.RowPoint(tree, J.FindRow(tree, QStringLiteral("Batch"))), tree.viewport(),
             J.RowPoint(tree, projectRow(J, To)));
    };
    const QString moving = QStringLiteral("Moving the stored files of \"Batch\"...");
    ASSERT_EQ(storedFiles(nb->WebDAVRoot), rowPaths(J));

    // The store stalls and the user cancels: the window turned meanwhile, and nothing moved.
    proxy.Mode = TStallingProxy::Stall;
    std::optional<TLoopWatch> watch;
    bool cancelled = false;
    QElapsedTimer shown;
    QTimer cancel;
    QObject::connect(&cancel, &QTimer::timeout, [&] {
      QProgressDialog *d = progressWindow();
      if (!d) return;
      if (!shown.isValid()) shown.start();
      if (cancelled || shown.elapsed() < 1500) return;
      EXPECT_EQ(d->labelText(), moving);
      auto *button = d->findChild<QPushButton *>();
      ASSERT_NE(button, nullptr) << "the progress window offers Cancel";
      J.Click(button);
      cancelled = true;
      // The server answers again once the request is given up: what moved goes back.
      QTimer::singleShot(2000, [&] { proxy.Mode = TStallingProxy::Relay; });
    });
    cancel.start(50);
    watch.emplace();
    drag(QStringLiteral("Destination"));
    EXPECT_TRUE(J.WaitFor([&] { return cancelled && !progressWindow(); }, 30000)) << "the move was not cancelled";
    cancel.stop();
    ASSERT_TRUE(watch);
    EXPECT_GE(watch->Turns, 20) << "the event loop came round while the server stalled";
    EXPECT_LT(watch->Longest, 1200) << "longest gap of the event loop (ms)";
    EXPECT_EQ(projectOfFolder(), tracked);
    EXPECT_EQ(projectOfItem(), tracked);
    EXPECT_TRUE(J.WaitFor([&] { return storedFiles(nb->WebDAVRoot) == rowPaths(J); }, 15000))
        << storedFiles(nb->WebDAVRoot).join(" | ").toStdString();

    // A store that refuses: told, and nothing moved.
    proxy.Mode = TStallingProxy::Refuse;
    J.ExpectWarn(QStringLiteral("could not be moved"));
    drag(QStringLiteral("Destination"));
    EXPECT_TRUE(J.WaitFor([&] { return !progressWindow(); }, 30000));
    J.VerifyAllAnswered();
    proxy.Mode = TStallingProxy::Relay;
    EXPECT_EQ(projectOfFolder(), tracked);
    EXPECT_EQ(storedFiles(nb->WebDAVRoot), rowPaths(J));

    // A stall that ends by itself: the window turns, then rows and bytes have moved together.
    proxy.Mode = TStallingProxy::Stall;
    watch.emplace();
    QTimer::singleShot(2500, [&] { proxy.Mode = TStallingProxy::Relay; });
    drag(QStringLiteral("Destination"));
    EXPECT_TRUE(J.WaitFor([&] { return projectOfFolder() == destination; }, 30000)) << "the folder was not moved";
    ASSERT_TRUE(watch);
    EXPECT_LT(watch->Longest, 1200) << "longest gap of the event loop (ms)";
    EXPECT_EQ(projectOfItem(), destination);
    EXPECT_EQ(storedFiles(nb->WebDAVRoot), rowPaths(J));
    EXPECT_EQ(
        J.Int(QStringLiteral(
                  "SELECT COUNT(*) FROM AuditLog WHERE EntityType = ? AND EntityId = ? AND Description LIKE 'Moved folder%'"),
              {qint64(aetFolder), qint64(folder->Id)}),
        1);
  });
  EXPECT_EQ(code, 0);
}

// A new local notebook is its user's alone: the database and its -wal and
// -shm files, the storage root with every folder below it, and every file
// stored there, the demo's and one added through the window.
TEST(FileJourneys, ANewNotebookItsStorageAndItsStoredFilesArePrivate) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    const auto rows =
        J.Rows(QStringLiteral("SELECT i.Title, i.ProjectID, COALESCE(i.FolderID, -1) FROM Files f "
                              "JOIN Items i ON i.Id = f.ItemID WHERE f.Title = 'XRD_scan'"));
    ASSERT_EQ(rows.size(), 1);
    openLocation(J, rows[0][1].toLongLong(), rows[0][2].toLongLong());
    ASSERT_TRUE(J.WaitFor([&] { return J.FindRow(J.ItemView(), rows[0][0]).isValid(); }));
    J.OnDialog(QStringLiteral("dlgFile"), [&](QDialog &D) {
      J.Type(J.Find<QComboBox>(QStringLiteral("FileOpenComboBox"), &D),
             TJourney::ShippedFile(QStringLiteral("DemoFiles/Measurements/Files/IV_sweep.csv")));
      J.Type(J.Find<QWidget>(QStringLiteral("edName"), &D), QStringLiteral("added sweep"));
      auto *filter = J.Find<QComboBox>(QStringLiteral("FilterCombo"), &D);
      if (filter) filter->setCurrentIndex(filter->count() - 1);
      J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
    });
    J.RightClickRow(J.ItemView(), J.FindRow(J.ItemView(), rows[0][0]), {QStringLiteral("Add"), QStringLiteral("File...")});
    const QStringList added = J.StoredFiles().filter(QStringLiteral("added sweep"));
    ASSERT_EQ(added.size(), 1) << J.StoredFiles().join(QStringLiteral(", ")).toStdString();
    auto *previews = J.Main().findChild<TPreviewWiring *>();
    ASSERT_TRUE(J.WaitFor([&] { return !previews->Queue().IsRunning(); }, 30000));

    for (const char *suffix : {"", "-wal", "-shm"}) {
      const QString db = J.Path(QStringLiteral("notebook.db")) + QLatin1String(suffix);
      EXPECT_EQ(modeOf(db), 0600) << db.toStdString();
    }
    const QString root = J.StorageRoot();
    EXPECT_EQ(modeOf(root), 0700) << root.toStdString();
    int files = 0;
    for (QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
         it.hasNext();) {
      const QString path = it.next();
      const bool folder = QFileInfo(path).isDir();
      files += !folder;
      EXPECT_EQ(modeOf(path), folder ? 0700 : 0600) << path.toStdString();
    }
    EXPECT_GT(files, 10) << "the demo's files are stored";
  });
  EXPECT_EQ(code, 0);
}

TEST(FileJourneys, PicturesMadeWhileAFileIsShownLeaveItsViewAsTheUserLeftIt) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    TDataModel *dm = J.Session().DataModel();
    const auto rows =
        J.Rows(QStringLiteral("SELECT f.Id, f.ItemID, i.ProjectID, i.FolderID FROM Files f "
                              "JOIN Items i ON i.Id = f.ItemID WHERE f.Title = 'XRD_scan'"));
    ASSERT_EQ(rows.size(), 1) << "the demo notebook holds the X-ray scan";
    const qint32 xrdId = rows[0][0].toInt(), itemId = rows[0][1].toInt();
    const qint32 projectId = rows[0][2].toInt(), folderId = rows[0][3].toInt();
    // Two more tables beside it that no viewer can read: one empty, one garbage.
    const auto item = dm->Items().GetItem(itemId);
    const auto csv = dm->FileTypes().GetFileTypeByExt(QStringLiteral(".csv"));
    const qint32 userId = dm->User()->Id;
    QList<qint32> unreadable;
    for (const auto &[title, bytes] :
         {std::pair{QStringLiteral("empty table"), QByteArray()},
          std::pair{QStringLiteral("broken table"), QByteArray("\x01\x02\xff\xfe;;\x00\x00\x07", 9)}}) {
      const auto f = dm->Items().AddFile(csv, title, userId, item);
      ASSERT_TRUE(f);
      writeBytes(QDir(J.StorageRoot()).filePath(dm->GetFileName(f->Id).replace('\\', '/')), bytes);
      unreadable << f->Id;
    }
    // The user's stored view of the scan: zoomed in.
    const QString zoom = QStringLiteral(R"({"v":1,"xMin":20,"xMax":40,"yMin":0,"yMax":2000,"xAuto":false,"yAuto":false})");
    dm->ViewerStates().SaveOrUpdate(userId, xrdId, QStringLiteral("Columnar Data Viewer"), zoom);

    openLocation(J, projectId, folderId);
    ASSERT_TRUE(J.WaitFor([&] { return J.FindRow(J.ItemView(), QStringLiteral("XRD_scan")).isValid(); }));
    TframeContentViewer *viewer = J.Main().ContentViewer;
    J.ClickRow(J.ItemView(), J.FindRow(J.ItemView(), QStringLiteral("XRD_scan")));
    ASSERT_TRUE(J.WaitFor([&] { return viewer->CurrentFileId() == xrdId; }));
    QWidget *card = viewer->ActiveCard();
    auto *chart = qobject_cast<IStatefulViewer *>(dynamic_cast<QObject *>(viewer->FindPlugin(QStringLiteral(".csv"))));
    ASSERT_NE(chart, nullptr);
    const QString shownView = chart->SaveState();
    EXPECT_TRUE(shownView.contains(QStringLiteral("\"xMax\":40"))) << shownView.toStdString();

    // The demo's files came without pictures: the strip has them made now.
    auto *previews = J.Main().findChild<TPreviewWiring *>();
    const QString root = J.StorageRoot();
    ASSERT_TRUE(
        J.WaitFor([&] { return QFile::exists(LocalPreviewPath(root, itemId, xrdId)) && !previews->Queue().IsRunning(); }, 30000));
    for (const qint32 id : unreadable) EXPECT_FALSE(QFile::exists(LocalPreviewPath(root, itemId, id)));
    // The user still sees the scan, as they left it...
    EXPECT_EQ(viewer->CurrentFileId(), xrdId);
    EXPECT_EQ(viewer->ActiveCard(), card);
    EXPECT_EQ(chart->SaveState(), shownView);
    // ...and leaving it stores that view, not a default one.
    J.ClickRow(J.ItemView(), J.FindRow(J.ItemView(), QStringLiteral("IV_sweep")));
    ASSERT_TRUE(J.WaitFor([&] { return viewer->CurrentFileId() != xrdId; }));
    EXPECT_EQ(J.Text(QStringLiteral("SELECT StateData FROM ViewerStates WHERE UserId = ? AND FileId = ?"),
                     {qint64(userId), qint64(xrdId)}),
              shownView);
  });
  EXPECT_EQ(code, 0);
}

// A file its viewer cannot read, shown after a chart: the viewer says why,
// and leaving it stores no state of the chart under its id.
TEST(FileJourneys, AFileItsViewerCannotReadTakesNoViewStateOfTheFileBefore) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    TDataModel *dm = J.Session().DataModel();
    const auto rows =
        J.Rows(QStringLiteral("SELECT f.Id, f.ItemID, i.ProjectID, i.FolderID FROM Files f "
                              "JOIN Items i ON i.Id = f.ItemID WHERE f.Title = 'XRD_scan'"));
    ASSERT_EQ(rows.size(), 1);
    const qint32 xrdId = rows[0][0].toInt();
    const auto item = dm->Items().GetItem(rows[0][1].toInt());
    auto dm3 = dm->FileTypes().GetFileTypeByExt(QStringLiteral(".dm3"));
    ASSERT_TRUE(dm3);
    const auto broken = dm->Items().AddFile(dm3, QStringLiteral("broken image"), dm->User()->Id, item);
    ASSERT_TRUE(broken);
    writeBytes(QDir(J.StorageRoot()).filePath(dm->GetFileName(broken->Id).replace('\\', '/')), QByteArray(600, 'x'));

    openLocation(J, rows[0][2].toLongLong(), rows[0][3].toLongLong());
    ASSERT_TRUE(J.WaitFor([&] { return J.FindRow(J.ItemView(), QStringLiteral("XRD_scan")).isValid(); }));
    TframeContentViewer *viewer = J.Main().ContentViewer;
    J.ClickRow(J.ItemView(), J.FindRow(J.ItemView(), QStringLiteral("XRD_scan")));
    ASSERT_TRUE(J.WaitFor([&] { return viewer->CurrentFileId() == xrdId; }));
    QWidget *chartCard = viewer->ActiveCard();

    // The reader's error is said in the viewer, not as a fault of the program.
    J.ClickRow(J.ItemView(), J.FindRow(J.ItemView(), QStringLiteral("broken image")));
    ASSERT_TRUE(J.WaitFor([&] { return viewer->CurrentFileId() != xrdId; }));
    EXPECT_EQ(viewer->ActiveCard(), viewer->MessageCard);
    EXPECT_NE(viewer->ActiveCard(), chartCard);
    EXPECT_TRUE(viewer->lblMessage->text().contains(QStringLiteral("Not a DM3 file")));
    J.ClickRow(J.ItemView(), J.FindRow(J.ItemView(), QStringLiteral("IV_sweep")));
    ASSERT_TRUE(J.WaitFor([&] { return viewer->CurrentFileId() > 0; }));
    EXPECT_EQ(J.Int(QStringLiteral("SELECT COUNT(*) FROM ViewerStates WHERE FileId = ?"), {qint64(broken->Id)}), 0);
  });
  EXPECT_EQ(code, 0);
}

// A note shown after a file leaves the file's buttons: its "Update Preview"
// makes the picture of the file, not of the note.
TEST(FileJourneys, UpdatePreviewAfterANoteWasShownPicturesTheFile) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    const auto rows = J.Rows(
        QStringLiteral(
            "SELECT f.Id, f.Title, f.ItemID, i.ProjectID, i.FolderID, e.Title FROM Files f JOIN Items i ON i.Id = f.ItemID "
            "JOIN FileTypes t ON t.Id = f.TypeID JOIN LabEntries e ON e.ItemID = i.Id "
            "WHERE e.ProtocolType = ? AND t.Ext = '.csv' AND i.IsDeleted = 0 ORDER BY f.Id"),
        {qint64(ptNote)});
    ASSERT_FALSE(rows.isEmpty()) << "the demo notebook holds a table beside a note";
    const qint32 fileId = rows[0][0].toInt(), itemId = rows[0][2].toInt();
    const QString fileTitle = rows[0][1], noteTitle = rows[0][5];
    openLocation(J, rows[0][3].toLongLong(), rows[0][4].toLongLong());
    ASSERT_TRUE(J.WaitFor([&] { return J.FindRow(J.ItemView(), fileTitle).isValid(); }));
    auto *previews = J.Main().findChild<TPreviewWiring *>();
    TframeContentViewer *viewer = J.Main().ContentViewer;
    J.ClickRow(J.ItemView(), J.FindRow(J.ItemView(), fileTitle));
    ASSERT_TRUE(J.WaitFor([&] { return viewer->CurrentFileId() == fileId; }));
    // The picture made of the file by the strip (the demo brings none).
    const QString path = LocalPreviewPath(J.StorageRoot(), itemId, fileId);
    ASSERT_TRUE(J.WaitFor([&] { return QFile::exists(path) && !previews->Queue().IsRunning(); }, 30000));
    const QImage ofTheFile(path);
    QFile::remove(path);

    J.ClickRow(J.ItemView(), J.FindRow(J.ItemView(), noteTitle, 1));
    ASSERT_TRUE(J.WaitFor([&] { return viewer->CurrentFileId() == 0; }));
    auto *update = J.Find<QWidget>(QStringLiteral("btnUpdatePreview"), viewer);
    ASSERT_TRUE(J.WaitFor([&] { return update->isVisible(); })) << "the file's buttons are gone";
    J.Click(update);
    ASSERT_TRUE(J.WaitFor([&] { return QFile::exists(path) && !previews->Queue().IsRunning(); }, 30000));
    EXPECT_EQ(QImage(path), ofTheFile) << "not the picture of the file";
  });
  EXPECT_EQ(code, 0);
}

// An office document is converted for display off the main thread: the
// program says it is preparing the file, then shows it.
TEST(FileJourneys, AnOfficeDocumentIsPreparedOffTheMainThreadThenShown) {
  const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
  if (soffice.isEmpty()) {
    if (qortest::runningInCi()) FAIL() << "LibreOffice must be installed in CI";
    GTEST_SKIP() << "LibreOffice is not installed";
  }
  TJourney J;
  // A document as an office suite writes it.
  writeBytes(J.Path(QStringLiteral("made/memo.html")), "<html><body><h1>Memo</h1><p>Buffer pH 7.4</p></body></html>");
  QProcess make;
  make.start(soffice,
             {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(J.Path(QStringLiteral("profile"))).toString(),
              QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("docx:MS Word 2007 XML"),
              QStringLiteral("--outdir"), J.Path(QStringLiteral("made")), J.Path(QStringLiteral("made/memo.html"))});
  ASSERT_TRUE(make.waitForFinished(180000));
  QFile made(J.Path(QStringLiteral("made/memo.docx")));
  ASSERT_TRUE(made.open(QIODevice::ReadOnly)) << make.readAll().toStdString();
  const QByteArray docx = made.readAll();
  const int code = J.RunDemoNotebook([&] {
    TDataModel *dm = J.Session().DataModel();
    const auto rows = xrdScanPlace(J);
    ASSERT_EQ(rows.size(), 1);
    auto type = dm->FileTypes().GetFileTypeByExt(QStringLiteral(".docx"));
    if (!type) type = dm->FileTypes().AddFileType(QStringLiteral(".docx"), QStringLiteral("Document"));
    const auto memo = dm->Items().AddFile(type, QStringLiteral("memo"), dm->User()->Id, dm->Items().GetItem(rows[0][0].toInt()));
    ASSERT_TRUE(memo);
    writeBytes(QDir(J.StorageRoot()).filePath(dm->GetFileName(memo->Id).replace('\\', '/')), docx);

    openLocation(J, rows[0][1].toLongLong(), rows[0][2].toLongLong());
    ASSERT_TRUE(J.WaitFor([&] { return J.FindRow(J.ItemView(), QStringLiteral("memo")).isValid(); }));
    TframeContentViewer *viewer = J.Main().ContentViewer;
    QLabel *path = J.Main().spCurrentFilePath;
    J.ClickRow(J.ItemView(), J.FindRow(J.ItemView(), QStringLiteral("memo")));
    // The window goes on answering while the conversion runs.
    ASSERT_TRUE(J.WaitFor([&] { return path->text().startsWith(QStringLiteral("Preparing ")); }, 10000))
        << path->text().toStdString();
    EXPECT_NE(viewer->CurrentFileId(), memo->Id);
    ASSERT_TRUE(J.WaitFor([&] { return viewer->CurrentFileId() == memo->Id; }, 180000));
    // The strip's previews report their progress in the same pane; once done, the path is back.
    auto *previews = J.Main().findChild<TPreviewWiring *>();
    ASSERT_TRUE(J.WaitFor([&] { return !previews->Queue().IsRunning(); }, 180000));
    EXPECT_TRUE(J.WaitFor([&] { return path->text().endsWith(QStringLiteral(".docx")); })) << path->text().toStdString();
    EXPECT_EQ(viewer->ActiveCard(),
              dynamic_cast<IViewerPlugin *>(viewer->FindPlugin(QStringLiteral(".docx")))->GetFrame()->parentWidget());
  });
  EXPECT_EQ(code, 0);
}

// A PDF shown in the content viewer comes to rest at every size of the
// window: a page fitted to the view's width whose height is near the view's
// once made the scroll bar come and go for ever, and the window hung. Each
// page size is shown in windows of several widths, each at the height where
// the fitted page just fits (and around it).
TEST(FileJourneys, APdfComesToRestInTheViewerAtEveryPageAndWindowSize) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    TDataModel *dm = J.Session().DataModel();
    const auto rows = xrdScanPlace(J);
    ASSERT_EQ(rows.size(), 1);
    const auto item = dm->Items().GetItem(rows[0][0].toInt());
    const auto pdfType = dm->FileTypes().GetFileTypeByExt(QStringLiteral(".pdf"));
    ASSERT_TRUE(pdfType);
    struct TPage {
      QString Title;
      QSizeF Points;
    };
    const QList<TPage> pages{{QStringLiteral("letter page"), {612, 792}},
                             {QStringLiteral("a4 landscape page"), {842, 595}},
                             {QStringLiteral("narrow page"), {300, 842}}};
    QMap<qint32, QByteArray> stored;
    for (const TPage &page : pages) {
      const QString made = J.Path(page.Title + QStringLiteral(".pdf"));
      {
        QPdfWriter writer(made);
        writer.setPageSize(QPageSize(page.Points, QPageSize::Point));
        QPainter painter(&writer);
        painter.drawText(QPoint(200, 200), page.Title);
      }
      QFile in(made);
      ASSERT_TRUE(in.open(QIODevice::ReadOnly));
      const auto f = dm->Items().AddFile(pdfType, page.Title, dm->User()->Id, item);
      ASSERT_TRUE(f);
      stored[f->Id] = in.readAll();
      writeBytes(QDir(J.StorageRoot()).filePath(dm->GetFileName(f->Id).replace('\\', '/')), stored[f->Id]);
    }

    openLocation(J, rows[0][1].toLongLong(), rows[0][2].toLongLong());
    TframeContentViewer *viewer = J.Main().ContentViewer;
    int tried = 0;
    for (const TPage &page : pages) {
      ASSERT_TRUE(J.WaitFor([&] { return J.FindRow(J.ItemView(), page.Title).isValid(); }));
      J.ClickRow(J.ItemView(), J.FindRow(J.ItemView(), page.Title));
      QPdfView *view = nullptr;
      ASSERT_TRUE(J.WaitFor([&] {
        view = viewer->findChild<QPdfView *>(QStringLiteral("pdfView"));
        return view && view->isVisible() && view->document() && view->document()->pageCount() == 1;
      })) << page.Title.toStdString();
      const QMargins m = view->documentMargins();
      const int border = 2 * view->frameWidth();
      const int bar = view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view->verticalScrollBar());
      for (const int width : {1000, 1300, 1800}) {
        J.Main().resize(width, J.Main().height());
        ASSERT_TRUE(J.Answers());
        // The height at which the page fitted to the view's whole width is
        // just too tall, and fitted beside the scroll bar just short enough.
        const auto fitted = [&](int ViewportWidth) {
          return int((ViewportWidth - m.left() - m.right()) * page.Points.height() / page.Points.width()) + m.top() + m.bottom();
        };
        const int full = view->width() - border;
        const int between = (fitted(full) + fitted(full - bar)) / 2 + border;
        for (const int target : {between - 5, between, between + 6}) {
          // The window grows or shrinks until the view has that height (where the window may be so high).
          for (int i = 0; i < 4 && view->height() != target; ++i) {
            J.Main().resize(J.Main().width(), J.Main().height() + target - view->height());
            J.WaitFor([] { return false; }, 30);
          }
          if (view->height() != target) continue;
          ++tried;
          int resizes = 0;
          QElapsedTimer clock;
          clock.start();
          J.WaitFor([] { return false; }, 60);
          struct TCount : QObject {
            int *N;
            explicit TCount(int *n) : N(n) {}
            bool eventFilter(QObject *, QEvent *e) override {
              if (e->type() == QEvent::Resize) ++*N;
              return false;
            }
          } count(&resizes);
          view->viewport()->installEventFilter(&count);
          J.WaitFor([] { return false; }, 40);
          view->viewport()->removeEventFilter(&count);
          ASSERT_EQ(resizes, 0) << page.Title.toStdString() << " in a view of " << view->width() << " x " << view->height()
                                << " never came to rest";
        }
      }
    }
    EXPECT_GE(tried, 9) << "the window could not be brought to the sizes where the page just fits";
    // Showing changed nothing that is stored.
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
      const auto bytes = J.StoredBytes(dm->GetFileName(it.key()).replace('\\', '/'));
      ASSERT_TRUE(bytes);
      EXPECT_EQ(*bytes, it.value());
    }
    EXPECT_EQ(J.Int(QStringLiteral("SELECT COUNT(*) FROM Files WHERE TypeID = ? AND ItemID = ?"),
                    {qint64(pdfType->Id), qint64(item->Id)}),
              pages.size());
  });
  EXPECT_EQ(code, 0);
}

// A data file large enough to be read on a worker: the viewer's file buttons
// step aside while it is read and come back when the read ends, each time.
TEST(FileJourneys, TheFileButtonsComeBackWhenALargeFileHasBeenReadOnAWorker) {
  TJourney J;
  QByteArray table = "time;force\n";
  for (int i = 0; table.size() < 3 * 1024 * 1024; ++i) table += QByteArray::number(i) + ';' + QByteArray::number(i * 0.25) + '\n';
  const int code = J.RunDemoNotebook([&] {
    TDataModel *dm = J.Session().DataModel();
    const auto rows =
        J.Rows(QStringLiteral("SELECT f.ItemID, i.ProjectID, i.FolderID, f.Title FROM Files f "
                              "JOIN Items i ON i.Id = f.ItemID WHERE f.Title = 'XRD_scan'"));
    ASSERT_EQ(rows.size(), 1);
    const qint32 itemId = rows[0][0].toInt();
    const auto big = dm->Items().AddFile(dm->FileTypes().GetFileTypeByExt(QStringLiteral(".csv")), QStringLiteral("long run"),
                                         dm->User()->Id, dm->Items().GetItem(itemId));
    ASSERT_TRUE(big);
    writeBytes(QDir(J.StorageRoot()).filePath(dm->GetFileName(big->Id).replace('\\', '/')), table);
    openLocation(J, rows[0][1].toLongLong(), rows[0][2].toLongLong());
    ASSERT_TRUE(J.WaitFor([&] { return J.FindRow(J.ItemView(), QStringLiteral("long run")).isValid(); }));
    auto *previews = J.Main().findChild<TPreviewWiring *>();
    TframeContentViewer *viewer = J.Main().ContentViewer;
    const QString preview = LocalPreviewPath(J.StorageRoot(), itemId, big->Id);
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      J.ClickRow(J.ItemView(), J.FindRow(J.ItemView(), rows[0][3]));
      ASSERT_TRUE(J.WaitFor([&] { return viewer->CurrentFileId() != big->Id && viewer->CurrentFileId() > 0; }));
      J.ClickRow(J.ItemView(), J.FindRow(J.ItemView(), QStringLiteral("long run")));
      ASSERT_TRUE(J.WaitFor([&] { return viewer->CurrentFileId() == big->Id; }, 60000));
      ASSERT_TRUE(J.WaitFor([&] { return !previews->Queue().IsRunning(); }, 60000));
      // The read runs on a worker and may still be going when the queue is idle: wait for its end.
      const std::initializer_list<QWidget *> buttons{viewer->btnOpen, viewer->btnUpdateFile, viewer->btnExtractValues};
      J.WaitFor([&] { return std::all_of(buttons.begin(), buttons.end(), [](QWidget *b) { return b->isVisible(); }); }, 60000);
      for (QWidget *b : buttons) EXPECT_TRUE(b->isVisible()) << b->objectName().toStdString() << " stays hidden after the read";
      // Update Preview works on the file just read: its picture is made again.
      QFile::remove(preview);
      J.Click(viewer->btnUpdatePreview);
      EXPECT_TRUE(J.WaitFor([&] { return QFile::exists(preview) && !previews->Queue().IsRunning(); }, 60000));
    }
  });
  EXPECT_EQ(code, 0);
}

TEST(FileJourneys, PreviewsFinishedAfterAnotherLocationWasChosenBringBackNoOldTiles) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    const auto rows =
        J.Rows(QStringLiteral("SELECT f.Id, f.ItemID, i.ProjectID, i.FolderID, i.Title FROM Files f "
                              "JOIN Items i ON i.Id = f.ItemID WHERE f.Title = 'XRD_scan'"));
    ASSERT_EQ(rows.size(), 1);
    const qint32 xrdId = rows[0][0].toInt();
    openLocation(J, rows[0][2].toLongLong(), rows[0][3].toLongLong());
    ASSERT_TRUE(J.WaitFor([&] { return J.FindRow(J.ItemView(), rows[0][4]).isValid(); }));
    auto *strip = J.Main().findChild<TQORThumbnailList *>();
    auto *previews = J.Main().findChild<TPreviewWiring *>();
    ASSERT_TRUE(strip && previews);
    // The item's tiles are shown, its previews made again; meanwhile the user goes to another project.
    J.ClickRow(J.ItemView(), J.FindRow(J.ItemView(), rows[0][4]));
    ASSERT_TRUE(J.WaitFor([&] { return strip->Tile(xrdId) != nullptr; }));
    J.RightClickRow(J.ItemView(), J.FindRow(J.ItemView(), rows[0][4]), {QStringLiteral("Regenerate Previews")});
    ASSERT_TRUE(J.WaitFor([&] { return previews->Queue().IsRunning(); }));
    const QString other =
        J.Text(QStringLiteral("SELECT Title FROM Projects WHERE Id <> ? ORDER BY Id"), {rows[0][2].toLongLong()});
    J.ClickRow(J.ProjectView(), projectRow(J, other));
    ASSERT_TRUE(J.WaitFor([&] { return !previews->Queue().IsRunning(); }, 30000));
    QTest::qWait(300);
    EXPECT_EQ(strip->Tile(xrdId), nullptr) << "a tile of the project left behind";
  });
  EXPECT_EQ(code, 0);
}

TEST(FileJourneys, RegeneratedPreviewsOfAMicroscopeImageAreThePictureTheViewerShows) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    const auto rows = J.Rows(
        QStringLiteral("SELECT f.Id, f.ItemID, i.ProjectID, i.FolderID, i.Title FROM Files f JOIN Items i ON i.Id = f.ItemID "
                       "JOIN FileTypes t ON t.Id = f.TypeID WHERE t.Ext = '.dm3' ORDER BY f.Id"));
    ASSERT_FALSE(rows.isEmpty()) << "the demo notebook holds microscope images";
    const qint32 fileId = rows[0][0].toInt(), itemId = rows[0][1].toInt();
    openLocation(J, rows[0][2].toLongLong(), rows[0][3].toLongLong());
    ASSERT_TRUE(J.WaitFor([&] { return J.FindRow(J.ItemView(), rows[0][4]).isValid(); }));
    auto *previews = J.Main().findChild<TPreviewWiring *>();
    ASSERT_NE(previews, nullptr);
    // Whatever the first showing made is made again.
    ASSERT_TRUE(J.WaitFor([&] { return !previews->Queue().IsRunning(); }, 30000));
    const QString path = LocalPreviewPath(J.StorageRoot(), itemId, fileId);
    QFile::remove(path);
    J.RightClickRow(J.ItemView(), J.FindRow(J.ItemView(), rows[0][4]), {QStringLiteral("Regenerate Previews")});
    ASSERT_TRUE(J.WaitFor([&] { return QFile::exists(path) && !previews->Queue().IsRunning(); }, 30000));
    // The viewer shows the image in grey levels: so does its preview.
    const QImage preview(path);
    ASSERT_FALSE(preview.isNull());
    int lowest = 255, highest = 0;
    for (int y = 0; y < preview.height(); y += 4)
      for (int x = 0; x < preview.width(); x += 4) {
        const QColor c = preview.pixelColor(x, y);
        ASSERT_TRUE(c.red() == c.green() && c.green() == c.blue())
            << "colour " << c.name().toStdString() << " at " << x << "," << y;
        lowest = std::min(lowest, c.red());
        highest = std::max(highest, c.red());
      }
    EXPECT_GT(highest - lowest, 32) << "a picture of the image, not a flat tile";
  });
  EXPECT_EQ(code, 0);
}

TEST(FileJourneys, ASaveRefusedByAnotherSessionIsToldOnceAndTheTreeShowsWhatIsStored) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    // Two items of one location, neither signed.
    const auto rows = J.Rows(QStringLiteral(
        "SELECT i.Id, i.Title, i.ProjectID, i.FolderID FROM Items i WHERE i.Level = 1 AND i.IsDeleted = 0 "
        "AND i.Id NOT IN (SELECT ItemID FROM Signatures) AND (SELECT COUNT(*) FROM Items o WHERE o.Level = 1 "
        "AND o.IsDeleted = 0 AND o.ProjectID = i.ProjectID AND COALESCE(o.FolderID, -1) = COALESCE(i.FolderID, -1)) >= 2 "
        "ORDER BY i.ProjectID, i.Id"));
    ASSERT_GE(rows.size(), 2);
    openLocation(J, rows[0][2].toLongLong(), rows[0][3].toLongLong());
    QList<QStringList> pair;
    for (const QStringList &r : rows)
      if (r[2] == rows[0][2] && r[3] == rows[0][3] && pair.size() < 2) pair << r;
    ASSERT_EQ(pair.size(), 2);
    ASSERT_TRUE(J.WaitFor([&] { return J.FindRow(J.ItemView(), pair[0][1]).isValid(); }));

    // Changed by another session while the dialog is open: the conflict is
    // the one message, the dialog stays with what was typed, and after a
    // Cancel the tree shows the other session's title.
    J.OnDialog(QStringLiteral("dlgItem"), [&](QDialog &D) {
      J.Database()->exec(QStringLiteral("UPDATE Items SET Title = ?, Version = Version + 1 WHERE Id = ?"),
                         {QStringLiteral("Changed elsewhere"), pair[0][0].toLongLong()});
      J.Type(J.Find<QWidget>(QStringLiteral("edTitle"), &D), QStringLiteral("My edit"));
      J.ExpectWarn(QStringLiteral("Your changes are still in the dialog"));
      J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
      EXPECT_TRUE(D.isVisible()) << "the dialog closed after the conflict";
      if (D.isVisible()) J.Click(J.Find<QWidget>(QStringLiteral("btnCancel"), &D));
    });
    J.ClickRow(J.ItemView(), J.FindRow(J.ItemView(), pair[0][1]));
    J.Click(J.ItemTree().BtnEdit);
    ASSERT_TRUE(J.WaitFor([&] { return J.FindRow(J.ItemView(), QStringLiteral("Changed elsewhere")).isValid(); }));
    EXPECT_FALSE(J.FindRow(J.ItemView(), QStringLiteral("My edit")).isValid());
    EXPECT_EQ(J.Prompts().size(), 1) << J.Prompts().join(QStringLiteral(" | ")).toStdString();

    // Deleted by another session: said so, no "modified" dialog, and the item is gone from the tree.
    J.OnDialog(QStringLiteral("dlgItem"), [&](QDialog &D) {
      J.Database()->exec(QStringLiteral("UPDATE Items SET IsDeleted = 1, Version = Version + 1 WHERE Id = ?"),
                         {pair[1][0].toLongLong()});
      J.Type(J.Find<QWidget>(QStringLiteral("edTitle"), &D), QStringLiteral("My other edit"));
      J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
    });
    J.ExpectWarn(QStringLiteral("This record was deleted by another user"));
    J.ClickRow(J.ItemView(), J.FindRow(J.ItemView(), pair[1][1]));
    J.Click(J.ItemTree().BtnEdit);
    ASSERT_TRUE(J.WaitFor([&] { return !J.FindRow(J.ItemView(), pair[1][1]).isValid(); }));
    EXPECT_FALSE(J.FindRow(J.ItemView(), QStringLiteral("My other edit")).isValid());
    EXPECT_EQ(J.Prompts().size(), 2);
  });
  EXPECT_EQ(code, 0);
}

// Another session put an item in the recycle bin while this one still shows
// it: "Move to..." on it is refused as the conflict about a deleted record,
// the row stays where it was in the bin, nothing is audited, and the tree
// drops the item.
TEST(FileJourneys, MovingAnItemAnotherSessionDeletedIsRefusedAsAConflict) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    // Two top-level procedures or items of one location, neither signed.
    const auto rows = J.Rows(
        QStringLiteral("SELECT i.Id, i.Title, i.ProjectID, i.FolderID FROM Items i WHERE i.Level IN (0, 1) AND i.ParentID = 0 "
                       "AND i.IsDeleted = 0 AND i.Id NOT IN (SELECT ItemID FROM Signatures) AND (SELECT COUNT(*) FROM Items o "
                       "WHERE o.Level IN (0, 1) AND o.ParentID = 0 AND o.IsDeleted = 0 AND o.ProjectID = i.ProjectID "
                       "AND COALESCE(o.FolderID, -1) = COALESCE(i.FolderID, -1)) >= 2 ORDER BY i.ProjectID, i.Id"));
    ASSERT_GE(rows.size(), 2);
    QList<QStringList> pair;
    for (const QStringList &r : rows)
      if (r[2] == rows[0][2] && r[3] == rows[0][3] && pair.size() < 2) pair << r;
    ASSERT_EQ(pair.size(), 2);
    openLocation(J, pair[0][2].toLongLong(), pair[0][3].toLongLong());
    ASSERT_TRUE(J.WaitFor([&] { return J.FindRow(J.ItemView(), pair[0][1]).isValid(); }));
    const qint64 moved = pair[0][0].toLongLong(), target = pair[1][0].toLongLong();
    const auto audits = [&] { return J.Int(QStringLiteral("SELECT COUNT(*) FROM AuditLog WHERE EntityId = ?"), {moved}); };
    const qint64 auditsBefore = audits();

    J.Database()->exec(QStringLiteral("UPDATE Items SET IsDeleted = 1, Version = Version + 1 WHERE Id = ?"), {moved});
    J.OnDialog(QStringLiteral("QDialog"), [&](QDialog &D) {
      auto *list = J.Find<QListWidget>(QStringLiteral("lbTargets"), &D);
      QListWidgetItem *row = nullptr;
      for (int r = 0; list && r < list->count(); ++r)
        if (list->item(r)->text().trimmed() == pair[1][1]) row = list->item(r);
      ASSERT_TRUE(row) << pair[1][1].toStdString();
      J.Click(list->viewport(), list->visualItemRect(row).center());
      J.ClickButton(&D, QStringLiteral("Move"));
    });
    J.ExpectWarn(QStringLiteral("This record was deleted by another user"));
    J.RightClickRow(J.ItemView(), J.FindRow(J.ItemView(), pair[0][1]), {QStringLiteral("Move to...")});
    J.VerifyAllAnswered();
    EXPECT_EQ(J.Int(QStringLiteral("SELECT ParentID FROM Items WHERE Id = ?"), {moved}), 0) << "the deleted row was moved";
    EXPECT_NE(J.Int(QStringLiteral("SELECT ParentID FROM Items WHERE Id = ?"), {moved}), target);
    EXPECT_EQ(audits(), auditsBefore) << "a refused move is on record";
    EXPECT_TRUE(J.WaitFor([&] { return !J.FindRow(J.ItemView(), pair[0][1]).isValid(); }))
        << J.RowTexts(J.ItemView()).toStdString();
  });
  EXPECT_EQ(code, 0);
}

// Another seat on the file while a copy of it is open in another program:
// how it stores new bytes, and what the store holds for a file.
struct TOtherSeat {
  std::function<void(qint32 Id, const QByteArray &Bytes)> Reupload;
  std::function<std::optional<QByteArray>(qint32 Id)> Stored;
};

// The file is shown, then opened in another program; another seat reuploads
// it, and the program shows the new content; then the user saves an edit into
// the copy. The copy was never written into, the user is asked once, and
// "keep" stores exactly the user's bytes as a new file beside the other
// seat's, which stay as they are.
void editWhileAnotherSeatReuploads(TJourney &J, TDefaultApplication &Application, qint32 Id, const QString &Title,
                                   const TOtherSeat &Seat) {
  TframeContentViewer *viewer = J.Main().ContentViewer;
  const auto row = [&] {
    QModelIndex at;
    EXPECT_TRUE(J.WaitFor([&] { return (at = J.ItemTree().Model() ? J.ItemTree().Model()->IndexOfFile(Id) : QModelIndex()).isValid(); }));
    if (auto *tree = qobject_cast<QTreeView *>(&J.ItemView()))
      for (QModelIndex p = at.parent(); p.isValid(); p = p.parent()) tree->expand(p);
    return at;
  };
  const std::optional<QByteArray> original = Seat.Stored(Id);
  ASSERT_TRUE(original && !original->isEmpty());
  J.ClickRow(J.ItemView(), row());
  ASSERT_TRUE(J.WaitFor([&] { return viewer->CurrentFileId() == Id; }, 60000));
  const qsizetype before = Application.Opened.size();
  J.DoubleClickRow(J.ItemView(), row());
  ASSERT_TRUE(J.WaitFor([&] { return Application.Opened.size() == before + 1; }, 60000));
  const QString copy = Application.Opened.last();
  EXPECT_EQ(modeOf(copy), 0600) << "others may read the opened copy";
  EXPECT_NE(QFileInfo(copy).canonicalFilePath(), QFileInfo(viewer->CurrentFilePath()).canonicalFilePath())
      << "the other program got the viewer's copy";

  // Another seat stores new bytes; shown again, the file is fetched anew.
  const QByteArray theirs = "the other seat's reupload\n" + *original;
  Seat.Reupload(Id, theirs);
  J.ChooseMenu({QStringLiteral("Project"), QStringLiteral("Refresh")});
  J.ClickRow(J.ItemView(), row());
  ASSERT_TRUE(J.WaitFor(
      [&] {
        QFile shown(viewer->CurrentFilePath());
        return viewer->CurrentFileId() == Id && shown.open(QIODevice::ReadOnly) && shown.readAll() == theirs;
      },
      60000))
      << "the new content is not shown";
  QFile untouched(copy);
  ASSERT_TRUE(untouched.open(QIODevice::ReadOnly));
  EXPECT_EQ(untouched.readAll(), *original) << "the program wrote into the copy the other program has open";
  untouched.close();

  // The user saves an edit into the copy: asked once, and "keep" keeps exactly it.
  const QByteArray mine = "the user's edit, saved in the other program\n" + *original + "and a line more\n";
  J.ExpectPrompt(IPrompter::Kind::Question, QStringLiteral("was changed since you opened it"), IPrompter::Yes);
  writeBytes(copy, mine);
  const QString kept = Title + QStringLiteral(" (my changes)");
  ASSERT_TRUE(J.WaitFor([&] { return J.Int(QStringLiteral("SELECT COUNT(*) FROM Files WHERE Title = ?"), {kept}) == 1; }, 60000))
      << "the user's edit was not kept";
  const qint32 keptId = qint32(J.Int(QStringLiteral("SELECT Id FROM Files WHERE Title = ?"), {kept}));
  EXPECT_EQ(J.Text(QStringLiteral("SELECT LOWER(Hash) FROM Files WHERE Id = ?"), {qint64(keptId)}), md5(mine));
  EXPECT_EQ(Seat.Stored(keptId), std::optional<QByteArray>(mine)) << "what was kept is not the user's edit";
  EXPECT_EQ(Seat.Stored(Id), std::optional<QByteArray>(theirs)) << "the other seat's bytes were replaced";
  EXPECT_EQ(J.Text(QStringLiteral("SELECT LOWER(Hash) FROM Files WHERE Id = ?"), {qint64(Id)}), md5(theirs));
  QFile still(copy);
  ASSERT_TRUE(still.open(QIODevice::ReadOnly));
  EXPECT_EQ(still.readAll(), mine);
  // Nothing more is asked: a few of the tracker's checks go by.
  J.WaitFor([] { return false; }, 4000);
  J.VerifyAllAnswered();
  J.ChooseMenu({QStringLiteral("File"), QStringLiteral("Exit")});
}

TEST(FileJourneys, AnEditOfAnOpenedCopyMeetingAnotherSeatsReuploadIsKeptByteForByte) {
  TJourney J;
  TDefaultApplication application;
  const int code = J.RunDemoNotebook([&] {
    TDataModel *dm = J.Session().DataModel();
    const QString root = J.StorageRoot();
    const QStringList file =
        J.Rows(QStringLiteral("SELECT f.Id, f.Title, i.ProjectID, COALESCE(i.FolderID, -1) FROM Files f JOIN Items i ON i.Id = f.ItemID "
                              "JOIN FileTypes t ON t.Id = f.TypeID WHERE i.IsDeleted = 0 AND t.Ext = '.csv' "
                              "AND NOT EXISTS (SELECT 1 FROM Signatures s WHERE s.ItemId = i.Id) ORDER BY f.Id"))
            .value(0);
    ASSERT_FALSE(file.isEmpty()) << "the demo notebook holds a table";
    const qint32 id = file[0].toInt();
    const auto relative = [dm](qint32 Id) { return dm->GetFileName(Id).replace(QLatin1Char('\\'), QLatin1Char('/')); };
    TOtherSeat seat;
    // Another program on the notebook: its new bytes in the storage folder, then its row.
    seat.Reupload = [&](qint32 Id, const QByteArray &Bytes) {
      const QString path = QDir(root).filePath(relative(Id));
      writeBytes(path + QStringLiteral(".theirs"), Bytes);
      ASSERT_TRUE(QFile::remove(path) && QFile::rename(path + QStringLiteral(".theirs"), path));
      const qortest::TSeatAnswer a = qortest::OtherSeat(
          J.NotebookFile(), {QStringLiteral("UPDATE Files SET Hash = '%1', Version = Version + 1 WHERE Id = %2").arg(md5(Bytes)).arg(Id)});
      ASSERT_TRUE(a.Ok) << a.Error.toStdString();
    };
    seat.Stored = [&](qint32 Id) { return J.StoredBytes(relative(Id)); };
    openLocation(J, file[2].toLongLong(), file[3].toLongLong());
    editWhileAnotherSeatReuploads(J, application, id, file[1], seat);
  });
  EXPECT_EQ(code, 0);
}

TEST(FileJourneys, RemoteAnEditOfAnOpenedCopyMeetingAnotherSeatsReuploadIsKeptByteForByte) {
  QOR_REMOTE_NOTEBOOK_OR_SKIP(nb);
  TJourney J;
  TDefaultApplication application;
  TRemoteJourney remote(J, *nb);
  QByteArray table = "time;signal\n";
  for (int i = 0; i < 200; ++i) table += QByteArray::number(i) + ';' + QByteArray::number(i % 7) + '\n';
  const int code = J.Run({}, [&] {
    const QList<qint32> ids = remote.AddFiles({{QStringLiteral("small table"), QStringLiteral(".csv"), table}});
    ASSERT_EQ(ids.size(), 1);
    TWebDAVClient store(nb->WebDAVUrl, nb->WebDAVUser, nb->WebDAVPassword);
    TOtherSeat seat;
    // Another program on the notebook: its new bytes in place, then its row.
    seat.Reupload = [&](qint32 Id, const QByteArray &Bytes) {
      const QString upload = J.Path(QStringLiteral("theirs.csv"));
      writeBytes(upload, Bytes);
      ASSERT_TRUE(store.DeleteResource(remote.Remote[Id]));
      ASSERT_TRUE(store.UploadFile(upload, remote.Remote[Id]));
      remote.Exec(QStringLiteral("UPDATE Files SET Hash = '%1', Version = Version + 1 WHERE Id = %2").arg(md5(Bytes)).arg(Id));
    };
    seat.Stored = [&](qint32 Id) {
      const QString path = J.Session().DataModel()->GetFilePathDAV(Id);
      return store.DownloadToStream(path);
    };
    editWhileAnotherSeatReuploads(J, application, ids[0], QStringLiteral("small table"), seat);
  });
  EXPECT_EQ(code, 0);
}

// A local notebook at the end of a day: the other program stays open after
// a logout or a quit, and the user saves into the copy then. The next login
// takes the edit up: stored while the row still holds what the copy was
// opened from; otherwise (another seat stored the file meanwhile) the user
// is asked, and their bytes are what is kept.
TEST(FileJourneys, LocalEditsSavedAfterALogoutOrAQuitAreTakenUpAtTheNextLogin) {
  TJourney J;
  TDefaultApplication application;
  qint32 id = 0;
  QString relative, title, copy, root;
  const QByteArray afterLogout = "saved while nobody was logged in\n", afterQuit = "saved once the program had ended\n";
  const QByteArray theirs = "another seat's bytes, stored while the program was closed\n";
  const auto hashOf = [&J](qint32 Id) { return J.Text(QStringLiteral("SELECT LOWER(Hash) FROM Files WHERE Id = ?"), {qint64(Id)}); };
  const auto open = [&] {
    QModelIndex at;
    ASSERT_TRUE(J.WaitFor([&] { return (at = J.ItemTree().Model() ? J.ItemTree().Model()->IndexOfFile(id) : QModelIndex()).isValid(); }));
    if (auto *tree = qobject_cast<QTreeView *>(&J.ItemView()))
      for (QModelIndex p = at.parent(); p.isValid(); p = p.parent()) tree->expand(p);
    const qsizetype before = application.Opened.size();
    J.DoubleClickRow(J.ItemView(), at);
    ASSERT_TRUE(J.WaitFor([&] { return application.Opened.size() == before + 1; }));
  };
  qint64 project = 0, folder = 0;
  int code = J.RunDemoNotebook([&] {
    TDataModel *dm = J.Session().DataModel();
    const QStringList file =
        J.Rows(QStringLiteral("SELECT f.Id, f.Title, i.ProjectID, COALESCE(i.FolderID, -1) FROM Files f JOIN Items i ON i.Id = f.ItemID "
                              "WHERE i.IsDeleted = 0 AND NOT EXISTS (SELECT 1 FROM Signatures s WHERE s.ItemId = i.Id) ORDER BY f.Id"))
            .value(0);
    ASSERT_FALSE(file.isEmpty());
    id = file[0].toInt();
    title = file[1];
    project = file[2].toLongLong();
    folder = file[3].toLongLong();
    relative = dm->GetFileName(id).replace(QLatin1Char('\\'), QLatin1Char('/'));
    root = J.StorageRoot();
    openLocation(J, project, folder);
    open();
    if (::testing::Test::HasFatalFailure()) return;
    copy = application.Opened.last();

    // Logged out: the other program saves, then the user logs in again.
    J.OnDialog(QStringLiteral("frmLogin"), [&](QDialog &D) {
      writeBytes(copy, afterLogout);
      J.Type(J.Find<QWidget>(QStringLiteral("edUser"), &D), J.DemoUser());
      J.Type(J.Find<QWidget>(QStringLiteral("edPassword"), &D), J.DemoPassword());
      J.Click(J.Find<QWidget>(QStringLiteral("btnLogin"), &D));
    });
    J.ChooseMenu({QStringLiteral("File"), QStringLiteral("Logout")});
    ASSERT_TRUE(J.WaitFor([&] { return J.StoredBytes(relative) == std::optional<QByteArray>(afterLogout); }, 30000))
        << "the edit saved after the logout was not taken up";
    EXPECT_TRUE(J.WaitFor([&] { return hashOf(id) == md5(afterLogout); }));
    QFile f(copy);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), afterLogout);
    f.close();

    // Opened again, the same copy; then the program ends.
    openLocation(J, project, folder);
    open();
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_EQ(application.Opened.last(), copy);
    J.ChooseMenu({QStringLiteral("File"), QStringLiteral("Exit")});
  });
  ASSERT_EQ(code, 0);
  ASSERT_FALSE(copy.isEmpty());

  // The program is closed: the other program saves, and another seat stores the file anew.
  writeBytes(copy, afterQuit);
  {
    const QString stored = QDir(root).filePath(relative);
    writeBytes(stored + QStringLiteral(".theirs"), theirs);
    ASSERT_TRUE(QFile::remove(stored) && QFile::rename(stored + QStringLiteral(".theirs"), stored));
    const qortest::TSeatAnswer a = qortest::OtherSeat(
        J.NotebookFile(), {QStringLiteral("UPDATE Files SET Hash = '%1', Version = Version + 1 WHERE Id = %2").arg(md5(theirs)).arg(id)});
    ASSERT_TRUE(a.Ok) << a.Error.toStdString();
  }
  LogInAgainAsTheDemoUser(J);
  J.ExpectPrompt(IPrompter::Kind::Question, QStringLiteral("was changed since you opened it"), IPrompter::Yes);
  code = J.Run({QStringLiteral("-f"), J.NotebookFile()}, [&] {
    const QString kept = title + QStringLiteral(" (my changes)");
    ASSERT_TRUE(J.WaitFor([&] { return J.Int(QStringLiteral("SELECT COUNT(*) FROM Files WHERE Title = ?"), {kept}) == 1; }, 60000))
        << "the edit saved after the quit was not taken up";
    const qint32 keptId = qint32(J.Int(QStringLiteral("SELECT Id FROM Files WHERE Title = ?"), {kept}));
    EXPECT_EQ(hashOf(keptId), md5(afterQuit));
    EXPECT_EQ(J.StoredBytes(J.Session().DataModel()->GetFileName(keptId).replace(QLatin1Char('\\'), QLatin1Char('/'))),
              std::optional<QByteArray>(afterQuit));
    EXPECT_EQ(J.StoredBytes(relative), std::optional<QByteArray>(theirs));
    EXPECT_EQ(hashOf(id), md5(theirs));
    J.WaitFor([] { return false; }, 4000);
    J.VerifyAllAnswered();
  });
  EXPECT_EQ(code, 0);
}

// Earlier versions kept what the store still owed as rows of the notebook,
// which anyone with the database account can write: a row naming another
// project's stored file is never obeyed; it goes, with a log line.
TEST(FileJourneys, ARowPlantedAsWhatTheStoreStillOwesIsNotObeyedAtLogin) {
  TJourney J;
  QString relative;
  int code = J.RunDemoNotebook([&] {
    TDataModel *dm = J.Session().DataModel();
    const qint32 id = qint32(J.Int(QStringLiteral("SELECT MIN(Id) FROM Files")));
    relative = dm->GetFileName(id).replace(QLatin1Char('\\'), QLatin1Char('/'));
    ASSERT_TRUE(J.StoredBytes(relative));
    const qint32 user = J.Session().User()->Id;
    for (const QString &entry : {QStringLiteral("drop\t") + relative,
                                 QStringLiteral("take-back\t%1\t%2\t%1.replaced-0123456789ab\t%3").arg(relative, md5("x")).arg(id)})
      ASSERT_TRUE(qortest::OtherSeat(J.NotebookFile(), {QStringLiteral("INSERT INTO ViewerStates (UserId, FileId, PluginName, "
                                                                       "StateData, UpdatedDate) VALUES (%1, 0, '(set-aside bytes)', "
                                                                       "'%2', '2026-01-01 00:00:00.000')")
                                                            .arg(user)
                                                            .arg(entry)})
                      .Ok);
    const std::optional<QByteArray> before = J.StoredBytes(relative);
    J.LoginAs(J.DemoUser(), J.DemoPassword());
    J.ChooseMenu({QStringLiteral("File"), QStringLiteral("Logout")});
    ASSERT_NE(J.Session().User(), nullptr);
    J.WaitFor([] { return false; }, 4000);
    EXPECT_EQ(J.StoredBytes(relative), before) << "the planted row was obeyed";
    EXPECT_EQ(J.Int(QStringLiteral("SELECT COUNT(*) FROM ViewerStates WHERE PluginName = '(set-aside bytes)'")), 0);
    EXPECT_TRUE(J.LogText().contains(QStringLiteral("Not obeyed"))) << "no log line";
    J.ChooseMenu({QStringLiteral("File"), QStringLiteral("Exit")});
  });
  EXPECT_EQ(code, 0);
}

#include "FileJourneys.moc"

namespace {

// A guest with a read-only share of the demo project of XRD_scan looks at
// its item: the strip shows pictures made for him, none of them reaches the
// notebook's store, and the viewer offers him nothing that changes the file.
void guestLooksAtAFile(TJourney &J) {
  TDataModel &dm = *J.Session().DataModel();
  const auto rows = J.Rows(QStringLiteral("SELECT f.Id, f.ItemID, i.ProjectID, i.FolderID, i.Title, f.Title FROM Files f "
                                          "JOIN Items i ON i.Id = f.ItemID WHERE f.Title = 'XRD_scan'"));
  ASSERT_EQ(rows.size(), 1);
  const qint32 fileId = rows[0][0].toInt(), itemId = rows[0][1].toInt();
  const auto guest = dm.Users().AddUser(QStringLiteral("visitor"), QStringLiteral("Vis"), QStringLiteral("Itor"),
                                        QStringLiteral("Visit-or-42!"), dbGuest);
  ASSERT_TRUE(guest);
  dm.ProjectPermissions().GrantAccess(dm.Manager().Find<TProject>(rows[0][2].toInt()), guest, alReadOnly,
                                      J.Session().User()->Id);
  J.LoginAs(QStringLiteral("visitor"), QStringLiteral("Visit-or-42!"));
  J.ChooseMenu({QStringLiteral("File"), QStringLiteral("Logout")});
  ASSERT_TRUE(J.WaitFor([&] { return J.Session().User() && J.Session().User()->Username == QStringLiteral("visitor"); }));
  const QString stored = StoredPreviewPath(J.Remote() ? TStoreLayout::WebDAV : TStoreLayout::Local, itemId, fileId);
  ASSERT_FALSE(J.StoredBytes(stored)) << "the demo brings no pictures";

  openLocation(J, rows[0][2].toLongLong(), rows[0][3].toLongLong());
  ASSERT_TRUE(J.WaitFor([&] { return J.FindRow(J.ItemView(), rows[0][4]).isValid(); }));
  auto *strip = J.Main().findChild<TQORThumbnailList *>();
  auto *previews = J.Main().findChild<TPreviewWiring *>();
  ASSERT_TRUE(strip && previews);
  J.ClickRow(J.ItemView(), J.FindRow(J.ItemView(), rows[0][4]));
  ASSERT_TRUE(J.WaitFor([&] { return strip->Tile(fileId) && strip->Tile(fileId)->HasPicture(); }, 60000))
      << "no picture shown";
  ASSERT_TRUE(J.WaitFor([&] { return !previews->Queue().IsRunning(); }, 30000));
  QTest::qWait(500);  // an upload would be under way by now
  EXPECT_FALSE(J.StoredBytes(stored)) << "a guest's picture was written to the store";

  TframeContentViewer *viewer = J.Main().ContentViewer;
  J.ClickRow(J.ItemView(), J.FindRow(J.ItemView(), rows[0][5]));
  ASSERT_TRUE(J.WaitFor([&] { return viewer->CurrentFileId() == fileId && viewer->btnOpen->isVisible(); }, 60000));
  for (QWidget *b : {static_cast<QWidget *>(viewer->btnUpdateFile), static_cast<QWidget *>(viewer->btnUpdatePreview),
                     static_cast<QWidget *>(viewer->btnExtractValues)})
    EXPECT_FALSE(b->isVisible()) << b->objectName().toStdString() << " is offered to a guest";
  EXPECT_FALSE(J.StoredBytes(stored)) << "a guest's picture was written to the store";
}

}  // namespace

TEST(FileJourneys, AGuestIsOfferedNoFileChangesAndWritesNoPictures) {
  TJourney J;
  EXPECT_EQ(J.RunDemoNotebook([&] { guestLooksAtAFile(J); }), 0);
}

TEST(FileJourneys, AGuestIsOfferedNoFileChangesAndWritesNoPicturesToTheRemoteStore) {
  QOR_REMOTE_NOTEBOOK_OR_SKIP(nb);
  TJourney J;
  EXPECT_EQ(J.RunRemoteDemoNotebook(*nb, [&] { guestLooksAtAFile(J); }), 0);
}
