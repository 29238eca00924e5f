// Writers on different nodes of a three-node Galera cluster (every node takes
// writes; a write that conflicts with one another node committed first fails
// there, often only at COMMIT): every change is stored whole with its audit
// row or not at all, a conflict is told as a conflict and never as raw server
// text, and a node that goes away and comes back catches up.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <atomic>
#include <chrono>
#include <functional>
#include <iostream>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "Bcrypt.h"
#include "ConnectionModule.h"
#include "TestServices.h"
#include "TreePath.h"
#include "db/MariaDbConnection.h"
#include "entities/Entities.h"
#include "models/unit_ItemModel.h"
#include "models/unit_ProjectPermissionModel.h"
#include "models/unit_ProjectsModel.h"
#include "models/unit_TagModel.h"
#include "models/unit_UserModel.h"
#include "orm/ObjectManager.h"
#include "orm/SchemaTools.h"
#include "unit_DataModel.h"
#include "unit_FileStore.h"
#include "models/unit_ProjectAccess.h"
#include "webdav/unit_WebDAVClient.h"
#include "unit_MCPRequestLoop.h"
#include "unit_ManagerToolData.h"
#include "McpSeat.h"
#include "unit_ToolsWrite.h"

using namespace qor;
using Json = nlohmann::json;

namespace {

// What one write came to.
enum class TOutcome { Stored, Conflict, Failed };

// Raw server text a user must never see for a conflict.
bool RawServerText(const std::string &Text) {
  for (const char *raw : {"Deadlock found", "try restarting transaction", "Lock wait timeout", "WSREP"})
    if (Text.find(raw) != std::string::npos) return true;
  return false;
}

class Cluster : public ::testing::Test {
 protected:
  void SetUp() override {
    QOR_REQUIRE_GALERA(galera);
    FGalera = galera;
    TBCrypt::CostOverride = 4;
    FName = QString::fromStdString(qortest::uniqueDatabaseName("qorcluster"));
    exec(0, "CREATE DATABASE `" + FName + "` CHARACTER SET utf8mb4", false);
    awaitDatabase();
  }
  void TearDown() override {
    TBCrypt::CostOverride = 0;
    FSeats.clear();
    if (!FGalera) return;
    try {
      exec(0, "DROP DATABASE IF EXISTS `" + FName + "`", false);
    } catch (...) {
    }
  }

  db::MariaDbParams params(int Node, bool WithDatabase) const {
    db::MariaDbParams p;
    p.host = QString::fromStdString(FGalera->host);
    p.port = unsigned(FGalera->ports[Node]);
    p.user = QString::fromStdString(FGalera->user);
    p.password = QString::fromStdString(FGalera->password);
    if (WithDatabase) p.database = FName;
    p.plainAccepted = true;  // the test cluster has no TLS
    return p;
  }
  // A connection behind the program's back; its reads wait until the node
  // applied everything the cluster committed before them.
  std::unique_ptr<db::MariaDbConnection> admin(int Node, bool WithDatabase = true) const {
    auto c = std::make_unique<db::MariaDbConnection>(params(Node, WithDatabase));
    c->execDirect(QStringLiteral("SET SESSION wsrep_sync_wait = 1"));
    return c;
  }
  // The checker's own statements run beside other tests' databases on the same
  // cluster: another test's schema change, replicated in total order, may abort
  // a read or a DDL statement here (a deadlock, or "interrupted"). That is not the program's
  // fault, so the checker tries again.
  template <typename F>
  static auto again(F &&Statement) {
    for (int attempt = 1;; ++attempt) {
      try {
        return Statement();
      } catch (const db::EDatabaseError &e) {
        if (!(e.isConflict() || e.code() == 1317) || attempt == 8) throw;
        std::this_thread::sleep_for(std::chrono::milliseconds(50 * attempt));
      }
    }
  }
  // Every node has the test's database before a program connects there (a causal read waits for the node).
  void awaitDatabase() const {
    for (int node = 1; node < 3; ++node)
      again([&] {
        return admin(node, false)->scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = ?"),
                                          {FName}, db::ValueType::Integer);
      });
  }
  void exec(int Node, const QString &Sql, bool WithDatabase = true) const {
    again([&] { admin(Node, WithDatabase)->execDirect(Sql); });
  }
  qint64 count(int Node, const QString &Sql, const db::Params &P = {}) const {
    return again([&] { return db::toInt(admin(Node)->scalar(Sql, P, db::ValueType::Integer)); });
  }
  QString text(int Node, const QString &Sql, const db::Params &P = {}) const {
    return again([&] { return db::toText(admin(Node)->scalar(Sql, P, db::ValueType::Text)); });
  }
  // The same on all three nodes: what a table holds, as a digest of its rows.
  void expectNodesAgree(const QStringList &Tables) const {
    for (const QString &t : Tables) {
      const QString columns = t == "AuditLog" ? "Id, EntityType, EntityId, Operation, UserId, Description"
                              : t == "Items"    ? "ID, Title, ProjectID, FolderID, ParentID, IsDeleted, Version"
                              : t == "Projects" ? "Id, Title, Description, IsArchived, Version"
                                                : "Id, Title, ProjectID, ParentFolderID, Version";
      const QString sql = "SELECT CONCAT(COUNT(*), ' rows, ', COALESCE(MD5(GROUP_CONCAT(CONCAT_WS('|', " + columns +
                          ") ORDER BY 1 SEPARATOR '\\n')), '-')) FROM " + t;
      const QString first = text(0, sql);
      for (int node = 1; node < 3; ++node)
        EXPECT_EQ(text(node, sql).toStdString(), first.toStdString()) << t.toStdString() << " differs on node " << node + 1;
    }
  }

  // A desktop seat: the program's data model on one node, logged in.
  struct TSeat {
    std::unique_ptr<TConnectionModule> Module;
    std::unique_ptr<TDataModel> Model;
    qint32 UserId = 0;
  };
  TSeat &seat(int Node, const QString &User = "ada", qint32 UserId = 0) {
    auto s = std::make_unique<TSeat>();
    s->Module = std::make_unique<TConnectionModule>(orm::ClassSet::Desktop);
    s->Module->ConnectMySQL(settings(Node));
    s->Model = std::make_unique<TDataModel>(*s->Module);
    EXPECT_TRUE(s->Model->Login(User, "pw-" + User));
    s->UserId = UserId ? UserId : FAdaId;
    FSeats.push_back(std::move(s));
    return *FSeats.back();
  }
  TConnectionSettings settings(int Node) const {
    TConnectionSettings s;
    s.Server = QString::fromStdString(FGalera->host);
    s.Port = QString::number(FGalera->ports[Node]);
    s.Database = FName;
    s.User = QString::fromStdString(FGalera->user);
    s.Password = QString::fromStdString(FGalera->password);
    s.AcceptedNoTls = ServerAddressOf(s);  // the test cluster has no TLS
    return s;
  }

