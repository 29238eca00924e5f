// Another writer at work on the item a user edits. Values an assistant adds
// through the MCP server while the item's dialog is open are stored with the
// user's edit: nobody changed what the dialog shows. An edit another user
// saved first keeps the dialog open with what was typed, over the record as
// stored now, so the change can be saved again.
#include <QDialog>
#include <QLineEdit>

#include <gtest/gtest.h>

#include "ConnectionModule.h"
#include "Journey.h"
#include "JourneySteps.h"
#include "McpSeat.h"
#include "itemtree/frame_ItemTree.h"
#include "models/unit_FolderModel.h"
#include "models/unit_ItemModel.h"
#include "startup/unit_Session.h"
#include "unit_DataModel.h"

using journey::TJourney;

namespace {

// The procedure's Edit dialog, opened with a double click on its row.
void editProcedure(TJourney &J, const QString &Title, std::function<void(QDialog &)> Handler) {
  J.OnDialog(QStringLiteral("dlgAction"), std::move(Handler));
  J.DoubleClickRow(J.ItemView(), J.FindRow(J.ItemView(), Title));
  J.VerifyAllAnswered();
}

QString fieldText(TJourney &J, QDialog &D, const char *Name) {
  return J.Find<QLineEdit>(QString::fromLatin1(Name), &D)->text();
}

}  // namespace

// The assistant adds three values to a procedure while its Edit dialog is
// open on the user's seat; Save stores the description typed, and every value
// stays, each with its audit row. Before, each value raised the procedure's
// version and Save was refused as a conflict.
TEST(SecondWriterJourney, RemoteValuesAddedByTheAssistantWhileTheDialogIsOpenAreStoredWithTheEdit) {
  QOR_REMOTE_NOTEBOOK_OR_SKIP(notebook);
  TJourney J;
  const int code = J.RunRemoteNotebook(*notebook, QStringLiteral("admin"), QStringLiteral("Journey-secret1"), [&] {
    const qint32 project = journey::NewProjectWithReferenceData(J, QStringLiteral("Shared bench"));
    ASSERT_GT(project, 0);
    TDataModel &dm = *J.Session().DataModel();
    const qint32 user = J.Session().User()->Id;
    const qint32 proc = dm.Items().AddItem(TItemType::Testing, "Hardness run", TItemLevel::Proc, 0, {}, nullptr, nullptr, user, {})->Id;
    const qint64 valueType = J.Int(QStringLiteral("SELECT MIN(Id) FROM ValueTypes"));
    ASSERT_GT(valueType, 0);
    J.Key(&J.ProjectView(), Qt::Key_F5);
    journey::ShowPlace(J, project, -1);

    qortest::TMcpSeat assistant(ServerSettings(*notebook), user);
    std::vector<std::string> refused;
    editProcedure(J, QStringLiteral("Hardness run"), [&](QDialog &D) {
      J.Type(J.Find<QWidget>(QStringLiteral("edComment"), &D), QStringLiteral("Indenter checked"));
      for (int i = 0; i < 3; ++i) {
        std::string error;
        assistant.Call("add_value", {{"item_id", proc}, {"value", 100 + i}, {"value_type_id", valueType}}, error);
        if (!error.empty()) refused.push_back(error);
      }
      J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
      EXPECT_FALSE(D.isVisible()) << "the dialog stayed open";
    });
    for (const auto &e : refused) ADD_FAILURE() << "the assistant was refused: " << e;
    EXPECT_EQ(J.Text(QStringLiteral("SELECT Description FROM Items WHERE ID = ?"), {qint64(proc)}), QStringLiteral("Indenter checked"));
    EXPECT_EQ(J.Int(QStringLiteral("SELECT COUNT(*) FROM DataValues WHERE ItemID = ?"), {qint64(proc)}), 3);
    EXPECT_EQ(J.Int(QStringLiteral("SELECT COUNT(*) FROM DataValues v JOIN AuditLog l ON l.EntityId = v.Id AND l.EntityType = ? "
                                   "AND l.Operation = ? WHERE v.ItemID = ?"),
                    {qint64(aetValue), qint64(aoCreate), qint64(proc)}),
              3);
    EXPECT_EQ(J.Int(QStringLiteral("SELECT COUNT(*) FROM AuditLog WHERE EntityType = ? AND EntityId = ? AND Operation = ?"),
                    {qint64(aetItem), qint64(proc), qint64(aoUpdate)}),
              1);
  });
  EXPECT_EQ(code, 0);
}

