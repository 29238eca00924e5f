// The second desktop seat of the wandering journey: the writer's side in the
// journey's process, and the seat's side in a process of its own.
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QProgressDialog>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include <unistd.h>

#include "Journey.h"
#include "WanderSteps.h"
#include "WanderWriters.h"
#include "db/MariaDbConnection.h"
#include "files/unit_PreviewQueue.h"
#include "itemtree/frame_ItemTree.h"
#include "itemtree/unit_ItemTreeModel.h"
#include "mainwindow/frm_Main.h"
#include "projecttree/frame_ProjectsPanel.h"
#include "projecttree/unit_Location.h"
#include "projecttree/unit_ProjectTreeVM.h"

namespace journey::wandering {

namespace {

// Names of the files the two processes share in the seat's folder: the writer writes the notebook
// before the seat starts, the seat appends one JSON line per result, both of the seat's output
// channels land in seat.out, and the stop file asks the seat to end.
const QString kNotebookFile = QStringLiteral("notebook.json"), kResultsFile = QStringLiteral("results.jsonl"),
              kOutputFile = QStringLiteral("seat.out"), kStopFile = QStringLiteral("stop");

// Commands are numbered from 1 and handled in order: with Folder "/j/second-seat" and Number 3 the
// path is "/j/second-seat/command-3.json".
QString commandFile(const QString &Folder, int Number) { return QStringLiteral("%1/command-%2.json").arg(Folder).arg(Number); }

// These words go into each "told" entry of a result, and Finish matches "warning" and "error" by
// text, so the two sides must agree on them; "other" is returned only for a value outside the four
// cases.
QString kindName(IPrompter::Kind Kind) {
  switch (Kind) {
    case IPrompter::Kind::Information:
      return QStringLiteral("information");
    case IPrompter::Kind::Warning:
      return QStringLiteral("warning");
    case IPrompter::Kind::Error:
      return QStringLiteral("error");
    case IPrompter::Kind::Question:
      return QStringLiteral("question");
  }
  return QStringLiteral("other");
}

// Returns false if the part file cannot be opened or takes fewer bytes than given; the old file is
// removed first because QFile::rename does not replace an existing target.
bool writeWhole(const QString &Path, const QByteArray &Bytes) {
  // Written beside and renamed: the reader never sees half of it.
  QFile f(Path + QStringLiteral(".part"));
  if (!f.open(QIODevice::WriteOnly) || f.write(Bytes) != Bytes.size()) return false;
  f.close();
  QFile::remove(Path);
  return QFile::rename(Path + QStringLiteral(".part"), Path);
}

}  // namespace

// ---- The writer's side

TSeatWriter::TSeatWriter(TJourney &J, TWanderChecks &Checks, const TRemoteNotebook &Notebook, const TWanderActor &Actor,
                         const QString &Password, quint64 Seed)
    : J(J), FChecks(Checks), FNotebook(Notebook), FActor(Actor), FPassword(Password), FFolder(J.Path(QStringLiteral("second-seat"))),
      FSeed(Seed) {}

// Only a seat still running is stopped: it gets the stop file and up to 60 s to leave its loop,
// and is killed (with 10 s to finish) only if it does not.
TSeatWriter::~TSeatWriter() {
  if (FSeat.state() == QProcess::NotRunning) return;
  writeWhole(FFolder + QLatin1Char('/') + kStopFile, "stop\n");
  // The seat ends its program as a user closes the window.
  if (!J.WaitFor([this] { return FSeat.state() == QProcess::NotRunning; }, 60000)) {
    FSeat.kill();
    FSeat.waitForFinished(10000);
  }
}

// Keeps only the last 6000 bytes of the seat's merged output for failure messages; empty when the
// file cannot be opened.
QString TSeatWriter::output() const {
  QFile f(FFolder + QLatin1Char('/') + kOutputFile);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray all = f.readAll();
  return QString::fromUtf8(all.right(6000));
}

// Must succeed before Begin: it writes the notebook, starts this same binary as the seat and waits
// up to 3 minutes for result 0 with "ready" true, which the seat appends only once logged in and
// idle.
bool TSeatWriter::Start() {
  QDir().mkpath(FFolder);
  // The keys are read back by RunSecondSeat and the TSeat constructor in the seat's process, so a
  // renamed key must change on both sides.
  const QJsonObject notebook{{QStringLiteral("server"), FNotebook.Server},
                             {QStringLiteral("port"), FNotebook.Port},
                             {QStringLiteral("database"), FNotebook.Database},
                             {QStringLiteral("user"), FNotebook.User},
                             {QStringLiteral("password"), FNotebook.Password},
                             {QStringLiteral("ca"), FNotebook.CAFile},
                             {QStringLiteral("webdav_url"), FNotebook.WebDAVUrl},
                             {QStringLiteral("webdav_user"), FNotebook.WebDAVUser},
                             {QStringLiteral("webdav_password"), FNotebook.WebDAVPassword},
                             {QStringLiteral("webdav_root"), FNotebook.WebDAVRoot},
                             {QStringLiteral("login"), FActor.Name},
                             {QStringLiteral("login_password"), FPassword}};
  if (!writeWhole(FFolder + QLatin1Char('/') + kNotebookFile, QJsonDocument(notebook).toJson())) {
    ADD_FAILURE() << "cannot write the second seat's notebook";
    return false;
  }
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Carries the shared folder to the child process.
  env.insert(QStringLiteral("QOR_WANDER_SEAT"), FFolder);
  // A window of its own that takes no input meant for the journey's (no grabs on a shared display).
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  // The journey's report is the journey's own.
  env.remove(QStringLiteral("GTEST_OUTPUT"));
  // Both report variables are dropped so the seat writes no test report of its own.
  env.remove(QStringLiteral("XML_OUTPUT_FILE"));
  FSeat.setProcessEnvironment(env);
  // Stdout and stderr go to one file, which output() tails and into which the seat's stderr echo
  // of each result lands.
  FSeat.setProcessChannelMode(QProcess::MergedChannels);
  FSeat.setStandardOutputFile(FFolder + QLatin1Char('/') + kOutputFile);
  // /proc/self/exe resolves to the running binary on Linux, and the filter plus the disabled-tests
  // flag make it run only the seat's disabled test.
  FSeat.start(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(),
              {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=WanderJourney.DISABLED_SecondSeat")});
  if (!FSeat.waitForStarted(30000)) {
    ADD_FAILURE() << "the second seat does not start: " << FSeat.errorString().toStdString();
    return false;
  }
  // 180000 ms covers the seat's start, login and first settle.
  const auto ready = result(0, 180000);
  if (!ready || !ready->value(QStringLiteral("ready")).toBool()) {
    ADD_FAILURE() << "the second seat did not log in as " << FActor.Name.toStdString() << ":\n" << output().toStdString();
    return false;
  }
  return true;
}

// Polls the results file from FRead, keeping every parsed line in FResults by its "n", until
// Number is there or the seat has ended; the found result is taken out, others stay for later
// calls, and nullopt means timeout or an ended seat.
std::optional<QJsonObject> TSeatWriter::result(int Number, int TimeoutMs) {
  QFile f(FFolder + QLatin1Char('/') + kResultsFile);
  QByteArray pending;
  J.WaitFor(
      [&] {
        // The file may not exist yet, so opening is retried on each poll.
        if (!f.isOpen()) f.open(QIODevice::ReadOnly);
        if (f.isOpen()) {
          f.seek(FRead);
          const QByteArray more = f.readAll();
          // Whole lines only: the seat may be writing the next one.
          const qsizetype end = more.lastIndexOf('\n');
          // With more = "{\"n\":1}\n{\"n\":2" the end is the first newline: FRead moves just past
          // it, and the half line is read again next poll.
          if (end >= 0) {
            FRead += end + 1;
            for (const QByteArray &line : more.left(end).split('\n')) {
              const QJsonObject o = QJsonDocument::fromJson(line).object();
              // Lines that do not parse give empty objects and are skipped; a later line with the
              // same "n" replaces an earlier one.
              if (!o.isEmpty()) FResults[o.value(QStringLiteral("n")).toInt()] = o;
            }
          }
        }
        // FRead is a member, so each call reads on from where the last one stopped.
        return FResults.count(Number) > 0 || FSeat.state() == QProcess::NotRunning;
      },
      TimeoutMs);
  const auto it = FResults.find(Number);
  if (it == FResults.end()) return std::nullopt;
  QJsonObject out = it->second;
  FResults.erase(it);
  return out;
}

// Hands the seat work number FNext with a seed mixed from FSeed and a draw from C; the seed
// travels as a string because JSON numbers are doubles and cannot hold every 64-bit value.
void TSeatWriter::Begin(TChance &C) {
  const QJsonObject command{{QStringLiteral("n"), FNext}, {QStringLiteral("seed"), QString::number(FSeed ^ quint64(C.Below(1 << 30)))}};
  if (!writeWhole(commandFile(FFolder, FNext), QJsonDocument(command).toJson(QJsonDocument::Compact))) {
    ADD_FAILURE() << "cannot hand the second seat its work";
    return;
  }
  // FNext advances only after a successful write, so the seat, which waits for each number in
  // turn, never finds a gap.
  FPending = FNext++;
}

// Takes the pending number (leaving 0), waits up to 4 minutes for its result, checks what the seat
// was told and any fault it collected, verifies a "done" outcome against the database, and returns
// a one-line summary.
QString TSeatWriter::Finish(bool Outage) {
  const int number = std::exchange(FPending, 0);
  const auto r = result(number, 240000);
  if (!r) {
    ADD_FAILURE() << "the second seat did not say what came of its work " << number << " ("
                  << (FSeat.state() == QProcess::NotRunning ? "it ended" : "no answer") << "):\n"
                  << output().toStdString();
    return QStringLiteral("second seat: work %1: no answer").arg(number);
  }
  const QString what = r->value(QStringLiteral("what")).toString(), outcome = r->value(QStringLiteral("outcome")).toString();
  QStringList told;
  for (const QJsonValue &t : r->value(QStringLiteral("told")).toArray()) {
    const QString kind = t.toObject().value(QStringLiteral("kind")).toString(), text = t.toObject().value(QStringLiteral("text")).toString();
    // Newlines are flattened so the summary stays on one line.
    told << QStringLiteral("%1: %2").arg(kind, QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    // A refusal the second seat is told is the access rule's or a conflict's, as the user's own.
    if ((kind == QLatin1String("warning") || kind == QLatin1String("error")) && !Outage && !TWanderChecks::RefusalCalledFor(text))
      ADD_FAILURE() << "the second seat (" << what.toStdString() << ") was told where neither the access rule nor a conflict refuses: "
                    << text.toStdString();
  }
  // The fault holds the test failures the seat recorded during this piece of work.
  if (const QString fault = r->value(QStringLiteral("fault")).toString(); !fault.isEmpty())
    ADD_FAILURE() << "the second seat failed at " << what.toStdString() << ":\n" << fault.toStdString();
  // Only "done" is checked against the database; "conflict", "refused" and "nothing" are reported
  // in the summary alone.
  if (outcome == QLatin1String("done")) {
    const QJsonObject check = r->value(QStringLiteral("check")).toObject();
    const QString kind = check.value(QStringLiteral("kind")).toString();
    const qint64 item = check.value(QStringLiteral("item")).toInteger();
    // The user's own step may have changed the same item after the seat did (their audit row comes later).
    const auto overtaken = [&](int Entity, qint64 Id) {
      return FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM AuditLog WHERE EntityType = ? AND EntityId = ? AND UserId <> ? AND Id > "
                                        "(SELECT COALESCE(MAX(Id), 0) FROM AuditLog WHERE EntityType = ? AND EntityId = ? AND UserId = ?)"),
                         {qint64(Entity), Id, FActor.Id, qint64(Entity), Id, FActor.Id}) > 0;
    };
    if (kind == QLatin1String("rename")) {
      const QString title = check.value(QStringLiteral("title")).toString();
      const QString stored = FChecks.Text(QStringLiteral("SELECT Title FROM Items WHERE ID = ?"), {item});
      EXPECT_TRUE(stored == title || overtaken(aetItem, item))
          << "item " << item << " the second seat was told renamed to \"" << title.toStdString() << "\" is stored as \""
          << stored.toStdString() << "\"";
    } else if (kind == QLatin1String("value")) {
      const QString description = check.value(QStringLiteral("description")).toString();
      // Matched by the description the seat typed, which holds N and a random suffix.
      const auto rows =
          FChecks.Rows(QStringLiteral("SELECT Value, Version FROM DataValues WHERE ItemID = ? AND Description = ?"), {item, description});
      // Unless the user's step edited a value the seat made on that item since (a later version, audited on its own).
      const bool editedSince =
          FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM AuditLog a WHERE a.EntityType = ? AND a.Operation = ? AND a.UserId <> ? AND "
                                     "a.EntityId IN (SELECT EntityId FROM AuditLog WHERE EntityType = ? AND Operation = ? AND UserId = ?) "
                                     "AND a.EntityId IN (SELECT Id FROM DataValues WHERE ItemID = ?)"),
                      {qint64(aetValue), qint64(aoUpdate), FActor.Id, qint64(aetValue), qint64(aoCreate), FActor.Id, item}) > 0;
      // Exactly one row, or none when the user's edits since can account for it.
      EXPECT_TRUE(rows.size() == 1 || (rows.isEmpty() && editedSince))
          << "the value \"" << description.toStdString() << "\" the second seat added to item " << item << " is not stored once";
      // Only version 0 still holds the typed number; the tolerance absorbs the double round trip
      // of a number rounded to two decimals.
      if (rows.size() == 1 && rows[0][1].toLongLong() == 0)
        EXPECT_NEAR(rows[0][0].toDouble(), check.value(QStringLiteral("value")).toDouble(), 1e-9)
            << "the value the second seat typed is stored as another number";
    } else if (kind == QLatin1String("folder")) {
      const QString title = check.value(QStringLiteral("title")).toString();
      // Counted across all folders by title, which holds N and a random suffix.
      EXPECT_EQ(FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM Folders WHERE Title = ?"), {title}), 1)
          << "the folder \"" << title.toStdString() << "\" the second seat made is not stored";
    } else if (kind == QLatin1String("move")) {
      const qint64 parent = check.value(QStringLiteral("parent")).toInteger();
      const qint64 stored = FChecks.Int(QStringLiteral("SELECT ParentID FROM Items WHERE ID = ?"), {item});
      EXPECT_TRUE(stored == parent || overtaken(aetItem, item))
          << "item " << item << " the second seat was told moved under " << parent << " is under " << stored;
    } else if (kind == QLatin1String("file")) {
      const QString title = check.value(QStringLiteral("title")).toString();
      const QByteArray md5 = check.value(QStringLiteral("md5")).toString().toLatin1();
      // The stored hash is lowered before it is compared with the seat's md5.
      const auto rows = FChecks.Rows(QStringLiteral("SELECT Id, LOWER(Hash) FROM Files WHERE ItemID = ? AND Title = ?"), {item, title});
      EXPECT_EQ(rows.size(), 1) << "the file \"" << title.toStdString() << "\" the second seat added to item " << item
                                << " is not stored once";
      if (rows.size() == 1) {
        EXPECT_EQ(rows[0][1].toLatin1(), md5) << "the second seat's file is stored with another hash";
        // Compares the hash of the bytes StoredMd5 finds for the file's Id, not just the recorded
        // hash.
        EXPECT_EQ(FChecks.StoredMd5(rows[0][0].toLongLong()), md5) << "the second seat's file has not its bytes in the store";
      }
    } else if (kind == QLatin1String("delete")) {
      // A deleted item is expected to have IsDeleted 1, unless the user changed it afterwards.
      EXPECT_TRUE(FChecks.Int(QStringLiteral("SELECT IsDeleted FROM Items WHERE ID = ?"), {item}) == 1 || overtaken(aetItem, item))
          << "item " << item << " the second seat confirmed deleting is not in the recycle bin";
    } else {
      // Each kind act can produce needs a branch here.
      ADD_FAILURE() << "the second seat did " << kind.toStdString() << ", which the journey does not check";
    }
  }
  // The told part is cut to 400 characters.
  return QStringLiteral("second seat: %1 -> %2%3")
      .arg(what, outcome, told.isEmpty() ? QString() : QStringLiteral(" (told: %1)").arg(told.join(QStringLiteral("; ")).left(400)));
}

// ---- The seat's side

namespace {

// Failures in the seat go to the journey with the work they came in.
class TFaultCollector : public ::testing::EmptyTestEventListener {
 public:
  // Grows for the seat's whole life; Run takes the slice each piece of work added by comparing
  // sizes before and after.
  QStringList Faults;
  // Records every failed part as "file:line: summary", with "?" when gtest gives no file name.
  void OnTestPartResult(const ::testing::TestPartResult &R) override {
    if (R.failed())
      Faults << QStringLiteral("%1:%2: %3").arg(QString::fromUtf8(R.file_name() ? R.file_name() : "?")).arg(R.line_number())
                    .arg(QString::fromUtf8(R.summary()));
  }
};

// Lives in the seat's process: Run answers the writer's command files one by one, act does one
// random piece of user work through the window, Prompted and the dialog rule answer what the
// window shows, and FDb is a direct connection used only to wait for an uploaded file's row.
class TSeat {
 public:
  // Plain connections are accepted only when the notebook names no CA file.
  TSeat(TJourney &J, const QString &Folder, const QJsonObject &Notebook) : J(J), FFolder(Folder) {
    qor::db::MariaDbParams p;
    p.host = Notebook.value(QStringLiteral("server")).toString();
    p.port = Notebook.value(QStringLiteral("port")).toString().toUInt();
    p.user = Notebook.value(QStringLiteral("user")).toString();
    p.password = Notebook.value(QStringLiteral("password")).toString();
    p.database = Notebook.value(QStringLiteral("database")).toString();
    p.caFile = Notebook.value(QStringLiteral("ca")).toString();
    p.plainAccepted = p.caFile.isEmpty();
    FDb = std::make_unique<qor::db::MariaDbConnection>(p);
  }