  // The notebook every test starts from, written through node 1: a user, a
  // project with two folders, a procedure in the first.
  void buildNotebook() {
    TConnectionModule module(orm::ClassSet::Desktop);
    module.ConnectMySQL(settings(0));
    TDataModel dm(module);
    auto ada = dm.Users().AddUser("ada", "Ada", "Tester", "pw-ada", dbAdmin);
    dm.Manager().Flush();
    FAdaId = ada->Id;
    ASSERT_TRUE(dm.Login("ada", "pw-ada"));
    auto project = dm.Projects().AddProject("Alloy", "", ada);
    FProjectId = project->Id;
    FFolderA = dm.Projects().AddFolder("Runs", "", FProjectId, 0)->Id;
    FFolderB = dm.Projects().AddFolder("Archive", "", FProjectId, 0)->Id;
    dm.Items().AssignProject(FProjectId, FFolderA);
    FProcId = dm.Items().AddItem(TItemType::Synthesis, "Melt A", TItemLevel::Proc, 0, "", nullptr, nullptr, FAdaId, "")->Id;
    // Replication is synchronous, applying is not: each node has applied the
    // schema and the rows before a seat connects to it.
    for (int node = 0; node < 3; ++node) count(node, "SELECT COUNT(*) FROM Items");
  }

  // A value type made through the seat; its key.
  // A value type made on the seat's node; the other nodes have applied it
  // before a writer there names it.
  qint32 valueType(TSeat &S, const char *Symbol, const char *Title, const char *Units) const {
    auto type = std::make_shared<TValueType>();
    type->Symbol = Symbol;
    type->Title = Title;
    type->Units = Units;
    type->CreatedDate = TDateTime::Now();
    S.Model->Manager().Save(type);
    for (int node = 0; node < 3; ++node) count(node, "SELECT COUNT(*) FROM ValueTypes");
    return type->Id;
  }
  // Runs a write on a seat's model; a conflict is EOptimisticLock (no
  // conflict sink is set: the caller is told).
  static TOutcome attempt(const std::function<bool()> &Write, std::string *Why = nullptr) {
    try {
      return Write() ? TOutcome::Stored : TOutcome::Failed;
    } catch (const EOptimisticLock &) {
      return TOutcome::Conflict;
    } catch (const std::exception &e) {
      if (Why) *Why = e.what();
      return TOutcome::Failed;
    }
  }
  // The seat renames the procedure as it reads it now.
  static TOutcome rename(TSeat &S, qint32 Id, const QString &Title, std::string *Why, qint64 *ReadVersion = nullptr) {
    return attempt(
        [&] {
          S.Model->Manager().Clear();
          const auto item = S.Model->Items().GetItem(Id);
          if (!item) return false;
          if (ReadVersion) *ReadVersion = qint64(item->Version);
          item->Title = Title;
          return S.Model->Items().UpdateItem(item, S.UserId);
        },
        Why);
  }
  // Both seats write at once, each from its own thread; Writes[i] runs on Seats[i].
  static void together(const std::vector<std::function<void()>> &Writes) {
    std::latch start(std::ptrdiff_t(Writes.size()));
    std::vector<std::thread> threads;
    for (const auto &w : Writes)
      threads.emplace_back([&start, &w] {
        start.arrive_and_wait();
        w();
      });
    for (auto &t : threads) t.join();
  }

  std::optional<qortest::GaleraService> FGalera;
  QString FName;
  std::vector<std::unique_ptr<TSeat>> FSeats;
  qint32 FAdaId = 0, FProjectId = 0, FFolderA = 0, FFolderB = 0, FProcId = 0;
};

// Programs that connect to a new notebook at the same moment on every node,
// and one that connects on another node just after it was made, find or make
// its structure once: each foreign key once, one version row, nothing left
// to mend on any node.
TEST_F(Cluster, ProgramsConnectingAtOnceOnEveryNodeMakeTheStructureOnce) {
  const orm::Schema &schema = orm::Schema::get(orm::ClassSet::Desktop);
  qint64 foreignKeys = 0;
  for (const orm::TableDef *t : schema.tables()) foreignKeys += qint64(t->foreignKeys().size());
  ASSERT_GT(foreignKeys, 0);
  std::mutex lock;
  std::vector<std::string> failures;
  const auto connect = [&](int Node) {
    try {
      TConnectionModule module(orm::ClassSet::Desktop);
      module.ConnectMySQL(settings(Node));
    } catch (const std::exception &e) {
      const std::scoped_lock hold(lock);
      failures.push_back("node " + std::to_string(Node + 1) + ": " + e.what());
    }
  };
  const auto expectMadeOnce = [&](const char *What) {
    SCOPED_TRACE(What);
    for (const std::string &f : failures) ADD_FAILURE() << f;
    failures.clear();
    for (int node = 0; node < 3; ++node) {
      SCOPED_TRACE("node " + std::to_string(node + 1));
      EXPECT_EQ(count(node, "SELECT COUNT(*) FROM information_schema.TABLE_CONSTRAINTS WHERE CONSTRAINT_SCHEMA = DATABASE() "
                            "AND CONSTRAINT_TYPE = 'FOREIGN KEY'"),
                foreignKeys);
      EXPECT_EQ(count(node, "SELECT COUNT(*) FROM DBSettings WHERE SettingKey = 'SCHEMA_VERSION'"), 1);
      EXPECT_TRUE(again([&] { return orm::SchemaTools(*admin(node), schema).Validate().IsEmpty(); }));
    }
  };

  std::vector<std::function<void()>> connects;
  for (int node = 0; node < 3; ++node)
    for (int program = 0; program < 2; ++program) connects.emplace_back([&connect, node] { connect(node); });
  together(connects);
  expectMadeOnce("all at once");

  // A new notebook made on node 1, then at once a program on each other node.
  exec(0, "DROP DATABASE `" + FName + "`", false);
  exec(0, "CREATE DATABASE `" + FName + "` CHARACTER SET utf8mb4", false);
  connect(0);
  together({[&] { connect(1); }, [&] { connect(2); }});
  expectMadeOnce("one after the other");
}