// Another user renames the procedure while this user's Edit dialog is open
// with a new description typed. Save tells the conflict and keeps the dialog
// open: the description typed stays, the title shows the other user's; Save
// again stores both. Before, the dialog closed and the description was lost.
TEST(SecondWriterJourney, TheEditDialogKeepsWhatWasTypedWhenAnotherUserSavedFirst) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    const auto rows = J.Rows(QStringLiteral(
        "SELECT i.ID, i.Title, i.ProjectID, i.FolderID FROM Items i JOIN Projects p ON p.Id = i.ProjectID WHERE i.Level = 0 AND "
        "i.IsDeleted = 0 AND p.IsArchived = 0 AND NOT EXISTS (SELECT 1 FROM Signatures s WHERE s.ItemId = i.ID) ORDER BY i.ID"));
    ASSERT_FALSE(rows.isEmpty());
    const qint32 proc = rows[0][0].toInt();
    const QString title = rows[0][1];
    journey::ShowPlace(J, rows[0][2].toInt(), rows[0][3].toInt());
    const qint64 updates = J.Int(QStringLiteral("SELECT COUNT(*) FROM AuditLog WHERE EntityType = ? AND EntityId = ? AND Operation = ?"),
                                 {qint64(aetItem), qint64(proc), qint64(aoUpdate)});
    editProcedure(J, title, [&](QDialog &D) {
      J.Type(J.Find<QWidget>(QStringLiteral("edComment"), &D), QStringLiteral("Typed before the other save"));
      {
        // The other user, on a connection of their own.
        TConnectionModule module(qor::orm::ClassSet::Desktop);
        module.ConnectSQLite(J.NotebookFile());
        TDataModel other(module);
        const auto theirs = other.Items().GetItem(proc);
        ASSERT_TRUE(theirs);
        theirs->Title = QStringLiteral("Renamed by a colleague");
        ASSERT_TRUE(other.Items().UpdateItem(theirs, J.Session().User()->Id));
      }
      J.ExpectWarn(QStringLiteral("Your changes are still in the dialog"));
      J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
      ASSERT_TRUE(D.isVisible()) << "the dialog closed after the conflict";
      EXPECT_EQ(fieldText(J, D, "edComment"), QStringLiteral("Typed before the other save"));
      EXPECT_EQ(fieldText(J, D, "edTitle"), QStringLiteral("Renamed by a colleague"));
      J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
      EXPECT_FALSE(D.isVisible()) << "the second save did not close the dialog";
    });
    EXPECT_EQ(J.Rows(QStringLiteral("SELECT Title, Description FROM Items WHERE ID = ?"), {qint64(proc)}),
              (QList<QStringList>{{QStringLiteral("Renamed by a colleague"), QStringLiteral("Typed before the other save")}}));
    // The colleague's save and the second one, each with its audit row.
    EXPECT_EQ(J.Int(QStringLiteral("SELECT COUNT(*) FROM AuditLog WHERE EntityType = ? AND EntityId = ? AND Operation = ?"),
                    {qint64(aetItem), qint64(proc), qint64(aoUpdate)}),
              updates + 2);
  });
  EXPECT_EQ(code, 0);
}