  // What the seat is told and asked, answered as a user does: a question
  // with Yes (the confirmation of the work it set out to do), the rest with OK.
  std::optional<IPrompter::Button> Prompted(IPrompter::Kind Kind, const QString &Text) {
    // Every message is kept for the result's "told" list and for the outcome.
    FTold.append({Kind, Text});
    if (Kind != IPrompter::Kind::Question) return IPrompter::Ok;
    // The credentials question gets No and leaves FAsked as it was, so it does not count as the
    // work's confirmation.
    if (Text.contains(QLatin1String("Keep your credentials?"))) return IPrompter::No;
    FAsked = true;
    return IPrompter::Yes;
  }

  // Installs the dialog rule, reports ready as result 0, then handles command 1, 2 and so on, each
  // waited for up to a day, until the stop file shows without the next command or the parent
  // process changes; the rule is removed on the way out.
  void Run(TFaultCollector &Faults) {
    J.SetDialogRule([this](QDialog &D) {
      // A conflict dialog is recorded as a warning, so act's outcome becomes at least "refused",
      // and "conflict" when ConflictSaid recognises the text.
      if (D.objectName() == QLatin1String("dlgConflict")) {
        const auto *message = D.findChild<QLabel *>(QStringLiteral("lblMessage"));
        FTold.append({IPrompter::Kind::Warning, message ? message->text() : QStringLiteral("modified by another user")});
        D.accept();
        return true;
      }
      // FDialog is the current work's handler; it returns false for dialogs it does not expect.
      if (FDialog && FDialog(D)) return true;
      // Any other dialog is named in FOtherDialogs, which act appends to "what" as "[closed:
      // ...]", and rejected.
      FOtherDialogs << (D.objectName().isEmpty() ? QString::fromLatin1(D.metaObject()->className()) : D.objectName());
      D.reject();
      return true;
    });
    // Settling and clearing first keeps login messages out of the first work's told list.
    settle();
    FTold.clear();
    append({{QStringLiteral("n"), 0}, {QStringLiteral("ready"), true}});
    // The journey that started the seat: when it is gone (killed as a hang), so is the seat.
    const pid_t journey = getppid();
    for (int n = 1;; ++n) {
      const QString command = commandFile(FFolder, n), stop = FFolder + QLatin1Char('/') + kStopFile;
      J.WaitFor([&] { return QFileInfo::exists(command) || QFileInfo::exists(stop) || getppid() != journey; }, 24 * 3600 * 1000);
      // A command wins over the stop file: only when the next number is absent does the seat stop.
      if (!QFileInfo::exists(command)) break;
      QFile f(command);
      f.open(QIODevice::ReadOnly);
      // Parsed from the string Begin writes.
      const quint64 seed = QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("seed")).toString().toULongLong();
      const qsizetype faultsBefore = Faults.Faults.size();
      QJsonObject r = act(n, seed);
      r[QStringLiteral("n")] = n;
      // Only failures added during this act go into its result.
      if (Faults.Faults.size() > faultsBefore) r[QStringLiteral("fault")] = Faults.Faults.mid(faultsBefore).join(QLatin1Char('\n'));
      append(r);
    }
    J.SetDialogRule({});
  }

