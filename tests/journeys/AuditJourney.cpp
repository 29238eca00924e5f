// Administration through the window goes on record: a change of the
// reference data (file types, action types and their links, value types)
// commits with its audit row in the acting user's name, or, when the
// database refuses the audit row, nothing of it is stored and the user is
// told; the maintenance's orphan clean-up says what it removed; a value type
// made in Extract Values is made by the value-type editor's rules (role and
// audit row), and a user who may not edit value types is not offered it.
#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QTreeView>

#include <gtest/gtest.h>

#include "Journey.h"
#include "JourneySteps.h"
#include "db/SqliteConnection.h"
#include "entities/Entities.h"
#include "itemtree/frame_ItemTree.h"
#include "itemtree/unit_ItemTreeModel.h"
#include "models/unit_ProjectPermissionModel.h"
#include "models/unit_UserModel.h"
#include "startup/unit_Session.h"
#include "unit_DataModel.h"

using journey::TJourney;

namespace {

// The audit rows of one kind written after Since: "operation|user|description".
QStringList auditRowsSince(TJourney &J, TAuditEntityType Kind, qint64 Since) {
  QStringList out;
  for (const auto &r : J.Rows(QStringLiteral("SELECT Operation, UserId, Description FROM AuditLog WHERE EntityType = ? AND Id > ? "
                                             "ORDER BY Id"),
                              {qint64(Kind), Since}))
    out << r.join(QLatin1Char('|'));
  return out;
}

qint64 lastAuditRow(TJourney &J) { return J.Int(QStringLiteral("SELECT COALESCE(MAX(Id), 0) FROM AuditLog")); }

// The file's row in the item tree, its parents expanded.
QModelIndex extractedFileRow(TJourney &J, qint32 FileId) {
  const QModelIndex i = J.ItemTree().Model()->IndexOfFile(FileId);
  if (auto *tree = qobject_cast<QTreeView *>(&J.ItemView()))
    for (QModelIndex p = i.parent(); p.isValid(); p = p.parent()) tree->expand(p);
  return i;
}

}  // namespace