// The note's and the folder's Edit dialogs after another user saved the same
// record first: the conflict is told, the dialog comes again with what was
// typed (the folder's description, which the user left as it was, shows the
// other user's), and a second Save stores it. Before, what was typed was lost.
TEST(SecondWriterJourney, TheNoteAndFolderDialogsComeAgainWithWhatWasTypedWhenAnotherUserSavedFirst) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    const qint32 userId = J.Session().User()->Id;
    const auto otherSave = [&](const std::function<void(TDataModel &)> &Save) {
      TConnectionModule module(qor::orm::ClassSet::Desktop);
      module.ConnectSQLite(J.NotebookFile());
      TDataModel other(module);
      Save(other);
    };
    const auto updates = [&](int Type, qint64 Id) {
      return J.Int(QStringLiteral("SELECT COUNT(*) FROM AuditLog WHERE EntityType = ? AND EntityId = ? AND Operation = ?"),
                   {qint64(Type), Id, qint64(aoUpdate)});
    };

    // A note of an item the user may change.
    const auto notes = J.Rows(QStringLiteral(
        "SELECT e.ID, e.Title, i.Title, i.ProjectID, i.FolderID FROM LabEntries e JOIN Items i ON i.ID = e.ItemID JOIN Projects p "
        "ON p.Id = i.ProjectID WHERE e.ProtocolType = 6 AND i.IsDeleted = 0 AND p.IsArchived = 0 AND NOT EXISTS (SELECT 1 FROM "
        "Signatures s WHERE s.ItemId = i.ID) ORDER BY e.ID"));
    ASSERT_FALSE(notes.isEmpty());
    const qint64 note = notes[0][0].toLongLong();
    journey::ShowPlace(J, notes[0][3].toInt(), notes[0][4].toInt());
    const qint64 noteUpdates = updates(aetNote, note);
    J.OnDialog(QStringLiteral("dlgNote"), [&](QDialog &D) {
      J.Type(J.Find<QWidget>(QStringLiteral("edtTitle"), &D), QStringLiteral("Title typed here"));
      otherSave([&](TDataModel &Other) {
        const auto theirs = std::dynamic_pointer_cast<TProtocol>(Other.Manager().Find<TLabEntry>(qint32(note)));
        ASSERT_TRUE(theirs);
        theirs->FormData = QStringLiteral("Their text");
        ASSERT_TRUE(Other.Items().UpdateEntry(theirs, userId));
      });
      J.ExpectWarn(QStringLiteral("Your changes are still in the dialog"));
      J.Click(J.Find<QWidget>(QStringLiteral("btnOK"), &D));
    });
    J.OnDialog(QStringLiteral("dlgNote"), [&](QDialog &D) {
      EXPECT_EQ(fieldText(J, D, "edtTitle"), QStringLiteral("Title typed here"));
      J.Click(J.Find<QWidget>(QStringLiteral("btnOK"), &D));
    });
    // A note's row shows its title in the second column, after its kind.
    J.RightClickRow(J.ItemView(), J.FindRow(J.ItemView(), notes[0][1], 1, Qt::MatchEndsWith), {QStringLiteral("Edit...")});
    J.VerifyAllAnswered();
    EXPECT_EQ(J.Text(QStringLiteral("SELECT Title FROM LabEntries WHERE ID = ?"), {note}), QStringLiteral("Title typed here"));
    EXPECT_EQ(updates(aetNote, note), noteUpdates + 2) << "the other user's save and the second one, each audited";

    // A folder of a project not archived (the demo's user is its administrator).
    const auto folders = J.Rows(QStringLiteral(
        "SELECT f.Id, f.Title, f.ProjectID FROM Folders f JOIN Projects p ON p.Id = f.ProjectID WHERE p.IsArchived = 0 "
        "ORDER BY f.Id"));
    ASSERT_FALSE(folders.isEmpty());
    const qint64 folder = folders[0][0].toLongLong();
    journey::ShowPlace(J, folders[0][2].toInt(), int(folder));
    const qint64 folderUpdates = updates(aetFolder, folder);
    J.OnDialog(QStringLiteral("dlgProject"), [&](QDialog &D) {
      J.Type(J.Find<QWidget>(QStringLiteral("edTitle"), &D), QStringLiteral("Folder renamed here"));
      otherSave([&](TDataModel &Other) {
        const auto theirs = Other.Manager().Find<TFolder>(qint32(folder));
        ASSERT_TRUE(theirs);
        theirs->Description = QStringLiteral("Described by a colleague");
        ASSERT_TRUE(Other.Folders().Update(theirs, userId));
      });
      J.ExpectWarn(QStringLiteral("Your changes are still in the dialog"));
      J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
    });
    J.OnDialog(QStringLiteral("dlgProject"), [&](QDialog &D) {
      EXPECT_EQ(fieldText(J, D, "edTitle"), QStringLiteral("Folder renamed here"));
      EXPECT_EQ(fieldText(J, D, "edComment"), QStringLiteral("Described by a colleague"));
      J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
    });
    J.RightClickRow(J.ProjectView(), J.ProjectView().currentIndex(), {QStringLiteral("Edit...")});
    J.VerifyAllAnswered();
    EXPECT_EQ(J.Rows(QStringLiteral("SELECT Title, Description FROM Folders WHERE Id = ?"), {folder}),
              (QList<QStringList>{{QStringLiteral("Folder renamed here"), QStringLiteral("Described by a colleague")}}));
    EXPECT_EQ(updates(aetFolder, folder), folderUpdates + 2);
  });
  EXPECT_EQ(code, 0);
}