 private:
  // Each result is one compact line ending in a newline, which the writer's result() needs to tell
  // whole lines from half; the stderr echo lands in seat.out.
  void append(const QJsonObject &Line) {
    QFile f(FFolder + QLatin1Char('/') + kResultsFile);
    if (f.open(QIODevice::Append)) f.write(QJsonDocument(Line).toJson(QJsonDocument::Compact) + '\n');
    std::fprintf(stderr, "seat: %s\n", QJsonDocument(Line).toJson(QJsonDocument::Compact).constData());
    std::fflush(stderr);
  }

  // Nothing of the seat's work goes on once it says what came of it.
  void settle() { J.WaitUntilIdle(); }

  // Shows a place in the item tree, as others left it now.
  bool show(const QModelIndex &Place) {
    // Clicks the place, waits until the item tree's location matches its project and folder (a
    // non-folder place accepts any FolderID of 0 or less), then reloads with F5; false when the
    // tree never gets there.
    J.RevealRow(J.ProjectView(), Place);
    const auto kind = TTreeNodeKind(Place.data(TProjectTreeVM::KindRole).toInt());
    const qint32 project = Place.data(TProjectTreeVM::ProjectIdRole).toInt();
    const qint32 folder = kind == TTreeNodeKind::Folder ? Place.data(TProjectTreeVM::FolderIdRole).toInt() : -1;
    J.ClickRow(J.ProjectView(), Place);
    const bool shown = J.WaitFor([&] {
      const TLocation l = J.ItemTree().Location();
      return l.ProjectID == project && (l.FolderID == folder || (folder == -1 && l.FolderID <= 0));
    });
    if (!shown) return false;
    J.Key(&J.ItemView(), Qt::Key_F5);
    settle();
    return true;
  }