TEST_F(Cluster, RacingWritersOnTwoNodesStoreEachChangeOnceWithItsAuditRow) {
  ASSERT_NO_FATAL_FAILURE(buildNotebook());
  TSeat &a = seat(0), &b = seat(1);
  const int rounds = 12;
  int renamed = 0, created = 0;
  QString lastTitle = "Melt A";
  std::vector<std::string> raw;
  for (int round = 0; round < rounds; ++round) {
    // Both rename the same procedure (one of them wins) and each creates an
    // item of its own (with keys the nodes never share).
    TOutcome ra{}, rb{}, ca{}, cb{};
    qint64 va = -1, vb = -2;
    std::string wa, wb, wca, wcb;
    const QString ta = QStringLiteral("A %1").arg(round), tb = QStringLiteral("B %1").arg(round);
    const auto create = [&](TSeat &s, const QString &title, std::string *why) {
      return attempt(
          [&] {
            s.Model->Items().AssignProject(FProjectId, FFolderA);
            return s.Model->Items().AddItem(TItemType::Treatment, title, TItemLevel::Item, 0, "", nullptr, nullptr, s.UserId,
                                            "") != nullptr;
          },
          why);
    };
    together({[&] {
                ra = rename(a, FProcId, ta, &wa, &va);
                ca = create(a, "New " + ta, &wca);
              },
              [&] {
                rb = rename(b, FProcId, tb, &wb, &vb);
                cb = create(b, "New " + tb, &wcb);
              }});
    for (const auto *why : {&wa, &wb, &wca, &wcb})
      if (!why->empty()) raw.push_back(*why);
    // One seat may read the procedure after the other's rename landed: both
    // are stored then, each on the version it read. Never both on one version.
    EXPECT_FALSE(ra == TOutcome::Stored && rb == TOutcome::Stored && va == vb) << "both renames of one version were stored";
    renamed += (ra == TOutcome::Stored) + (rb == TOutcome::Stored);
    if (ra == TOutcome::Stored) lastTitle = ta;
    if (rb == TOutcome::Stored) lastTitle = tb;
    created += (ca == TOutcome::Stored) + (cb == TOutcome::Stored);
  }
  for (const auto &why : raw) ADD_FAILURE() << "a write failed with: " << why;
  EXPECT_GT(renamed, 0);
  // Creates hold the place of the folder they go into (so that a move of it
  // at the same moment conflicts) and write only their own node's stamp of
  // it: two at once on two nodes never meet.
  EXPECT_EQ(created, 2 * rounds) << "creates in one folder at the same moment were refused";

  for (int node = 0; node < 3; ++node) {
    SCOPED_TRACE("node " + std::to_string(node + 1));
    EXPECT_EQ(text(node, "SELECT Title FROM Items WHERE ID = ?", {FProcId}), lastTitle);
    EXPECT_EQ(count(node, "SELECT COUNT(*) FROM AuditLog WHERE EntityId = ? AND Operation = ?", {FProcId, qint64(aoUpdate)}),
              renamed)
        << "a rename without its audit row, or an audit row without its rename";
    EXPECT_EQ(count(node, "SELECT COUNT(*) FROM Items WHERE Title LIKE 'New %'"), created);
    EXPECT_EQ(count(node,
                    "SELECT COUNT(*) FROM Items i JOIN AuditLog l ON l.EntityId = i.ID AND l.EntityType = ? AND l.Operation = ? "
                    "WHERE i.Title LIKE 'New %'",
                    {qint64(aetItem), qint64(aoCreate)}),
              created)
        << "every created item has exactly one audit row";
  }
  expectNodesAgree({"Items", "AuditLog"});
}

TEST_F(Cluster, AMoveOfManyRowsAfterAFailedCommitIsStoredWholeOrNotAtAll) {
  ASSERT_NO_FATAL_FAILURE(buildNotebook());
  TSeat &a = seat(0), &b = seat(1);
  // A folder of two items, the second of which the server refuses to move.
  qint32 folder = 0, first = 0, second = 0, target = 0;
  {
    auto &projects = a.Model->Projects();
    target = projects.AddProject("Elsewhere", "", a.Model->Manager().Find<TUser>(FAdaId))->Id;
    folder = projects.AddFolder("Batch", "", FProjectId, 0)->Id;
    a.Model->Items().AssignProject(FProjectId, folder);
    first = a.Model->Items().AddItem(TItemType::Synthesis, "Sample 1", TItemLevel::Proc, 0, "", nullptr, nullptr, a.UserId, "")->Id;
    second =
        a.Model->Items().AddItem(TItemType::Synthesis, "Breaks the move", TItemLevel::Proc, 0, "", nullptr, nullptr, a.UserId, "")->Id;
  }

  // Node 1 loses races against node 2 until one of its writes failed on a
  // conflict: with two nodes that is mostly a COMMIT certification failure.
  int lost = 0;
  std::vector<std::string> raw;
  for (int round = 0; round < 40 && lost == 0; ++round) {
    TOutcome ra{}, rb{};
    std::string wa, wb;
    together({[&] { ra = rename(a, FProcId, QStringLiteral("A %1").arg(round), &wa); },
              [&] { rb = rename(b, FProcId, QStringLiteral("B %1").arg(round), &wb); }});
    if (!wb.empty()) raw.push_back(wb);
    if (ra != TOutcome::Stored) {
      ++lost;
      if (!wa.empty()) raw.push_back(wa);
    }
  }
  for (const auto &why : raw) EXPECT_FALSE(RawServerText(why)) << "a conflict told as server text: " << why;
  ASSERT_EQ(lost, 1) << "node 1 never lost a race";

  exec(0, QStringLiteral(
      "CREATE TRIGGER refuse_move BEFORE UPDATE ON Items FOR EACH ROW "
      "IF NEW.Title = 'Breaks the move' AND NEW.ProjectID <> OLD.ProjectID THEN "
      "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused by the test'; END IF"));
  const auto move = [&] {
    return attempt([&] {
      auto &projects = a.Model->Projects();
      const auto f = a.Model->Manager().Find<TFolder>(folder);
      return f && projects.MoveFolder(f, FProjectId, target, 0, a.UserId, {});
    });
  };
  EXPECT_NE(move(), TOutcome::Stored);
  for (int node = 0; node < 3; ++node) {
    SCOPED_TRACE("node " + std::to_string(node + 1));
    EXPECT_EQ(count(node, "SELECT ProjectID FROM Folders WHERE Id = ?", {folder}), FProjectId) << "the folder moved";
    EXPECT_EQ(count(node, "SELECT COUNT(*) FROM Items WHERE ID IN (?, ?) AND ProjectID = ?", {first, second, FProjectId}), 2)
        << "an item of the failed move went to the other project";
    EXPECT_EQ(count(node, "SELECT COUNT(*) FROM AuditLog WHERE EntityType = ? AND EntityId = ?", {qint64(aetFolder), folder}), 1)
        << "only the folder's creation is on record";
  }

  // Allowed again, the same move goes through whole.
  exec(0, QStringLiteral("DROP TRIGGER refuse_move"));
  EXPECT_EQ(move(), TOutcome::Stored);
  for (int node = 0; node < 3; ++node) {
    SCOPED_TRACE("node " + std::to_string(node + 1));
    EXPECT_EQ(count(node, "SELECT ProjectID FROM Folders WHERE Id = ?", {folder}), target);
    EXPECT_EQ(count(node, "SELECT COUNT(*) FROM Items WHERE ID IN (?, ?) AND ProjectID = ?", {first, second, target}), 2);
    EXPECT_EQ(count(node, "SELECT COUNT(*) FROM AuditLog WHERE EntityType = ? AND EntityId = ? AND Operation = ?",
                    {qint64(aetFolder), folder, qint64(aoUpdate)}),
              1);
  }
  expectNodesAgree({"Items", "Folders", "AuditLog"});
}