TEST(AuditJourney, ReferenceDataChangesCommitWithTheirAuditRowOrNotAtAll) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    const qint64 me = J.Session().User()->Id;
    qint64 since = lastAuditRow(J);

    // A file type's description.
    QString ext;
    J.OnDialog(QStringLiteral("edFileTypes"), [&](QDialog &D) {
      auto *grid = J.Find<QTableView>(QStringLiteral("DBGrid1"), &D);
      ASSERT_GT(grid->model()->rowCount(), 0);
      ext = grid->model()->index(0, 0).data().toString();
      J.ClickRow(*grid, grid->model()->index(0, 0));
      J.Type(J.Find<QWidget>(QStringLiteral("edDescription"), &D), QStringLiteral("Described on record"));
      J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
    });
    J.ChooseMenu({QStringLiteral("Administration"), QStringLiteral("File Types...")});
    EXPECT_EQ(J.Text("SELECT Description FROM FileTypes WHERE Ext = ?", {ext}), "Described on record");
    // (Its picture may have been stored on first showing: on record too.)
    const QStringList fileTypeRows = auditRowsSince(J, aetFileType, since);
    EXPECT_EQ(fileTypeRows.filter(QStringLiteral("%1|%2|Updated file type \"%3\"").arg(int(aoUpdate)).arg(me).arg(ext)).size(), 1)
        << fileTypeRows.join('\n').toStdString();

    // A file type linked to an action type, by its check mark.
    since = lastAuditRow(J);
    QString actionType;
    qint64 linksBefore = 0;
    J.OnDialog(QStringLiteral("edActionTypes"), [&](QDialog &D) {
      auto *grid = J.Find<QTableView>(QStringLiteral("DBGrid1"), &D);
      ASSERT_GT(grid->model()->rowCount(), 0);
      actionType = grid->model()->index(0, 0).data().toString();
      J.ClickRow(*grid, grid->model()->index(0, 0));
      linksBefore = J.Int("SELECT COUNT(*) FROM FileTypeLinks l JOIN ActionTypes a ON a.Id = l.ActionTypeID WHERE a.Title = ?",
                          {actionType});
      auto *types = J.Find<QListWidget>(QStringLiteral("clbFileTypes"), &D);
      QListWidgetItem *unchecked = nullptr;
      for (int r = 0; r < types->count() && !unchecked; ++r)
        if (types->item(r)->checkState() == Qt::Unchecked) unchecked = types->item(r);
      ASSERT_TRUE(unchecked);
      J.Click(types->viewport(), types->visualItemRect(unchecked).center());
      J.Key(types, Qt::Key_Space);
      J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
    });
    J.ChooseMenu({QStringLiteral("Administration"), QStringLiteral("Action Types...")});
    EXPECT_EQ(J.Int("SELECT COUNT(*) FROM FileTypeLinks l JOIN ActionTypes a ON a.Id = l.ActionTypeID WHERE a.Title = ?",
                    {actionType}),
              linksBefore + 1);
    const QStringList linkRows = auditRowsSince(J, aetActionType, since).filter(QStringLiteral("Linked file type"));
    ASSERT_EQ(linkRows.size(), 1) << auditRowsSince(J, aetActionType, since).join('\n').toStdString();
    EXPECT_TRUE(linkRows[0].startsWith(QStringLiteral("%1|%2|Linked file type").arg(int(aoUpdate)).arg(me))) << linkRows[0].toStdString();
    EXPECT_TRUE(linkRows[0].endsWith(QStringLiteral("to action type \"%1\"").arg(actionType))) << linkRows[0].toStdString();

    // The database refuses every audit row: a new value type is not stored, and the user is told.
    J.Database()->exec("CREATE TRIGGER NoAudit BEFORE INSERT ON AuditLog BEGIN SELECT RAISE(ABORT, 'audit refused'); END");
    const qint64 types = J.Int("SELECT COUNT(*) FROM ValueTypes");
    since = lastAuditRow(J);
    J.OnDialog(QStringLiteral("edValueTypes"), [&](QDialog &D) {
      J.Click(J.Find<QWidget>(QStringLiteral("btnInsert"), &D));
      J.Type(J.Find<QWidget>(QStringLiteral("edSymbol"), &D), QStringLiteral("q"));
      J.Type(J.Find<QWidget>(QStringLiteral("edTitle"), &D), QStringLiteral("Refused quantity"));
      J.Type(J.Find<QWidget>(QStringLiteral("edUnits"), &D), QStringLiteral("m"));
      J.ExpectError(QStringLiteral("audit refused"));
      J.Click(J.Find<QWidget>(QStringLiteral("btnPost"), &D));
      J.VerifyAllAnswered();
      // What was not stored is not kept either: Escape asks to discard it.
      J.ExpectAsk(QStringLiteral("Discard"), IPrompter::Yes);
      J.Key(J.Find<QWidget>(QStringLiteral("edTitle"), &D), Qt::Key_Escape);
      if (D.isVisible()) J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
    });
    J.ChooseMenu({QStringLiteral("Administration"), QStringLiteral("Value Types...")});
    J.VerifyAllAnswered();
    J.Database()->exec("DROP TRIGGER NoAudit");
    EXPECT_EQ(J.Int("SELECT COUNT(*) FROM ValueTypes"), types);
    EXPECT_EQ(J.Int("SELECT COUNT(*) FROM ValueTypes WHERE Title = 'Refused quantity'"), 0);
    EXPECT_EQ(lastAuditRow(J), since);

    // A value whose item is gone (planted past the foreign keys): the clean-up removes it and says so.
    {
      qor::db::SqliteConnection own(J.NotebookFile());
      own.exec("PRAGMA foreign_keys = OFF");
      own.exec("INSERT INTO DataValues (TypeID, RecType, Value, Tolerance, ItemID, CreatedDate, Version) "
               "VALUES ((SELECT MIN(Id) FROM ValueTypes), 0, 1.5, 0, 999999, '2024-01-02 03:04:05.000', 0)");
    }
    since = lastAuditRow(J);
    J.OnDialog(QStringLiteral("dlgDBMaintenance"), [&](QDialog &D) {
      J.ExpectAsk(QStringLiteral("1 orphan records found. Delete them?"), IPrompter::Yes);
      J.Click(J.Find<QWidget>(QStringLiteral("btnOrphans"), &D));
      J.VerifyAllAnswered();
      J.Click(J.Find<QWidget>(QStringLiteral("btnClose"), &D));
    });
    J.ChooseMenu({QStringLiteral("Administration"), QStringLiteral("Database Maintenance...")});
    EXPECT_EQ(J.Int("SELECT COUNT(*) FROM DataValues WHERE ItemID = 999999"), 0);
    EXPECT_EQ(auditRowsSince(J, aetValue, since),
              QStringList{QStringLiteral("%1|%2|Database maintenance deleted 1 orphan values (rows whose item no longer exists)")
                              .arg(int(aoDelete))
                              .arg(me)});
  });
  EXPECT_EQ(code, 0);
}

