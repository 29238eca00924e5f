// Failures a user meets leave a line in the program's log that says why, the
// message keeps its own words with the cause in its details, a file its
// viewer cannot read is said in the viewer (not in the fault window), and no
// password the run used reaches the log. Locally and on MariaDB + WebDAV.
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>

#include <sys/resource.h>

#include "Journey.h"
#include "JourneySteps.h"
#include "files/frame_ContentViewer.h"
#include "files/unit_FileOpenRoad.h"
#include "itemtree/frame_ItemTree.h"
#include "mainwindow/frm_Main.h"
#include "projecttree/frame_ProjectsPanel.h"

using journey::TJourney;

namespace {

const QString kFailureProject = QStringLiteral("Failure study");
const QString kFailureProc = QStringLiteral("Measurements that go wrong");

void makeProjectWithProcedure(TJourney &J) {
  J.OnDialog(QStringLiteral("dlgProject"), [&J](QDialog &D) {
    J.Type(J.Find<QWidget>(QStringLiteral("edTitle"), &D), kFailureProject);
    J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
  });
  J.Click(J.ProjectTree().BtnNewProject);
  J.ClickRow(J.ProjectView(), J.FindRow(J.ProjectView(), kFailureProject, 0, Qt::MatchStartsWith));
  ASSERT_TRUE(J.WaitFor([&] { return J.ItemTree().Location().ProjectID > 0; }));
  J.OnDialog(QStringLiteral("dlgAction"), [&J](QDialog &D) {
    J.Type(J.Find<QWidget>(QStringLiteral("edTitle"), &D), kFailureProc);
    J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
  });
  J.ChoosePopup({QStringLiteral("New Procedure")});
  J.Click(J.ItemTree().BtnNew);
  ASSERT_EQ(J.Int(QStringLiteral("SELECT COUNT(*) FROM Items WHERE Title = ?"), {kFailureProc}), 1);
}

// Add > File... on the procedure; BeforeSave runs in the dialog before Save.
void addFile(TJourney &J, const QString &Path, const QString &Name, const std::function<void()> &BeforeSave = {}) {
  journey::AddFile(J, kFailureProc, Path, Name, BeforeSave);
}

QString writeFile(TJourney &J, const QString &Name, const QByteArray &Bytes) {
  const QString path = J.Path(Name);
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(Bytes) == Bytes.size());
  return path;
}

void expectLogged(TJourney &J, const QStringList &Parts) {
  bool found = false;
  for (const QString &line : J.LogText().split(QLatin1Char('\n'))) {
    bool all = true;
    for (const QString &p : Parts) all = all && line.contains(p);
    found = found || all;
  }
  EXPECT_TRUE(found) << "no log line with: " << Parts.join(QStringLiteral(" + ")).toStdString() << "\nlog:\n"
                     << J.LogText().toStdString();
}

void expectNoSecrets(TJourney &J, const QStringList &Secrets) {
  const QString log = J.LogText();
  ASSERT_FALSE(log.isEmpty()) << "no log written at " << J.LogFile().toStdString();
  for (const QString &s : Secrets) EXPECT_FALSE(!s.isEmpty() && log.contains(s)) << "a password of the run is in the log";
}

// A file whose bytes its viewer refuses: its preview fails and says why in
// the log, and a click on it says why in the content viewer.
void unreadableFile(TJourney &J) {
  const QString path = writeFile(J, QStringLiteral("scan.dm3"), QByteArray(64, 'x'));
  addFile(J, path, QStringLiteral("Broken scan"));
  ASSERT_EQ(J.Int(QStringLiteral("SELECT COUNT(*) FROM Files WHERE Title = ?"), {QStringLiteral("Broken scan")}), 1);
  EXPECT_TRUE(J.WaitFor([&] { return J.LogText().contains(QStringLiteral("scan.dm3")); })) << J.LogText().toStdString();
  expectLogged(J, {QStringLiteral("qor.preview"), QStringLiteral("scan.dm3"), QStringLiteral("Not a DM3 file")});

  const QModelIndex row = J.FindRow(J.ItemView(), QStringLiteral("Broken scan"));
  ASSERT_TRUE(row.isValid()) << J.RowTexts(J.ItemView()).toStdString();
  J.ClickRow(J.ItemView(), row);
  TframeContentViewer *viewer = J.Main().ContentViewer;
  ASSERT_TRUE(J.WaitFor([&] { return viewer->ActiveCard() == viewer->MessageCard; }, 20000)) << "not said in the viewer";
  const QString said = viewer->lblMessage->text();
  EXPECT_TRUE(said.contains(QStringLiteral("cannot be shown")) && said.contains(QStringLiteral("Not a DM3 file"))) << said.toStdString();
}