using qortest::TMcpSeat;

TEST_F(Cluster, DesktopEditsOnOneNodeWhileTheMcpServerMovesTheSameItemOnAnother) {
  ASSERT_NO_FATAL_FAILURE(buildNotebook());
  TSeat &desk = seat(0);
  TMcpSeat mcp(settings(2), FAdaId);
  const int rounds = 15;
  int renamed = 0, moved = 0;
  QString lastTitle = "Melt A";
  qint32 lastFolder = FFolderA;
  std::vector<std::string> deskFailures, mcpErrors;
  for (int round = 0; round < rounds; ++round) {
    TOutcome d{};
    std::string why, error;
    const qint32 to = round % 2 ? FFolderA : FFolderB;
    const QString title = QStringLiteral("Desk %1").arg(round);
    // A round in three: both at once, or one of them a little later.
    const auto later = [&](int who) {
      if (round % 3 == who) std::this_thread::sleep_for(std::chrono::milliseconds(150));
    };
    together({[&] {
                later(1);
                d = rename(desk, FProcId, title, &why);
              },
              [&] {
                later(2);
                mcp.Call("move_item", {{"item_id", FProcId}, {"target_project_id", FProjectId}, {"target_folder_id", to}}, error);
              }});
    if (d == TOutcome::Stored) {
      ++renamed;
      lastTitle = title;
    } else if (d == TOutcome::Failed) {
      deskFailures.push_back(why);
    }
    if (error.empty()) {
      ++moved;
      lastFolder = to;
    } else {
      mcpErrors.push_back(error);
    }
  }
  for (const auto &why : deskFailures) ADD_FAILURE() << "the desktop's edit failed other than on a conflict: " << why;
  for (const auto &error : mcpErrors) EXPECT_FALSE(RawServerText(error)) << "the MCP client was told: " << error;
  EXPECT_GT(renamed, 0);
  EXPECT_GT(moved, 0);

  for (int node = 0; node < 3; ++node) {
    SCOPED_TRACE("node " + std::to_string(node + 1));
    EXPECT_EQ(text(node, "SELECT Title FROM Items WHERE ID = ?", {FProcId}), lastTitle);
    EXPECT_EQ(count(node, "SELECT FolderID FROM Items WHERE ID = ?", {FProcId}), lastFolder);
    EXPECT_EQ(count(node, "SELECT COUNT(*) FROM AuditLog WHERE EntityId = ? AND Operation = ? AND Description LIKE 'Updated item%'",
                    {FProcId, qint64(aoUpdate)}),
              renamed);
    EXPECT_EQ(count(node, "SELECT COUNT(*) FROM AuditLog WHERE EntityId = ? AND Operation = ? AND Description LIKE '%Moved Proc%'",
                    {FProcId, qint64(aoUpdate)}),
              moved);
  }
  expectNodesAgree({"Items", "AuditLog"});
}

// The scientist's edit of an item on one node and the assistant's values
// added to it through the MCP server on another: the edit is stored with
// every value, whether the values came while the dialog was open or at the
// moment of the save. Nobody changed what the edit shows.
TEST_F(Cluster, AnItemEditedOnOneNodeIsStoredWithTheValuesTheMcpServerAddsOnAnother) {
  ASSERT_NO_FATAL_FAILURE(buildNotebook());
  TSeat &desk = seat(0);
  TMcpSeat mcp(settings(1), FAdaId);
  const qint32 typeId = valueType(desk, "T", "Temperature", "K");
  const auto addValue = [&](double Value) {
    std::string error;
    mcp.Call("add_value", {{"item_id", FProcId}, {"value", Value}, {"value_type_id", typeId}}, error);
    return error;
  };
  std::vector<std::string> errors;
  int added = 0, edits = 0;
  const int rounds = 8;
  for (int round = 0; round < rounds; ++round) {
    // The dialog opens on the item as stored now.
    desk.Model->Manager().Clear();
    const auto held = desk.Model->Items().GetItem(FProcId);
    ASSERT_TRUE(held);
    // Values come while it is open, and one at the moment of the save.
    for (int i = 0; i < 3; ++i)
      if (const std::string e = addValue(round * 10 + i); e.empty())
        ++added;
      else
        errors.push_back(e);
    std::string why, atSave;
    TOutcome saved{};
    together({[&] {
                held->Description = QStringLiteral("Edited in round %1").arg(round);
                saved = attempt([&] { return desk.Model->Items().UpdateItem(held, desk.UserId); }, &why);
              },
              [&] { atSave = addValue(round * 10 + 9); }});
    if (atSave.empty())
      ++added;
    else
      errors.push_back(atSave);
    EXPECT_EQ(saved, TOutcome::Stored) << "round " << round << ": the edit was refused " << why;
    edits += saved == TOutcome::Stored;
  }
  for (const auto &e : errors) ADD_FAILURE() << "a value was refused: " << e;
  EXPECT_EQ(added, 4 * rounds);
  for (int node = 0; node < 3; ++node) {
    SCOPED_TRACE("node " + std::to_string(node + 1));
    EXPECT_EQ(text(node, "SELECT Description FROM Items WHERE ID = ?", {FProcId}),
              QStringLiteral("Edited in round %1").arg(rounds - 1));
    EXPECT_EQ(count(node, "SELECT COUNT(*) FROM DataValues WHERE ItemID = ?", {FProcId}), added);
    EXPECT_EQ(count(node, "SELECT COUNT(*) FROM DataValues v JOIN AuditLog l ON l.EntityId = v.Id AND l.EntityType = ? AND "
                          "l.Operation = ? WHERE v.ItemID = ?",
                    {qint64(aetValue), qint64(aoCreate), FProcId}),
              added)
        << "every value has exactly one audit row";
    EXPECT_EQ(count(node, "SELECT COUNT(*) FROM AuditLog WHERE EntityId = ? AND EntityType = ? AND Operation = ?",
                    {FProcId, qint64(aetItem), qint64(aoUpdate)}),
              edits);
  }
  expectNodesAgree({"Items", "AuditLog"});
}

