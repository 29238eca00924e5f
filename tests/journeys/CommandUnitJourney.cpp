// A command stored whole or not at all, through the window: a conflict the
// server finds is told as a conflict, and nothing of the refused edit rides
// along with the user's next command.
#include <QDialog>
#include <QToolButton>
#include <QWidget>

#include <gtest/gtest.h>

#include "Journey.h"
#include "JourneySteps.h"
#include "db/MariaDbConnection.h"
#include "entities/Entities.h"
#include "itemtree/frame_ItemTree.h"
#include "itemtree/unit_ItemTreeModel.h"
#include "startup/unit_Session.h"
#include "unit_DataModel.h"

using namespace journey;

namespace {

TEST(CommandUnitJourney, RemoteASaveThatWaitsOutAnotherSessionsLockIsAConflictAndStaysUnstored) {
  QOR_REMOTE_NOTEBOOK_OR_SKIP(notebook);
  TJourney J;
  const int code = J.RunRemoteDemoNotebook(*notebook, [&] {
    const qint64 item = J.Int(
        "SELECT Id FROM Items WHERE Level = 1 AND IsDeleted = 0 AND Id NOT IN (SELECT ItemID FROM Signatures) ORDER BY Id");
    ASSERT_GT(item, 0);
    const QString title = J.Text("SELECT Title FROM Items WHERE Id = ?", {item});
    ShowPlace(J, qint32(J.Int("SELECT ProjectID FROM Items WHERE ID = ?", {item})),
                       qint32(J.Int("SELECT FolderID FROM Items WHERE ID = ?", {item})));
    const QModelIndex row = J.ItemTree().Model()->IndexOfItem(qint32(item));
    ASSERT_TRUE(row.isValid());

    // Another session holds the item's row; the program waits a second for it.
    qor::db::MariaDbConnection other(journey::ServerParams(*notebook));
    J.Database()->exec("SET SESSION innodb_lock_wait_timeout = 1");
    other.begin();
    other.exec("UPDATE Items SET Description = Description WHERE Id = ?", {item});

    // The conflict is told and the dialog stays with what was typed; the
    // user cancels it.
    bool told = false;
    J.OnDialog(QStringLiteral("dlgItem"), [&](QDialog &D) {
      J.Type(J.Find<QWidget>(QStringLiteral("edTitle"), &D), QStringLiteral("My edit"));
      J.ExpectWarn(QStringLiteral("Your changes are still in the dialog"));
      J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
      told = J.PendingPrompts() == 0;
      EXPECT_TRUE(D.isVisible()) << "the dialog closed after the conflict";
      if (D.isVisible()) J.Click(J.Find<QWidget>(QStringLiteral("btnCancel"), &D));
    });
    J.ClickRow(J.ItemView(), row);
    J.Click(J.ItemTree().BtnEdit);
    ASSERT_TRUE(J.WaitFor([&] { return told; }, 30000)) << "no conflict told";
    other.rollback();
    EXPECT_EQ(J.Prompts().size(), 1) << J.Prompts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(J.WaitFor([&] { return J.FindRow(J.ItemView(), title).isValid(); })) << "the tree does not show what is stored";

    // The next, unrelated command stores itself and its audit row, nothing more.
    J.OnDialog(QStringLiteral("dlgAction"), [&](QDialog &D) {
      J.Type(J.Find<QWidget>(QStringLiteral("edTitle"), &D), QStringLiteral("After the conflict"));
      J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
    });
    J.ChoosePopup({QStringLiteral("New Procedure")});
    J.Click(J.ItemTree().BtnNew);
    J.WaitFor([&] { return J.Int("SELECT COUNT(*) FROM Items WHERE Title = 'After the conflict'") > 0; });
    const qint64 added = J.Int("SELECT Id FROM Items WHERE Title = 'After the conflict'");
    ASSERT_GT(added, 0);
    EXPECT_EQ(J.Int("SELECT COUNT(*) FROM AuditLog WHERE EntityType = ? AND EntityId = ? AND Operation = ?",
                    {qint64(aetItem), added, qint64(aoCreate)}),
              1);
    EXPECT_EQ(J.Text("SELECT Title FROM Items WHERE Id = ?", {item}), title);
    EXPECT_EQ(J.Int("SELECT COUNT(*) FROM Items WHERE Title = 'My edit'"), 0);
    EXPECT_EQ(J.Int("SELECT COUNT(*) FROM AuditLog WHERE Description LIKE '%My edit%'"), 0);
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