// "Open" with no application to open the file: a message says so. The shown
// file is the unreadable one of the step before.
void openWithoutApplication(TJourney &J) {
  const QByteArray path = qgetenv("PATH");
  QDir().mkpath(J.Path(QStringLiteral("no-programs")));
  qputenv("PATH", QFile::encodeName(J.Path(QStringLiteral("no-programs"))));
  auto *open = J.Find<QWidget>(QStringLiteral("btnOpen"), J.Main().ContentViewer);
  ASSERT_TRUE(open && open->isVisible()) << "no Open button for the shown file";
  J.ExpectWarn(QStringLiteral("No application is set up to open \""));
  J.Click(open);
  J.VerifyAllAnswered();
  qputenv("PATH", path);
  EXPECT_TRUE(J.Prompts().last().contains(QStringLiteral("Broken scan.dm3"))) << J.Prompts().last().toStdString();
}

// A file gone between choosing it and saving: the message keeps its words,
// its details and the log say why.
void vanishedFile(TJourney &J) {
  const QString path = writeFile(J, QStringLiteral("notes.csv"), "a;b\n1;2\n");
  J.ExpectError(QStringLiteral("Upload failed for \"Vanished notes\"."));
  addFile(J, path, QStringLiteral("Vanished notes"), [&] { QFile::remove(path); });
  ASSERT_FALSE(J.Prompts().isEmpty());
  EXPECT_TRUE(J.Prompts().last().contains(QStringLiteral("notes.csv is not there any more"))) << J.Prompts().last().toStdString();
  EXPECT_EQ(J.Int(QStringLiteral("SELECT COUNT(*) FROM Files WHERE Title = ?"), {QStringLiteral("Vanished notes")}), 0);
  expectLogged(J, {QStringLiteral("Adding"), QStringLiteral("notes.csv failed"), QStringLiteral("is not there any more")});
}

// A store that cannot take the whole file (a full disk; here a file size limit,
// which stops the write part way through as a full disk does): the system's
// reason reaches the message, and no row promises the bytes.
void fullStore(TJourney &J) {
  const QString path = writeFile(J, QStringLiteral("long run.csv"), QByteArray(48 << 20, '7'));
  const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit limited = old;
  limited.rlim_cur = 32 << 20;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  J.ExpectError(QStringLiteral("Upload failed for \"Long run\"."));
  addFile(J, path, QStringLiteral("Long run"));
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldSignal);
  ASSERT_FALSE(J.Prompts().isEmpty());
  const QString said = J.Prompts().last();
  EXPECT_TRUE(said.contains(QString::fromLocal8Bit(std::strerror(EFBIG)))) << said.toStdString();
  EXPECT_FALSE(said.contains(QStringLiteral("Unknown error")) || said.contains(QStringLiteral("skipped"))) << said.toStdString();
  EXPECT_EQ(J.Int(QStringLiteral("SELECT COUNT(*) FROM Files WHERE Title = ?"), {QStringLiteral("Long run")}), 0);
  EXPECT_TRUE(J.StoredFiles().filter(QStringLiteral("Long run")).isEmpty()) << "a part of the copy stayed";
}

// A package that is none: refused with the import's message and logged.
void brokenPackage(TJourney &J) {
  const QString package = writeFile(J, QStringLiteral("broken.qorpkg"), "{ this is no package");
  J.ExpectError(QStringLiteral("Import failed: "));
  journey::ImportPackage(J, package);
  expectLogged(J, {QStringLiteral("qor.data"), QStringLiteral("Package import of"), QStringLiteral("broken.qorpkg failed")});
}

// A name longer than its column: refused by the editor, which stays open,
// before anything is stored (not a fault of the program).
void tooLongTemplateName(TJourney &J) {
  const QString tooLong(400, QLatin1Char('n'));
  J.OnDialog(QStringLiteral("edTemplates"), [&](QDialog &D) {
    J.OnDialog(QStringLiteral("dlgTemplateEditor"), [&](QDialog &E) {
      J.Click(J.Find<QWidget>(QStringLiteral("btnAddSection"), &E));
      J.Type(J.Find<QWidget>(QStringLiteral("edtName"), &E), tooLong);
      J.ExpectError(QStringLiteral("Template Name is too long: 400 characters, at most 200 allowed."));
      J.ClickButton(&E, QStringLiteral("OK"));
      EXPECT_TRUE(E.isVisible()) << "the editor closed on a refused name";
      J.Type(J.Find<QWidget>(QStringLiteral("edtName"), &E), QStringLiteral("Short enough"));
      J.ClickButton(&E, QStringLiteral("OK"));
    });
    J.ClickButton(&D, QStringLiteral("Add"));
    J.ClickButton(&D, QStringLiteral("Close"));
  });
  J.ChooseMenu({QStringLiteral("Administration"), QStringLiteral("Templates...")});
  J.VerifyAllAnswered();
  EXPECT_EQ(J.Int(QStringLiteral("SELECT COUNT(*) FROM Templates WHERE Name = ?"), {tooLong}), 0);
  EXPECT_EQ(J.Int(QStringLiteral("SELECT COUNT(*) FROM Templates WHERE Name = ?"), {QStringLiteral("Short enough")}), 1);
}

}  // namespace