// The owner's edit of a project on one node and folders the assistant makes
// in it through the MCP server on another: the edit is stored with every
// folder, whether they came while the dialog was open or at the moment of
// the save (a folder's row names its project's row, which the edit updates).
TEST_F(Cluster, AProjectEditedOnOneNodeIsStoredWithTheFoldersTheMcpServerMakesInItOnAnother) {
  ASSERT_NO_FATAL_FAILURE(buildNotebook());
  TSeat &desk = seat(0);
  TMcpSeat mcp(settings(1), FAdaId);
  const auto makeFolder = [&](int N) {
    std::string error;
    mcp.Call("create_folder", {{"project_id", FProjectId}, {"title", "Made " + std::to_string(N)}}, error);
    return error;
  };
  std::vector<std::string> errors;
  int made = 0, edits = 0;
  const int rounds = 8;
  for (int round = 0; round < rounds; ++round) {
    desk.Model->Manager().Clear();
    const auto held = desk.Model->Projects().GetProject(FProjectId);
    ASSERT_TRUE(held);
    for (int i = 0; i < 2; ++i)
      if (const std::string e = makeFolder(round * 10 + i); e.empty())
        ++made;
      else
        errors.push_back(e);
    std::string why, atSave;
    TOutcome saved{};
    together({[&] {
                held->Description = QStringLiteral("Edited in round %1").arg(round);
                saved = attempt([&] { return desk.Model->Projects().Update(held, desk.UserId); }, &why);
              },
              [&] { atSave = makeFolder(round * 10 + 9); }});
    if (atSave.empty())
      ++made;
    else
      errors.push_back(atSave);
    EXPECT_EQ(saved, TOutcome::Stored) << "round " << round << ": the edit was refused " << why;
    edits += saved == TOutcome::Stored;
  }
  for (const auto &e : errors) ADD_FAILURE() << "a folder was refused: " << e;
  EXPECT_EQ(made, 3 * rounds);
  for (int node = 0; node < 3; ++node) {
    SCOPED_TRACE("node " + std::to_string(node + 1));
    EXPECT_EQ(text(node, "SELECT Description FROM Projects WHERE Id = ?", {FProjectId}),
              QStringLiteral("Edited in round %1").arg(rounds - 1));
    EXPECT_EQ(count(node, "SELECT COUNT(*) FROM Folders WHERE ProjectID = ? AND Title LIKE 'Made %'", {FProjectId}), made);
    EXPECT_EQ(count(node, "SELECT COUNT(*) FROM Folders f JOIN AuditLog l ON l.EntityId = f.Id AND l.EntityType = ? AND "
                          "l.Operation = ? WHERE f.Title LIKE 'Made %'",
                    {qint64(aetFolder), qint64(aoCreate)}),
              made)
        << "every folder has exactly one audit row";
    EXPECT_EQ(count(node, "SELECT COUNT(*) FROM AuditLog WHERE EntityId = ? AND EntityType = ? AND Operation = ?",
                    {FProjectId, qint64(aetProject), qint64(aoUpdate)}),
              edits);
  }
  expectNodesAgree({"Projects", "Folders", "AuditLog"});
}

// Two MCP servers on two nodes add values to one item and create items in
// one folder at the same moment: neither writes a row the other writes, so
// (nearly) all are stored, each once with its audit row; what the server
// still gives up is run again, never told as raw server text.
TEST_F(Cluster, TwoMcpServersOnTwoNodesAddingUnderOneItemAndFolderAtOnceStoreTheirWork) {
  ASSERT_NO_FATAL_FAILURE(buildNotebook());
  TMcpSeat first(settings(0), FAdaId), second(settings(1), FAdaId);
  const qint32 typeId = valueType(seat(0), "P", "Pressure", "Pa");
  const int rounds = 20;
  int values = 0, items = 0;
  std::vector<std::string> refused;
  for (int round = 0; round < rounds; ++round) {
    std::string ve[2], ie[2];
    TMcpSeat *seats[2] = {&first, &second};
    const auto work = [&](int Who) {
      seats[Who]->Call("add_value", {{"item_id", FProcId}, {"value", round * 2 + Who}, {"value_type_id", typeId}}, ve[Who]);
      seats[Who]->Call("create_item",
                       {{"project_id", FProjectId},
                        {"folder_id", FFolderA},
                        {"title", "Made " + std::to_string(round) + "/" + std::to_string(Who)},
                        {"item_type", "Specimen"},
                        {"level", "Item"}},
                       ie[Who]);
    };
    together({[&] { work(0); }, [&] { work(1); }});
    for (int who = 0; who < 2; ++who) {
      values += ve[who].empty();
      items += ie[who].empty();
      for (const std::string *e : {&ve[who], &ie[who]})
        if (!e->empty()) {
          refused.push_back(*e);
          EXPECT_FALSE(RawServerText(*e)) << "the MCP client was told: " << *e;
        }
    }
  }
  std::cout << "values stored " << values << ", items stored " << items << " of " << 2 * rounds << " each\n";
  for (const auto &e : refused) std::cout << "refused: " << e << "\n";
  EXPECT_GE(values, 2 * rounds * 95 / 100);
  EXPECT_GE(items, 2 * rounds * 95 / 100);
  for (int node = 0; node < 3; ++node) {
    SCOPED_TRACE("node " + std::to_string(node + 1));
    EXPECT_EQ(count(node, "SELECT COUNT(*) FROM DataValues WHERE ItemID = ?", {FProcId}), values) << "a value lost or stored twice";
    EXPECT_EQ(count(node, "SELECT COUNT(*) FROM Items WHERE Title LIKE 'Made %'"), items) << "an item lost or stored twice";
    EXPECT_EQ(count(node, "SELECT COUNT(*) FROM DataValues v JOIN AuditLog l ON l.EntityId = v.Id AND l.EntityType = ? AND "
                          "l.Operation = ? WHERE v.ItemID = ?",
                    {qint64(aetValue), qint64(aoCreate), FProcId}),
              values);
    EXPECT_EQ(count(node, "SELECT COUNT(*) FROM Items i JOIN AuditLog l ON l.EntityId = i.ID AND l.EntityType = ? AND "
                          "l.Operation = ? WHERE i.Title LIKE 'Made %'",
                    {qint64(aetItem), qint64(aoCreate)}),
              items);
  }
  expectNodesAgree({"Items", "AuditLog"});
}