  // An item node of some place the seat's tree shows, clicked, on which the
  // window offers what the work needs (Offered; a few nodes and places
  // tried, as a user looks for one); invalid when none.
  QModelIndex someItem(TChance &C, const std::function<bool()> &Offered = {}) {
    // Up to 4 places and 3 nodes each, so at most 12 clicked nodes; a place with no items moves on
    // to the next place.
    for (int attempt = 0; attempt < 4; ++attempt) {
      const QList<QModelIndex> all = J.PlaceRows();
      if (all.isEmpty()) return {};
      if (!show(C.Pick(all))) continue;
      for (int tries = 0; tries < 3; ++tries) {
        const QList<QModelIndex> nodes = J.ItemRows(TItemNodeKind::Item);
        if (nodes.isEmpty()) break;
        const QModelIndex node = C.Pick(nodes);
        J.RevealRow(J.ItemView(), node);
        J.ClickRow(J.ItemView(), node);
        settle();
        if (!Offered || Offered()) return node;
      }
    }
    return {};
  }

  static qint64 itemOf(const QModelIndex &Node) { return Node.data(TItemTreeModel::ItemIdRole).toLongLong(); }

  // One piece of work chosen by roll: 0–2 rename, 3–5 value, 6–7 folder, 8–9 move, 10–12 file, 13
  // delete; it returns "what", "outcome", "told" and "check" for Finish.
  QJsonObject act(int N, quint64 Seed) {
    TChance C(Seed, N);
    FTold.clear();
    FOtherDialogs.clear();
    FAsked = false;
    FDialog = {};
    bool saved = false;
    QString what;
    QJsonObject check;
    // What others stored is shown once the trees are asked again.
    J.Click(J.ProjectTree().btnRefresh);
    settle();
    // With N 7 and a draw of 4521 the title is "Seat <word> 7-4521", unique enough for Finish to
    // find by title.
    const QString title = QStringLiteral("Seat %1 %2-%3").arg(wordFor(C)).arg(N).arg(C.Below(100000));
    const int roll = C.Below(14);
    const auto nothing = [&](const QString &Why) { what = Why; };
    if (roll < 3) {
      const QModelIndex node = someItem(C);
      if (!node.isValid()) {
        nothing(QStringLiteral("finds no item to rename"));
      } else {
        const qint64 item = itemOf(node);
        what = QStringLiteral("renames item %1 \"%2\" to \"%3\" (F2)").arg(item).arg(node.data().toString(), title);
        // Handlers capture act's locals by reference, so FDialog must be cleared before act
        // returns, as it is after the last settle.
        FDialog = [&](QDialog &D) {
          static const QStringList editors = {QStringLiteral("dlgItem"), QStringLiteral("dlgAction"), QStringLiteral("dlgProject")};
          if (!editors.contains(D.objectName())) return false;
          J.Type(J.Find<QWidget>(QStringLiteral("edTitle"), &D), title);
          J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
          // A dialog that closed on Save counts as saved; one still open was refused and is
          // rejected.
          saved = !D.isVisible();
          if (D.isVisible()) D.reject();
          return true;
        };
        J.Key(&J.ItemView(), Qt::Key_F2);
        check = {{QStringLiteral("kind"), QStringLiteral("rename")}, {QStringLiteral("item"), item}, {QStringLiteral("title"), title}};
      }
    } else if (roll < 6) {
      // Only nodes on which the Add value button is enabled after the click qualify.
      const QModelIndex node = someItem(C, [this] { return J.ItemTree().BtnAddValue->isEnabled(); });
      if (!node.isValid()) {
        nothing(QStringLiteral("finds no item to add a value to"));
      } else {
        const qint64 item = itemOf(node);
        // 123.456 becomes 12345.6, rounds to 12346 and gives 123.46, the same number the 'f', 2
        // text carries.
        const double number = std::round(C.Real(-1000, 1000) * 100) / 100;
        const QString description = QStringLiteral("seat value %1-%2").arg(N).arg(C.Below(100000));
        // Drawn here, outside the handler, and reduced by the list's count there: a draw of 742
        // with 5 types picks row 2.
        const int typeRow = C.Below(1000);
        what = QStringLiteral("adds the value %1 \"%2\" to item %3 \"%4\"").arg(number).arg(description).arg(item).arg(node.data().toString());
        FDialog = [&](QDialog &D) {
          if (D.objectName() != QLatin1String("dlgValue")) return false;
          auto *types = J.Find<QListWidget>(QStringLiteral("lbValueType"), &D);
          if (!types || types->count() == 0) {
            D.reject();
            return true;
          }
          J.ClickRow(*types, types->model()->index(typeRow % types->count(), 0));
          // Typed in the default locale's format.
          J.Type(J.Find<QWidget>(QStringLiteral("edValue"), &D), QLocale().toString(number, 'f', 2));
          J.Type(J.Find<QWidget>(QStringLiteral("edDescription"), &D), description);
          J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
          saved = !D.isVisible();
          if (D.isVisible()) D.reject();
          return true;
        };
        J.Click(J.ItemTree().BtnAddValue);
        check = {{QStringLiteral("kind"), QStringLiteral("value")}, {QStringLiteral("item"), item},
                 {QStringLiteral("description"), description}, {QStringLiteral("value"), number}};
      }
    } else if (roll < 8) {
      const QList<QModelIndex> all = J.PlaceRows();
      const QModelIndex place = all.isEmpty() ? QModelIndex() : C.Pick(all);
      // show runs only for a valid place, and the folder button must then be enabled.
      if (!place.isValid() || !show(place) || !J.ProjectTree().BtnNewFolder->isEnabled()) {
        nothing(QStringLiteral("finds no place for a folder"));
      } else {
        what = QStringLiteral("makes the folder \"%1\" in %2").arg(title, place.data().toString());
        FDialog = [&](QDialog &D) {
          if (D.objectName() != QLatin1String("dlgProject")) return false;
          J.Type(J.Find<QWidget>(QStringLiteral("edTitle"), &D), title);
          J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
          saved = !D.isVisible();
          if (D.isVisible()) D.reject();
          return true;
        };
        J.Click(J.ProjectTree().BtnNewFolder);
        check = {{QStringLiteral("kind"), QStringLiteral("folder")}, {QStringLiteral("title"), title}};
      }
    } else if (roll < 10) {
      const QModelIndex node = someItem(C);
      // Drawn whether or not an item is found.
      const int targetRow = C.Below(1000);
      bool offered = false;
      qint64 target = -1;
      if (node.isValid()) {
        const qint64 item = itemOf(node);
        what = QStringLiteral("moves item %1 \"%2\" (Move to...)").arg(item).arg(node.data().toString());
        // The callback returns the menu path to choose; without a "Move to..." entry it returns an
        // empty list.
        J.ChoosePopupWith([&](QMenu &Menu) -> QStringList {
          QList<QStringList> entries;
          offeredEntries(Menu, {}, entries);
          offered = entries.contains(QStringList{QStringLiteral("Move to...")});
          return offered ? QStringList{QStringLiteral("Move to...")} : QStringList();
        });
        FDialog = [&](QDialog &D) {
          auto *list = D.findChild<QListWidget *>(QStringLiteral("lbTargets"));
          if (!list) return false;
          if (list->count() == 0) {
            D.reject();
            return true;
          }
          QListWidgetItem *row = list->item(targetRow % list->count());
          list->scrollToItem(row);
          J.Click(list->viewport(), list->visualItemRect(row).center());
          // The target id is read from the row the handler clicks, before Move is pressed.
          target = row->data(Qt::UserRole).toLongLong();
          J.ClickButton(&D, QStringLiteral("Move"));
          saved = !D.isVisible();
          if (D.isVisible()) D.reject();
          return true;
        };
        J.RightClick(J.ItemView().viewport(), J.RowPoint(J.ItemView(), node));
        // Waits up to 10 s for the context menu to be handled before settling.
        J.WaitFor([&] { return J.PendingPopups() == 0; }, 10000);
        settle();
        if (!offered) what += QStringLiteral(": not offered");
        check = {{QStringLiteral("kind"), QStringLiteral("move")}, {QStringLiteral("item"), item}};
      } else {
        nothing(QStringLiteral("finds no item to move"));
      }
      // Set even when no item was found; it stays -1 when the move dialog never came.
      check[QStringLiteral("parent")] = target;
      if (target >= 0) what += QStringLiteral(" under %1").arg(target);
    } else if (roll < 13) {
      const QModelIndex node = someItem(C, [this] { return J.ItemTree().BtnAddFile->isEnabled(); });
      if (!node.isValid()) {
        nothing(QStringLiteral("finds no item to add a file to"));
      } else {
        const qint64 item = itemOf(node);
        // One source file per work number under the journey's sources folder.
        QDir().mkpath(J.Path(QStringLiteral("sources")));
        const QString path = J.Path(QStringLiteral("sources/seat series %1.csv").arg(N));
        QByteArray bytes = "x;y\n";
        // 3 to 102 data rows after the header, such as "0;4521".
        for (int i = 0, n = 3 + C.Below(100); i < n; ++i) bytes += QByteArray::number(i) + ';' + QByteArray::number(C.Below(100000)) + '\n';
        QFile f(path);
        if (f.open(QIODevice::WriteOnly)) f.write(bytes);
        f.close();
        what = QStringLiteral("adds the file \"%1\" to item %2 \"%3\"").arg(title).arg(item).arg(node.data().toString());
        FDialog = [&](QDialog &D) {
          if (D.objectName() != QLatin1String("dlgFile")) return false;
          // "All files": the type follows the extension.
          if (auto *filter = J.Find<QComboBox>(QStringLiteral("FilterCombo"), &D)) J.Key(filter, Qt::Key_End);
          J.Type(J.Find<QComboBox>(QStringLiteral("FileOpenComboBox"), &D), path);
          J.Type(J.Find<QWidget>(QStringLiteral("edName"), &D), title);
          J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
          saved = !D.isVisible();
          if (D.isVisible()) D.reject();
          return true;
        };
        J.Click(J.ItemTree().BtnAddFile);
        // Only when the dialog closed on Save does the seat wait, up to 60 s, for the upload's
        // row.
        if (saved)
          // The upload goes on after the dialog closed; the seat waits for its row as the user waits for the file in the tree.
          J.WaitFor(
              [&] {
                // Queried through the seat's own connection: the first column of the first row is
                // the count.
                return TJourney::RowsOf(*FDb, QStringLiteral("SELECT COUNT(*) FROM Files WHERE ItemID = ? AND Title = ? AND LOWER(Hash) = ?"),
                                        {item, title, QString::fromLatin1(md5Of(bytes))})
                           .value(0)
                           .value(0)
                           .toInt() > 0;
              },
              60000);
        check = {{QStringLiteral("kind"), QStringLiteral("file")}, {QStringLiteral("item"), item}, {QStringLiteral("title"), title},
                 {QStringLiteral("md5"), QString::fromLatin1(md5Of(bytes))}};
      }
    } else {
      const QModelIndex node = someItem(C);
      if (!node.isValid()) {
        nothing(QStringLiteral("finds no item to delete"));
      } else {
        const qint64 item = itemOf(node);
        what = QStringLiteral("puts item %1 \"%2\" in the recycle bin (Delete)").arg(item).arg(node.data().toString());
        // The confirmation question sets FAsked in Prompted, so "done" here means the seat
        // confirmed; Finish checks IsDeleted in the database.
        J.Key(&J.ItemView(), Qt::Key_Delete);
        settle();
        saved = FAsked;
        check = {{QStringLiteral("kind"), QStringLiteral("delete")}, {QStringLiteral("item"), item}};
      }
    }
    // Outcome order: a conflict outranks any refusal, a refusal outranks a save, and no save gives
    // "nothing".
    settle();
    FDialog = {};
    QJsonArray told;
    bool refused = false, conflict = false;
    for (const auto &[kind, text] : FTold) {
      told.append(QJsonObject{{QStringLiteral("kind"), kindName(kind)}, {QStringLiteral("text"), text}});
      if (kind == IPrompter::Kind::Warning || kind == IPrompter::Kind::Error) {
        refused = true;
        conflict = conflict || TWanderChecks::ConflictSaid(text);
      }
    }
    if (!FOtherDialogs.isEmpty()) what += QStringLiteral(" [closed: %1]").arg(FOtherDialogs.join(QStringLiteral(", ")));
    const QString outcome = conflict  ? QStringLiteral("conflict")
                            : refused ? QStringLiteral("refused")
                            : saved   ? QStringLiteral("done")
                                      : QStringLiteral("nothing");
    return {{QStringLiteral("what"), what}, {QStringLiteral("outcome"), outcome}, {QStringLiteral("told"), told}, {QStringLiteral("check"), check}};
  }

