// The maintenance window: engine-specific captions, and a statement that
// fails keeps the log written so far, tells the user and frees the buttons.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QPushButton>

#include "ConnectionModule.h"
#include "ScriptedPrompter.h"
#include "TempDir.h"
#include "admin/dlg_DBMaintenance.h"

namespace {

TEST(MaintenanceDialog, CaptionsFollowTheEngine) {
  TScriptedPrompter prompter;
  TdlgDBMaintenance sqlite({}, false, {}, prompter);
  EXPECT_EQ(sqlite.btnCheck->text(), "Check Integrity");
  EXPECT_EQ(sqlite.btnCompact->text(), "Compact (VACUUM)");
  TdlgDBMaintenance mysql({}, true, {}, prompter);
  EXPECT_EQ(mysql.btnCheck->text(), "Check Tables");
  EXPECT_EQ(mysql.btnCompact->text(), "Optimize Tables");
  EXPECT_EQ(mysql.windowTitle(), "Database Maintenance");
}

TEST(MaintenanceDialog, AFailedStepKeepsTheLogAndFreesTheButtons) {
  qortest::TempDir dir;
  TConnectionModule module;
  const QString file = QString::fromStdString(dir.file("n.db").string());
  module.ConnectSQLite(file);
  auto conn = module.DBConnection();
  bool fail = false;
  TScriptedPrompter prompter;
  TdlgDBMaintenance d(
      [&] {
        if (fail) throw qor::db::EDatabaseError("database disk image is malformed");
        return conn->openWorker();
      },
      false, file, prompter);
  d.btnCheck->click();
  EXPECT_TRUE(d.memoLog->toPlainText().contains("Database integrity check passed."));
  fail = true;
  prompter.ExpectError("database disk image is malformed");
  d.btnStats->click();
  prompter.VerifyDone();
  const QString log = d.memoLog->toPlainText();
  EXPECT_TRUE(log.contains("Database integrity check passed.")) << "earlier lines stay";
  EXPECT_TRUE(log.contains("Database statistics (SQLite)"));
  for (QPushButton *b : {d.btnCheck, d.btnCompact, d.btnOrphans, d.btnStats, d.btnClose}) EXPECT_TRUE(b->isEnabled());
}

}  // namespace