// A write that hangs from a row another writer moves at the same moment (a
// new item in a folder, a file or value of an item): it ends with that row
// where it went, or it is told a conflict. Neither writer writes the other's
// row unless the write touches the row it hangs from, and a cluster compares
// only rows both write.
class ClusterHangingWrites : public Cluster {
 protected:
  void SetUp() override {
    Cluster::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    QOR_REQUIRE_WEBDAV(dav);
    // A store folder of this test's own.
    TWebDAVClient root(QString::fromStdString(dav.url), QString::fromStdString(dav.user), QString::fromStdString(dav.password));
    root.EnsureCollections(FName + "/x");
    FDavRoot = QString::fromStdString(dav.root) + "/" + FName;
    FDavService = dav;
    FDav = davClient();
  }
  // A client of this test's store folder, as each server has its own.
  std::unique_ptr<TWebDAVClient> davClient() const {
    return std::make_unique<TWebDAVClient>(QString::fromStdString(FDavService.url) + FName + "/",
                                           QString::fromStdString(FDavService.user), QString::fromStdString(FDavService.password));
  }
  void TearDown() override {
    if (FDav) FDav->DeleteResource(QStringLiteral("files/"));
    if (FDav)
      TWebDAVClient(QString::fromStdString(FDavService.url), QString::fromStdString(FDavService.user),
                    QString::fromStdString(FDavService.password))
          .DeleteResource(FName + "/");
    Cluster::TearDown();
  }
  // One side a little later in some rounds: the race falls on each part of the other's work.
  static void stagger(int Round, int Who) {
    static const int ms[][2] = {{0, 0}, {0, 3}, {3, 0}, {0, 10}, {10, 0}, {0, 25}, {25, 0}, {50, 0}};
    if (const int wait = ms[Round % 8][Who]) std::this_thread::sleep_for(std::chrono::milliseconds(wait));
  }
  qint32 otherProject(TSeat &S) {
    return S.Model->Projects().AddProject("Elsewhere", "", S.Model->Manager().Find<TUser>(FAdaId))->Id;
  }
  // Waits until every node applied what the cluster committed.
  void settle() {
    for (int node = 0; node < 3; ++node) count(node, "SELECT COUNT(*) FROM Items");
  }
  qortest::WebDavService FDavService;
  std::unique_ptr<TWebDAVClient> FDav;
  QString FDavRoot;
};

TEST_F(ClusterHangingWrites, AnItemPutInAFolderTheMcpServerMovesMeanwhileGoesWithTheFolderOrIsRefused) {
  ASSERT_NO_FATAL_FAILURE(buildNotebook());
  TSeat &desk = seat(0);
  const qint32 other = otherProject(desk);
  TMcpSeat mcp(settings(1), FAdaId, FDav.get());
  const int rounds = 24;
  int broken = 0, put = 0, refused = 0, folderMoves = 0;
  std::vector<std::string> failures;
  const QString astray = QStringLiteral(
      "SELECT COUNT(*) FROM Items i JOIN Folders f ON f.Id = i.FolderID WHERE i.FolderID > 0 AND i.ProjectID <> f.ProjectID");
  for (int round = 0; round < rounds; ++round) {
    // A folder to move and an item at the project's top to move into it.
    const qint32 folder = desk.Model->Projects().AddFolder(QStringLiteral("Moving %1").arg(round), "", FProjectId, 0)->Id;
    desk.Model->Items().AssignProject(FProjectId, 0);
    const qint32 loose = desk.Model->Items()
                             .AddItem(TItemType::Synthesis, QStringLiteral("Loose %1").arg(round), TItemLevel::Proc, 0, "",
                                      nullptr, nullptr, desk.UserId, "")
                             ->Id;
    settle();
    TOutcome created{}, moved{};
    std::string whyCreated, whyMoved, error;
    together({[&] {
                stagger(round, 0);
                created = attempt(
                    [&] {
                      desk.Model->Items().AssignProject(FProjectId, folder);
                      return desk.Model->Items().AddItem(TItemType::Treatment, QStringLiteral("New %1").arg(round),
                                                         TItemLevel::Proc, 0, "", nullptr, nullptr, desk.UserId, "") != nullptr;
                    },
                    &whyCreated);
                moved = attempt(
                    [&] {
                      desk.Model->Manager().Clear();
                      const auto item = desk.Model->Items().GetItem(loose);
                      return item && desk.Model->Items().MoveProc(item, FProjectId, folder, desk.UserId, {}, nullptr);
                    },
                    &whyMoved);
              },
              [&] {
                stagger(round, 1);
                mcp.Call("move_folder", {{"folder_id", folder}, {"target_project_id", other}}, error);
              }});
    for (const auto &[outcome, why] : {std::pair{created, &whyCreated}, std::pair{moved, &whyMoved}}) {
      if (outcome == TOutcome::Stored) ++put;
      if (outcome == TOutcome::Conflict) ++refused;
      if (outcome == TOutcome::Failed) failures.push_back(*why);
    }
    if (error.empty())
      ++folderMoves;
    else
      EXPECT_FALSE(RawServerText(error)) << "the MCP client was told: " << error;
    settle();
    if (count(0, astray) > 0) {
      ++broken;
      std::cout << "round " << round << ": created " << int(created) << ", moved in " << int(moved) << ", folder moved "
                << (error.empty() ? "yes" : error) << "; astray: "
                << text(0, "SELECT GROUP_CONCAT(CONCAT(i.Title, ' in ', i.ProjectID, ', folder in ', f.ProjectID, ' at version ', f.Version)) FROM Items i "
                           "JOIN Folders f ON f.Id = i.FolderID WHERE i.FolderID > 0 AND i.ProjectID <> f.ProjectID")
                       .toStdString()
                << "\n";
      // The next round starts from a notebook without items astray.
      exec(0, "UPDATE Items i JOIN Folders f ON f.Id = i.FolderID SET i.ProjectID = f.ProjectID WHERE i.FolderID > 0");
    }
  }
  for (const auto &why : failures) ADD_FAILURE() << "the desktop's write failed other than on a conflict: " << why;
  EXPECT_EQ(broken, 0) << "rounds in which an item ended in one project and its folder in another: " << broken << " of "
                       << rounds;
  EXPECT_GT(put, 0);
  EXPECT_LT(put + folderMoves, 3 * rounds) << "no round saw the writers meet";
  std::cout << "stored " << put << ", refused as a conflict " << refused << ", folder moves " << folderMoves << " of " << rounds
            << "\n";
  expectNodesAgree({"Items", "Folders", "AuditLog"});
}