  TJourney &J;
  QString FFolder;
  std::unique_ptr<qor::db::MariaDbConnection> FDb;
  // Cleared at the start of each act; pairs of message kind and text.
  QList<std::pair<IPrompter::Kind, QString>> FTold;
  QStringList FOtherDialogs;
  // Set only by a question other than the credentials one.
  bool FAsked = false;
  // The current work's dialog handler, empty between works.
  std::function<bool(QDialog &)> FDialog;
};

}  // namespace

// Runs in the seat's process: it reads the notebook, adds the fault collector, routes prompts to
// the seat and joins the remote notebook with the actor's login, handing seat.Run as the work to
// do; the returned code must be 0.
void RunSecondSeat(const QString &Folder) {
  QFile f(Folder + QLatin1Char('/') + kNotebookFile);
  // ASSERT_TRUE returns from this function on failure.
  ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "no notebook for the second seat in " << Folder.toStdString();
  const QJsonObject n = QJsonDocument::fromJson(f.readAll()).object();
  TRemoteNotebook notebook;
  notebook.Server = n.value(QStringLiteral("server")).toString();
  notebook.Port = n.value(QStringLiteral("port")).toString();
  notebook.Database = n.value(QStringLiteral("database")).toString();
  notebook.User = n.value(QStringLiteral("user")).toString();
  notebook.Password = n.value(QStringLiteral("password")).toString();
  notebook.CAFile = n.value(QStringLiteral("ca")).toString();
  notebook.WebDAVUrl = n.value(QStringLiteral("webdav_url")).toString();
  notebook.WebDAVUser = n.value(QStringLiteral("webdav_user")).toString();
  notebook.WebDAVPassword = n.value(QStringLiteral("webdav_password")).toString();
  notebook.WebDAVRoot = n.value(QStringLiteral("webdav_root")).toString();
  auto *faults = new TFaultCollector;  // the listeners own it
  ::testing::UnitTest::GetInstance()->listeners().Append(faults);
  TJourney J;
  TSeat seat(J, Folder, n);
  // The offered buttons are ignored; Prompted picks from the message alone.
  J.SetPromptRule([&seat](IPrompter::Kind Kind, const QString &Text, IPrompter::Buttons) { return seat.Prompted(Kind, Text); });
  const int code = J.JoinRemoteNotebook(notebook, n.value(QStringLiteral("login")).toString(),
                                        n.value(QStringLiteral("login_password")).toString(), [&] { seat.Run(*faults); });
  EXPECT_EQ(code, 0);
}

}  // namespace journey::wandering