TEST(FailureLogJourney, LocalFailuresAreLoggedWithTheirCauseAndNoPassword) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    makeProjectWithProcedure(J);
    unreadableFile(J);
    openWithoutApplication(J);
    vanishedFile(J);
    fullStore(J);
    brokenPackage(J);
    tooLongTemplateName(J);
  });
  EXPECT_EQ(code, 0);
  expectNoSecrets(J, {J.DemoPassword()});
}

TEST(FailureLogJourney, RemoteFailuresAreLoggedWithTheirCauseAndNoPassword) {
  QOR_REMOTE_NOTEBOOK_OR_SKIP(notebook);
  TJourney J;
  const QString admin = QStringLiteral("Failure-secret7");
  const int code = J.RunRemoteNotebook(*notebook, QStringLiteral("admin"), admin, [&] {
    journey::ImportReferenceData(J);
    makeProjectWithProcedure(J);
    unreadableFile(J);

    // Stored files gone from the server: the viewer says their contents are
    // not in the store, and the log has the server's answer.
    // Gives the stored file's name (its id in it: ids step by more than one on some servers).
    const auto addAndLose = [&](const QString &Name, const QString &Title, const QByteArray &Bytes) {
      addFile(J, writeFile(J, Name, Bytes), Title);
      const QStringList stored = J.StoredFiles().filter(Title);
      EXPECT_EQ(stored.size(), 1) << J.StoredFiles().join(QStringLiteral(", ")).toStdString();
      if (stored.isEmpty()) return QString();
      EXPECT_TRUE(QFile::remove(QDir(notebook->WebDAVRoot).filePath(stored.first())));
      return QFileInfo(stored.first()).fileName();
    };
    TframeContentViewer *viewer = J.Main().ContentViewer;
    const auto saysMissing = [&](const QString &Name) {
      return J.WaitFor(
          [&] { return viewer->ActiveCard() == viewer->MessageCard && viewer->lblMessage->text() == MissingContentsText(Name); },
          20000);
    };
    // A viewer that reads the first bytes.
    const QString sweep = addAndLose(QStringLiteral("sweep.csv"), QStringLiteral("Sweep"), "V;I\n1;2\n2;4\n");
    EXPECT_TRUE(sweep.endsWith(QStringLiteral("]Sweep.csv"))) << sweep.toStdString();
    J.ClickRow(J.ItemView(), J.FindRow(J.ItemView(), QStringLiteral("Sweep")));
    EXPECT_TRUE(saysMissing(sweep)) << viewer->lblMessage->text().toStdString();
    expectLogged(J, {QStringLiteral("qor.preview"), QStringLiteral("Sweep.csv"), QStringLiteral("HTTP 404 Not Found")});
    // A viewer that needs the whole file.
    const QString picture =
        addAndLose(QStringLiteral("picture.png"), QStringLiteral("Picture"), QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(100, 'p'));
    EXPECT_TRUE(picture.endsWith(QStringLiteral("]Picture.png"))) << picture.toStdString();
    J.ClickRow(J.ItemView(), J.FindRow(J.ItemView(), QStringLiteral("Picture")));
    EXPECT_TRUE(saysMissing(picture)) << viewer->lblMessage->text().toStdString();
    EXPECT_TRUE(J.WaitFor([&] { return J.LogText().contains(QStringLiteral("Download of ")); }, 20000));
    expectLogged(J, {QStringLiteral("qor.preview"), QStringLiteral("Download of"), QStringLiteral("Picture.png failed"),
                     QStringLiteral("404")});

    // The server refuses to store: the message's details carry its answer.
    const QString more = writeFile(J, QStringLiteral("more.csv"), "V;I\n3;6\n");
    const auto writable = [&](bool Yes) {
      const QFileDevice::Permissions read = QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
      QDirIterator folders(notebook->WebDAVRoot, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
      QStringList all{notebook->WebDAVRoot};
      while (folders.hasNext()) all << folders.next();
      for (const QString &f : all) QFile::setPermissions(f, Yes ? read | QFileDevice::WriteOwner : read);
    };
    writable(false);
    J.ExpectError(QStringLiteral("Upload failed for \"Refused\"."));
    addFile(J, more, QStringLiteral("Refused"));
    writable(true);
    ASSERT_FALSE(J.Prompts().isEmpty());
    EXPECT_TRUE(J.Prompts().last().contains(QStringLiteral("PUT files/Projects/")) &&
                J.Prompts().last().contains(QStringLiteral("HTTP ")))
        << J.Prompts().last().toStdString();
    expectLogged(J, {QStringLiteral("qor.webdav"), QStringLiteral("PUT files/Projects/"), QStringLiteral("HTTP ")});
  });
  EXPECT_EQ(code, 0);
  expectNoSecrets(J, {admin, notebook->Password, notebook->WebDAVPassword});
}