TEST_F(ClusterHangingWrites, AFileAddedToAnItemTheMcpServerMovesMeanwhileIsStoredWhereItsRowSays) {
  ASSERT_NO_FATAL_FAILURE(buildNotebook());
  TSeat &desk = seat(0);
  const qint32 other = otherProject(desk);
  auto type = std::make_shared<TFileType>();
  type->Ext = "txt";
  type->CreatedDate = TDateTime::Now();
  desk.Model->Manager().Save(type);
  // Uploads come from a folder the adding server's client shares.
  QTemporaryDir local;
  ASSERT_TRUE(local.isValid());
  const QString source = local.path() + "/sample.txt";
  {
    QFile f(source);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("measured\n");
  }
  TMcpSeat adder(settings(0), FAdaId, FDav.get(), QFileInfo(local.path()).canonicalFilePath());
  const auto moverDav = davClient();
  TMcpSeat mover(settings(1), FAdaId, moverDav.get());
  const auto projectFolder = [&](qint64 Project) { return text(0, "SELECT FileFolder FROM Projects WHERE Id = ?", {Project}); };
  const QString folders[] = {projectFolder(FProjectId), projectFolder(other)};

  const int rounds = 24;
  int broken = 0, added = 0, moves = 0;
  for (int round = 0; round < rounds; ++round) {
    desk.Model->Items().AssignProject(FProjectId, 0);
    const QString title = QStringLiteral("Sample %1").arg(round);
    const qint32 item =
        desk.Model->Items().AddItem(TItemType::Specimen, title, TItemLevel::Proc, 0, "", nullptr, nullptr, desk.UserId, "")->Id;
    // A file already there: the move carries its bytes between reading the item's files and its commit.
    std::string uploadError, moveError;
    adder.Call("upload_file",
               {{"item_id", item}, {"file_path", source.toStdString()}, {"file_type_id", type->Id}, {"title", "first"}},
               uploadError);
    ASSERT_EQ(uploadError, "");
    settle();
    together({[&] {
                stagger(round, 0);
                adder.Call("upload_file", {{"item_id", item}, {"file_path", source.toStdString()}, {"file_type_id", type->Id}},
                           uploadError);
              },
              [&] {
                stagger(round, 1);
                mover.Call("move_item", {{"item_id", item}, {"target_project_id", other}, {"target_folder_id", 0}}, moveError);
              }});
    for (const std::string *e : {&uploadError, &moveError})
      EXPECT_FALSE(RawServerText(*e)) << "the MCP client was told: " << *e;
    added += uploadError.empty();
    moves += moveError.empty();
    settle();
    // What the rows say is stored, and what the store holds for the item in either project.
    const qint64 project = count(0, "SELECT ProjectID FROM Items WHERE ID = ?", {item});
    const QString itemFolder = ItemFolderName(item, title);
    QStringList expected, found;
    for (const QString &fileTitle : {QStringLiteral("first"), QStringLiteral("sample")})
      if (const qint64 file = count(0, "SELECT COALESCE(MAX(Id), 0) FROM Files WHERE ItemID = ? AND Title = ?", {item, fileTitle}))
        expected << StoredFilePath(TStoreLayout::WebDAV, project == FProjectId ? folders[0] : folders[1], itemFolder,
                                   StoredFileName(file, fileTitle, "txt"));
    for (const QString &projectFolderName : folders) {
      const QString dir = QFileInfo(StoredFilePath(TStoreLayout::WebDAV, projectFolderName, itemFolder, "x")).path();
      for (const QString &name : QDir(FDavRoot + "/" + dir).entryList(QDir::Files))
        if (!name.startsWith(QLatin1String(".davfs.tmp"))) found << dir + "/" + name;
    }
    EXPECT_LE(count(0, "SELECT COUNT(*) FROM Files WHERE ItemID = ?", {item}), 2);
    found.sort();
    expected.sort();
    if (found != expected) {
      ++broken;
      std::cout << "round " << round << ": rows name " << expected.join(", ").toStdString() << "; the store holds "
                << found.join(", ").toStdString() << "\n";
    }
  }
  EXPECT_EQ(broken, 0) << "rounds in which a file's bytes were not where its row says, or bytes without a row: " << broken
                       << " of " << rounds;
  // One of the two may lose each round, never both; and the race did happen.
  EXPECT_GE(added + moves, rounds);
  EXPECT_GT(added, 0);
  EXPECT_LT(added + moves, 2 * rounds) << "no round saw the writers meet";
  std::cout << "uploads stored " << added << ", moves stored " << moves << " of " << rounds << "\n";
  expectNodesAgree({"Items", "AuditLog"});
}