TEST(AuditJourney, NewValueTypeInExtractValuesFollowsTheValueTypeEditorsRule) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    const qint32 item = qint32(J.Int("SELECT ID FROM Items WHERE Title = ? AND IsDeleted = 0", {QString("Anneal 900 K")}));
    ASSERT_GT(item, 0);
    const qint32 project = qint32(J.Int("SELECT ProjectID FROM Items WHERE ID = ?", {qint64(item)}));
    const qint32 folder = qint32(J.Int("SELECT FolderID FROM Items WHERE ID = ?", {qint64(item)}));
    const auto files = J.Rows("SELECT Id FROM Files WHERE ItemID = ? ORDER BY Id", {qint64(item)});
    ASSERT_GE(files.size(), 2);
    const qint32 file = files[1][0].toInt();
    const auto extract = [&](const std::function<void(QDialog &)> &Handler) {
      journey::ShowPlace(J, project, folder);
      J.OnDialog(QStringLiteral("dlgExtractValues"), Handler);
      J.RightClickRow(J.ItemView(), extractedFileRow(J, file), {QStringLiteral("Extract Values...")});
      J.VerifyAllAnswered();
    };

    // The administrator: a value type of the proposal, with a title of his own, on record in his name.
    const qint64 me = J.Session().User()->Id, since = lastAuditRow(J);
    extract([&](QDialog &D) {
      auto *values = J.Find<QListWidget>(QStringLiteral("clbValues"), &D);
      ASSERT_GT(values->count(), 0);
      J.Click(values->viewport(), values->visualItemRect(values->item(0)).center());
      auto *button = J.Find<QPushButton>(QStringLiteral("btnNewValueType"), &D);
      ASSERT_TRUE(button->isEnabled());
      J.OnDialog(QStringLiteral("dlgNewValueType"), [&](QDialog &N) {
        J.Type(J.Find<QWidget>(QStringLiteral("edTitle"), &N), QStringLiteral("Extracted quantity"));
        J.ClickButton(&N, QStringLiteral("OK"));
      });
      J.Click(button);
      D.reject();
    });
    const QString created = J.Text("SELECT Id FROM ValueTypes WHERE Title = 'Extracted quantity'");
    ASSERT_FALSE(created.isEmpty()) << "the value type was not stored";
    EXPECT_EQ(J.Rows("SELECT Operation, UserId, EntityId FROM AuditLog WHERE EntityType = ? AND Id > ?",
                     {qint64(aetValueType), since}),
              (QList<QStringList>{{QString::number(aoCreate), QString::number(me), created}}));

    // A user with a share of the project may extract values, but adds no value types.
    TDataModel &dm = *J.Session().DataModel();
    const QString name = QStringLiteral("extractor"), password = QStringLiteral("Ex-tract-42!");
    const auto user = dm.Users().AddUser(name, QStringLiteral("Eva"), QStringLiteral("Extractor"), password, dbUser);
    ASSERT_TRUE(user);
    dm.ProjectPermissions().GrantAccess(dm.Manager().Find<TProject>(project), user, alReadWrite, qint32(me));
    J.LoginAs(name, password);
    J.ChooseMenu({QStringLiteral("File"), QStringLiteral("Logout")});
    ASSERT_TRUE(J.WaitFor([&] { return J.Session().User() && J.Session().User()->Username == name; }));
    const qint64 typesBefore = J.Int("SELECT COUNT(*) FROM ValueTypes");
    extract([&](QDialog &D) {
      auto *button = J.Find<QPushButton>(QStringLiteral("btnNewValueType"), &D);
      EXPECT_FALSE(button->isEnabled()) << "a user is offered to add value types";
      EXPECT_FALSE(button->toolTip().isEmpty());
      D.reject();
    });
    EXPECT_EQ(J.Int("SELECT COUNT(*) FROM ValueTypes"), typesBefore);
  });
  EXPECT_EQ(code, 0);
}