// Bob's right is checked on the item's project as he reads it; his value or
// tag is refused once the item left that project before his write began (in
// every other round he waits for the move, as a user who looks at the item a
// while). A write and a move that overlap may both be stored: the write then
// came first, the move carried it along.
TEST_F(ClusterHangingWrites, AValueOrTagWrittenByTheRightOfTheItemsFormerProjectIsRefused) {
  ASSERT_NO_FATAL_FAILURE(buildNotebook());
  qint32 other = 0, bobId = 0, typeId = 0, tagId = 0;
  {
    TSeat &ada = seat(0);
    other = otherProject(ada);
    // Bob may write in the notebook's project, not in the other one.
    auto bob = ada.Model->Users().AddUser("bob", "Bob", "Tester", "pw-bob", dbPowerUser);
    ada.Model->Manager().Flush();
    bobId = bob->Id;
    TProjectPermissionModel(ada.Model->Manager())
        .GrantAccess(ada.Model->Manager().Find<TProject>(FProjectId), bob, alReadWrite, FAdaId);
    typeId = valueType(ada, "T", "Temperature", "K");
    tagId = ada.Model->Tags().AddTag("checked", "#336699", FAdaId)->Id;
  }
  TSeat &desk = seat(0, "bob", bobId);
  TMcpSeat mcp(settings(1), FAdaId, FDav.get());
  using TClock = std::chrono::steady_clock;

  const int rounds = 24;
  int broken = 0, written = 0, refused = 0, moves = 0;
  std::vector<std::string> failures;
  for (int round = 0; round < rounds; ++round) {
    const bool waits = round % 2 == 1;
    desk.Model->Items().AssignProject(FProjectId, 0);
    const qint32 item = desk.Model->Items()
                            .AddItem(TItemType::Testing, QStringLiteral("Test %1").arg(round), TItemLevel::Proc, 0, "",
                                     nullptr, nullptr, desk.UserId, "")
                            ->Id;
    settle();
    std::string error;
    std::atomic<bool> moveDone{false};
    TClock::time_point movedAt = TClock::time_point::max();
    struct TWrite {
      TOutcome Outcome;
      std::string Why;
      TClock::time_point Began;
    };
    std::vector<TWrite> writes;
    together({[&] {
                stagger(round, 0);
                desk.Model->Manager().Clear();
                const auto held = desk.Model->Items().GetItem(item);
                TProjectAccessReader access(desk.Model->Manager());
                // As the desktop does: the right on the item's project as read, then the writes.
                if (!held || !CanWriteProject(access.Access(access.User(bobId), held->ProjectID))) return;
                if (waits) moveDone.wait(false);
                TWrite value{{}, {}, TClock::now()};
                value.Outcome = attempt(
                    [&] {
                      return desk.Model->Items().AddValue(desk.Model->Manager().Find<TValueType>(typeId), TRecType::TEST_RESULT,
                                                          293.0, bobId, held, 0, "") != nullptr;
                    },
                    &value.Why);
                writes.push_back(value);
                TWrite tag{{}, {}, TClock::now()};
                tag.Outcome = attempt(
                    [&] {
                      desk.Model->Tags().AssignTag(item, tagId, bobId, held->ProjectID);
                      return true;
                    },
                    &tag.Why);
                writes.push_back(tag);
              },
              [&] {
                stagger(round, 1);
                mcp.Call("move_item", {{"item_id", item}, {"target_project_id", other}, {"target_folder_id", 0}}, error);
                if (error.empty()) movedAt = TClock::now();
                moveDone = true;
                moveDone.notify_all();
              }});
    for (const TWrite &w : writes) {
      written += w.Outcome == TOutcome::Stored;
      refused += w.Outcome == TOutcome::Conflict;
      if (w.Outcome == TOutcome::Failed) failures.push_back(w.Why);
      // Stored though the move had committed before the write began.
      if (w.Outcome == TOutcome::Stored && movedAt < w.Began) ++broken;
    }
    if (error.empty())
      ++moves;
    else
      EXPECT_FALSE(RawServerText(error)) << "the MCP client was told: " << error;
    settle();
    // What bob stored stands where the item is: moved with it, or nowhere.
    if (count(0, "SELECT ProjectID FROM Items WHERE ID = ?", {item}) == other) {
      qint64 bobs = count(0, "SELECT COUNT(*) FROM DataValues WHERE ItemID = ? AND CreatedBy = ?", {item, bobId}) +
                    count(0, "SELECT COUNT(*) FROM ItemTags WHERE ItemId = ?", {item});
      for (const TWrite &w : writes) bobs -= w.Outcome == TOutcome::Stored;
      EXPECT_LE(bobs, 0) << "round " << round << ": rows of bob's that he was not told were stored";
    }
  }
  for (const auto &why : failures) ADD_FAILURE() << "the desktop's write failed other than on a conflict: " << why;
  EXPECT_EQ(broken, 0) << "writes of bob's stored on an item that had left the project his right was checked on: " << broken;
  EXPECT_GT(written, 0);
  EXPECT_GT(refused, 0) << "no write of bob's met the move";
  std::cout << "bob's writes stored " << written << ", refused as a conflict " << refused << ", moves " << moves << " of "
            << rounds << "\n";
  expectNodesAgree({"Items", "AuditLog"});
  EXPECT_EQ(count(1, "SELECT COUNT(*) FROM DataValues"), count(0, "SELECT COUNT(*) FROM DataValues"));
  EXPECT_EQ(count(1, "SELECT COUNT(*) FROM ItemTags"), count(0, "SELECT COUNT(*) FROM ItemTags"));
}

// Stops or starts one node with the service scripts; what the script said
// goes to Said. A node shuts down and catches up slowly on a busy machine.
bool nodeScript(const char *Script, int Node, std::string *Said = nullptr) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral("bash"), {qortest::TreePath(QOR_SERVICE_SCRIPTS) + "/" + Script, QString::number(Node + 1)});
  const bool done = p.waitForFinished(900000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  const std::string said = p.readAll().toStdString();
  if (!done) ADD_FAILURE() << Script << ": " << said;
  if (Said) *Said = said;
  return done;
}

// A node stopped in order comes back by the write-sets it missed (IST), not
// by a copy of the whole data folder.
TEST_F(Cluster, ASeatOnANodeThatStopsIsToldTheConnectionIsLostAndCatchesUpWhenItIsBack) {
  ASSERT_NO_FATAL_FAILURE(buildNotebook());
  TSeat &far = seat(2), &near = seat(0);
  ASSERT_TRUE(nodeScript("galera-stop", 2));
  // Whatever happens below, the node is started again for the other tests.
  struct TRestart {
    bool Done = false;
    ~TRestart() {
      if (!Done) nodeScript("galera-start", 2);
    }
  } restart;

  std::string why;
  const TOutcome lost = attempt(
      [&] {
        const auto item = far.Model->Items().GetItem(FProcId);
        if (!item) return false;
        item->Title = "Written while the node is down";
        return far.Model->Items().UpdateItem(item, far.UserId);
      },
      &why);
  EXPECT_EQ(lost, TOutcome::Failed);
  EXPECT_TRUE(TConnectionModule::IsConnectionLostError(QString::fromStdString(why))) << why;
  // The other nodes go on meanwhile.
  EXPECT_EQ(rename(near, FProcId, "Renamed meanwhile", &why), TOutcome::Stored) << why;

  std::string said;
  ASSERT_TRUE(nodeScript("galera-start", 2, &said));
  restart.Done = true;
  EXPECT_NE(said.find("(IST)"), std::string::npos) << said;
  ASSERT_TRUE(far.Module->Reconnect());
  far.Model->Manager().Clear();
  const auto item = far.Model->Items().GetItem(FProcId);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->Title, QStringLiteral("Renamed meanwhile")) << "the node did not catch up";
  EXPECT_EQ(rename(far, FProcId, "Back on node 3", &why), TOutcome::Stored) << why;
  for (int node = 0; node < 3; ++node) {
    SCOPED_TRACE("node " + std::to_string(node + 1));
    EXPECT_EQ(text(node, "SELECT Title FROM Items WHERE ID = ?", {FProcId}), QStringLiteral("Back on node 3"));
    EXPECT_EQ(count(node, "SELECT COUNT(*) FROM Items WHERE Title = 'Written while the node is down'"), 0);
  }
  expectNodesAgree({"Items", "AuditLog"});
}

}  // namespace
