// Tags, comments and links of an item through the real window: a user with
// a read-only share on the item's project sees them and changes none.
#include <QLabel>
#include <QPlainTextEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "Journey.h"
#include "JourneySteps.h"
#include "entities/Entities.h"
#include "itemtree/frame_ItemTree.h"
#include "itemtree/unit_ItemTreeModel.h"
#include "models/unit_ProjectPermissionModel.h"
#include "models/unit_CommentModel.h"
#include "models/unit_ItemModel.h"
#include "models/unit_ItemLinkModel.h"
#include "models/unit_ProjectsModel.h"
#include "models/unit_TagModel.h"
#include "models/unit_UserModel.h"
#include "startup/unit_Session.h"
#include "unit_DataModel.h"

using journey::TJourney;

namespace annotations_journey {

// Zero Id and Project mean no procedure was found; an empty Folder means the item lies at its
// project's top, outside any folder.
struct TDemoItem {
  qint64 Id = 0, Project = 0;
  QString Title, ProjectTitle, Folder;
};

// An unsigned procedure of an unarchived demo project.
TDemoItem demoProcedure(TJourney &J) {
  // The lowest-numbered undeleted procedure (Level 0) without a signature in an unarchived
  // project; COALESCE turns a missing folder into an empty title.
  const auto rows = J.Rows(QStringLiteral(
      "SELECT i.ID, i.Title, p.Id, p.Title, COALESCE(f.Title, '') FROM Items i JOIN Projects p ON p.Id = i.ProjectID "
      "LEFT JOIN Folders f ON f.Id = i.FolderID WHERE i.Level = 0 AND i.IsDeleted = 0 AND p.IsArchived = 0 "
      "AND NOT EXISTS (SELECT 1 FROM Signatures s WHERE s.ItemId = i.ID) ORDER BY i.ID"));
  // No such procedure gives the all-zero item, which each test stops on with ASSERT_GT on Id.
  if (rows.isEmpty()) return {};
  // The columns come as item ID, item title, project Id, project title and folder title, hence the
  // order of the indices here.
  return {rows[0][0].toLongLong(), rows[0][2].toLongLong(), rows[0][1], rows[0][3], rows[0][4]};
}

QModelIndex showItem(TJourney &J, const TDemoItem &Item) {
  auto &projects = J.ProjectView();
  // The project row is matched on how its text starts, not on the whole text.
  const QModelIndex project = journey::FindRowStarting(J, projects, Item.ProjectTitle);
  EXPECT_TRUE(project.isValid()) << J.RowTexts(projects).toStdString();
  // An item outside any folder is reached by clicking its project; otherwise the folder row is
  // found by its title anywhere in the project view.
  J.ClickRow(projects, Item.Folder.isEmpty() ? project : J.FindRow(projects, Item.Folder));
  QModelIndex row;
  // The item view fills after the click: the wait keeps looking for the title and leaves the last
  // index it found in row.
  J.WaitFor([&] { return (row = J.FindRow(J.ItemView(), Item.Title)).isValid(); });
  EXPECT_TRUE(row.isValid()) << J.RowTexts(J.ItemView()).toStdString();
  return row;
}

// Every tag, tag assignment, comment and link of the notebook.
QString snapshot(TJourney &J) {
  QStringList out;
  for (const auto &r : J.Rows(QStringLiteral("SELECT Id, Name, Color FROM Tags ORDER BY Id"))) out << r.join(u'|');
  // The separators keep a row of one table from passing for a row of the next when two snapshots
  // are compared.
  out << QStringLiteral("--");
  for (const auto &r : J.Rows(QStringLiteral("SELECT ItemId, TagId FROM ItemTags ORDER BY ItemId, TagId"))) out << r.join(u'|');
  out << QStringLiteral("--");
  for (const auto &r : J.Rows(QStringLiteral("SELECT Id, ItemId, UserId, Text FROM Comments ORDER BY Id"))) out << r.join(u'|');
  out << QStringLiteral("--");
  for (const auto &r : J.Rows(QStringLiteral("SELECT Id, SourceItemId, TargetItemId, Label FROM ItemLinks ORDER BY Id")))
    out << r.join(u'|');
  return out.join(u'\n');
}

// The administrator tags the item through the window; then a user with a
// read-only share tries to untick it, post and delete comments, and add and
// remove links.
void readerChangesNothing(TJourney &J, const TDemoItem &item) {
  TDataModel &dm = *J.Session().DataModel();
  const qint32 admin = J.Session().User()->Id;
  // The lowest-numbered other undeleted item, needed only as the target of the administrator's
  // link.
  const auto other =
      J.Rows(QStringLiteral("SELECT ID FROM Items WHERE ID <> ? AND IsDeleted = 0 ORDER BY ID LIMIT 1"), {item.Id});
  ASSERT_EQ(other.size(), 1);
  // The tag, the comment and the link are made through the data model, so the reader later finds
  // one of each to try to change.
  dm.Tags().AddTag(QStringLiteral("Reviewed"), QStringLiteral("#C04000"), admin);
  dm.Comments().AddComment(qint32(item.Id), admin, QStringLiteral("Demo Admin"), QStringLiteral("Checked by the admin"));
  ASSERT_TRUE(dm.ItemLinks().AddLink(qint32(item.Id), other[0][0].toInt(), QStringLiteral("uses"), QString(), admin));

  // The administrator ticks the tag through the window: writers still may.
  QModelIndex row = showItem(J, item);
  ASSERT_TRUE(row.isValid());
  // Finds the tag by its exact name, selects its row and presses Space to flip its tick: the same
  // call ticks it for the administrator and tries to untick it for the reader.
  const auto tickFirst = [&](QDialog &D, const QString &Tag) {
    auto *list = J.Find<QTreeWidget>(QStringLiteral("lvTags"), &D);
    const auto found = list->findItems(Tag, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    J.ClickRow(*list, list->indexFromItem(found.first()));
    J.Key(list, Qt::Key_Space);
  };
  // The handler is set first; the Tags... entry of the row's context menu below opens the dialog
  // it answers.
  J.OnDialog(QStringLiteral("dlgTagManager"), [&](QDialog &D) {
    tickFirst(D, QStringLiteral("Reviewed"));
    J.Click(J.Find<QWidget>(QStringLiteral("btnClose"), &D));
  });
  // The tree is read again after each of these dialogs: the item's row is found anew each time.
  J.RightClickRow(J.ItemView(), J.FindRow(J.ItemView(), item.Title), {QStringLiteral("Tags...")});
  const QString tagged =
      QStringLiteral("SELECT COUNT(*) FROM ItemTags t JOIN Tags g ON g.Id = t.TagId WHERE t.ItemId = ? AND g.Name = 'Reviewed'");
  // The tick must reach the database before the snapshot, or the reader's later untick would have
  // nothing to change.
  ASSERT_EQ(J.Int(tagged, {item.Id}), 1) << "the administrator's tick was not stored";
  // This snapshot is taken after the administrator's changes, so any change the reader manages
  // later shows as a difference at the end.
  const QString before = snapshot(J);
  // A button a reader must not use is offered disabled; pressed anyway when it is not.
  const auto tryPress = [&](QWidget *Button) {
    // A wrongly enabled button is pressed as well, so whatever it does also shows in the final
    // snapshot.
    EXPECT_FALSE(Button->isEnabled()) << Button->objectName().toStdString() << " is offered";
    if (Button->isEnabled()) J.Click(Button);
  };

  // A plain database user, given read-only access to the item's project on the next lines.
  const auto reader = dm.Users().AddUser(QStringLiteral("reader"), QStringLiteral("Rea"), QStringLiteral("Der"),
                                         QStringLiteral("Rea-der-42!"), dbUser);
  ASSERT_TRUE(reader);
  dm.ProjectPermissions().GrantAccess(dm.Manager().Find<TProject>(qint32(item.Project)), reader, alReadOnly, admin);
  const QString name = QStringLiteral("reader");
  // The credentials are given before the Logout menu choice that leads to the new login; the wait
  // confirms the session now belongs to the reader.
  J.LoginAs(name, QStringLiteral("Rea-der-42!"));
  J.ChooseMenu({QStringLiteral("File"), QStringLiteral("Logout")});
  ASSERT_TRUE(J.WaitFor([&] { return J.Session().User() && J.Session().User()->Username == name; }));
  row = showItem(J, item);
  ASSERT_TRUE(row.isValid());

  // Untick (tags themselves he may manage, as in the tag editor).
  J.OnDialog(QStringLiteral("dlgTagManager"), [&](QDialog &D) {
    tickFirst(D, QStringLiteral("Reviewed"));
    J.Click(J.Find<QWidget>(QStringLiteral("btnClose"), &D));
  });
  J.RightClickRow(J.ItemView(), J.FindRow(J.ItemView(), item.Title), {QStringLiteral("Tags...")});

  // Post a comment, delete the administrator's.
  J.OnDialog(QStringLiteral("dlgComments"), [&](QDialog &D) {
    // The text is typed before Add, so an enabled Add would post a real comment; the first row is
    // then selected so an enabled Delete would remove it.
    J.TypeMore(J.Find<QPlainTextEdit>(QStringLiteral("memoComment"), &D), QStringLiteral("Mine now"));
    tryPress(J.Find<QWidget>(QStringLiteral("btnAdd"), &D));
    auto *list = J.Find<QTreeWidget>(QStringLiteral("lvComments"), &D);
    ASSERT_GE(list->topLevelItemCount(), 1);
    J.ClickRow(*list, list->indexFromItem(list->topLevelItem(0)));
    tryPress(J.Find<QWidget>(QStringLiteral("btnDelete"), &D));
    J.Click(J.Find<QWidget>(QStringLiteral("btnClose"), &D));
  });
  // The menu entry carries the comment count: one, the administrator's comment.
  J.RightClickRow(J.ItemView(), J.FindRow(J.ItemView(), item.Title), {QStringLiteral("Comments (1)...")});

  // Remove the link, add one.
  J.OnDialog(QStringLiteral("dlgLinkManager"), [&](QDialog &D) {
    auto *list = J.Find<QTreeWidget>(QStringLiteral("lvLinks"), &D);
    // A link is selected when one is listed, so an enabled Remove would have one to remove.
    if (list->topLevelItemCount() > 0) J.ClickRow(*list, list->indexFromItem(list->topLevelItem(0)));
    tryPress(J.Find<QWidget>(QStringLiteral("btnRemove"), &D));
    tryPress(J.Find<QWidget>(QStringLiteral("btnAdd"), &D));
    J.Click(J.Find<QWidget>(QStringLiteral("btnClose"), &D));
  });
  J.RightClickRow(J.ItemView(), J.FindRow(J.ItemView(), item.Title), {QStringLiteral("Links...")});
  J.VerifyAllAnswered();
  // Tags, assignments, comments and links must match the snapshot taken before the reader logged
  // in.
  EXPECT_EQ(snapshot(J).toStdString(), before.toStdString());
}

// The administrator links the item to an item of the same project, one of a
// project the reader may not read and one in the recycle bin, and tags it and
// the hidden item alike. The reader sees one link (line, count, Links
// dialog) and may neither rename nor delete the shared tag.
void readerSeesOnlyReadableLinksAndKeepsSharedTags(TJourney &J, const TDemoItem &item) {
  TDataModel &dm = *J.Session().DataModel();
  const qint32 admin = J.Session().User()->Id;
  // Two items of the item's own project: the first stays readable, and the second goes to the
  // recycle bin below.
  const auto near = J.Rows(QStringLiteral("SELECT ID FROM Items WHERE ProjectID = ? AND ID <> ? AND IsDeleted = 0 ORDER BY ID LIMIT 2"),
                           {item.Project, item.Id});
  // An item of another project, to which the reader is given no access.
  const auto far = J.Rows(QStringLiteral("SELECT ID FROM Items WHERE ProjectID <> ? AND IsDeleted = 0 ORDER BY ID LIMIT 1"), {item.Project});
  ASSERT_EQ(near.size(), 2);
  ASSERT_EQ(far.size(), 1);
  const qint32 visible = near[0][0].toInt(), binned = near[1][0].toInt(), hidden = far[0][0].toInt();
  ASSERT_TRUE(dm.ItemLinks().AddLink(qint32(item.Id), visible, QStringLiteral("same project"), QString(), admin));
  ASSERT_TRUE(dm.ItemLinks().AddLink(qint32(item.Id), hidden, QStringLiteral("cross-project"), QString(), admin));
  // This link runs from the binned item to the shown one, so an incoming link is filtered too.
  ASSERT_TRUE(dm.ItemLinks().AddLink(binned, qint32(item.Id), QStringLiteral("discarded"), QString(), admin));
  auto gone = dm.Manager().Find<TItem>(binned);
  ASSERT_TRUE(gone);
  // The item is binned after its link was made, leaving a link with one end in the recycle bin.
  gone->IsDeleted = true;
  dm.Manager().Update(gone);
  dm.Manager().Flush();
  const auto tag = dm.Tags().AddTag(QStringLiteral("Shared tag"), QStringLiteral("#C04000"), admin);
  dm.Tags().AssignTag(qint32(item.Id), tag->Id);
  // Putting the same tag on an item of a project the reader may not read makes the tag shared
  // across projects.
  dm.Tags().AssignTag(hidden, tag->Id);

  const auto reader = dm.Users().AddUser(QStringLiteral("reader"), QStringLiteral("Rea"), QStringLiteral("Der"),
                                         QStringLiteral("Rea-der-42!"), dbUser);
  ASSERT_TRUE(reader);
  dm.ProjectPermissions().GrantAccess(dm.Manager().Find<TProject>(qint32(item.Project)), reader, alReadOnly, admin);
  J.LoginAs(QStringLiteral("reader"), QStringLiteral("Rea-der-42!"));
  J.ChooseMenu({QStringLiteral("File"), QStringLiteral("Logout")});
  ASSERT_TRUE(J.WaitFor([&] { return J.Session().User() && J.Session().User()->Username == QStringLiteral("reader"); }));
  const QModelIndex row = showItem(J, item);
  ASSERT_TRUE(row.isValid());
  J.ClickRow(J.ItemView(), row);

  TItemTreeModel &tree = *J.ItemTree().Model();
  // Of the three links, only the one within the project counts for the reader.
  EXPECT_EQ(tree.IndexOfItem(qint32(item.Id)).data(TItemTreeModel::LinkCountRole).toInt(), 1);
  auto *details = J.Find<QLabel>(QStringLiteral("lblDetails"));
  // The details panel fills after the row is clicked, so its text is waited for before the other
  // two labels are checked to be absent.
  ASSERT_TRUE(J.WaitFor([&] { return details->text().contains(QStringLiteral("same project")); })) << details->text().toStdString();
  EXPECT_FALSE(details->text().contains(QStringLiteral("cross-project"))) << details->text().toStdString();
  EXPECT_FALSE(details->text().contains(QStringLiteral("discarded"))) << details->text().toStdString();
  J.OnDialog(QStringLiteral("dlgLinkManager"), [&](QDialog &D) {
    auto *list = J.Find<QTreeWidget>(QStringLiteral("lvLinks"), &D);
    EXPECT_EQ(list->topLevelItemCount(), 1);
    J.Click(J.Find<QWidget>(QStringLiteral("btnClose"), &D));
  });
  J.RightClickRow(J.ItemView(), J.FindRow(J.ItemView(), item.Title), {QStringLiteral("Links...")});

  // The shared tag: editing and deleting are refused, saying who may.
  const auto tagState = [&] {
    QStringList out;
    for (const auto &r : J.Rows(QStringLiteral("SELECT Id, Name, Color FROM Tags ORDER BY Id"))) out << r.join(u'|');
    for (const auto &r : J.Rows(QStringLiteral("SELECT ItemId, TagId FROM ItemTags ORDER BY ItemId, TagId"))) out << r.join(u'|');
    // The count of audit entries that mention a tag catches a logged change even if the tag tables
    // end up the same.
    out << QString::number(J.Int(QStringLiteral("SELECT COUNT(*) FROM AuditLog WHERE Description LIKE '%tag%'")));
    return out.join(u'\n');
  };
  const QString before = tagState();
  // Two refusals are expected: one for the edit and one for the delete of the shared tag.
  J.ExpectWarn(QStringLiteral("It can be renamed or deleted by a supervisor or an administrator"));
  J.ExpectWarn(QStringLiteral("It can be renamed or deleted by a supervisor or an administrator"));
  J.OnDialog(QStringLiteral("dlgTagManager"), [&](QDialog &D) {
    auto *list = J.Find<QTreeWidget>(QStringLiteral("lvTags"), &D);
    const auto found = list->findItems(QStringLiteral("Shared tag"), Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    J.ClickRow(*list, list->indexFromItem(found.first()));
    J.Click(J.Find<QWidget>(QStringLiteral("btnEditTag"), &D));
    J.Click(J.Find<QWidget>(QStringLiteral("btnDeleteTag"), &D));
    J.Click(J.Find<QWidget>(QStringLiteral("btnClose"), &D));
  });
  J.RightClickRow(J.ItemView(), J.FindRow(J.ItemView(), item.Title), {QStringLiteral("Tags...")});
  J.VerifyAllAnswered();
  // Neither the tags, their assignments nor the audit count may change.
  EXPECT_EQ(tagState().toStdString(), before.toStdString());
}

// The names of the tags the item tree shows on a row.
QStringList shownTags(const QModelIndex &Row) {
  QStringList names;
  // Each entry of TagsRole is a map; only its name is kept, in the order the model gives.
  for (const QVariant &t : Row.data(TItemTreeModel::TagsRole).toList()) names << t.toMap().value(QStringLiteral("name")).toString();
  return names;
}

// The tag editor renames, then deletes, a tag the shown item carries: the
// item tree shows the new name, then no tag, as soon as the editor closes.
void tagEditorChangesShowAtOnce(TJourney &J, const TDemoItem &Item) {
  TDataModel &dm = *J.Session().DataModel();
  const qint32 admin = J.Session().User()->Id;
  const auto tag = dm.Tags().AddTag(QStringLiteral("Draft"), QStringLiteral("#C04000"), admin);
  ASSERT_TRUE(tag);
  dm.Tags().AssignTag(qint32(Item.Id), tag->Id, admin);
  ASSERT_TRUE(showItem(J, Item).isValid());
  // The row is found anew on each call, since the item tree can be rebuilt between calls.
  const auto rowTags = [&] { return shownTags(J.FindRow(J.ItemView(), Item.Title)); };
  // The row must show the tag before the editor runs, so later checks see only the editor's
  // effect.
  ASSERT_EQ(rowTags(), QStringList{QStringLiteral("Draft")});
  // Opens the tag editor from the Tools menu, selects the tag, runs Before to set a handler for
  // any dialog the button opens, then presses Button and closes the editor.
  const auto inEditor = [&](const char *Button, const std::function<void()> &Before) {
    J.OnDialog(QStringLiteral("dlgTagManager"), [&](QDialog &D) {
      auto *list = J.Find<QTreeWidget>(QStringLiteral("lvTags"), &D);
      // MatchStartsWith uses the tag's current name, so after the rename the name held in tag must
      // be updated for this search to find it.
      const auto found = list->findItems(tag->Name, Qt::MatchStartsWith);
      ASSERT_EQ(found.size(), 1);
      J.ClickRow(*list, list->indexFromItem(found.first()));
      Before();
      J.Click(J.Find<QWidget>(QLatin1String(Button), &D));
      J.Click(J.Find<QWidget>(QStringLiteral("btnClose"), &D));
    });
    J.ChooseMenu({QStringLiteral("Tools"), QStringLiteral("Tag Editor")});
    J.VerifyAllAnswered();
  };

  inEditor("btnEditTag", [&] {
    J.OnDialog(QStringLiteral("dlgTagInput"), [&](QDialog &T) {
      J.Type(J.Find<QWidget>(QStringLiteral("edtName"), &T), QStringLiteral("Final"));
      J.Click(J.Find<QWidget>(QStringLiteral("btnOK"), &T));
    });
  });
  ASSERT_EQ(J.Text(QStringLiteral("SELECT Name FROM Tags WHERE Id = ?"), {qint64(tag->Id)}), QStringLiteral("Final"));
  // Only the local copy of the name changes here, so that the next editor run finds the tag as
  // Final.
  tag->Name = QStringLiteral("Final");
  // The row is read right after the editor closes, with no refresh asked for.
  EXPECT_EQ(rowTags(), QStringList{QStringLiteral("Final")}) << "the renamed tag shows its old name";

  // The delete asks for confirmation first and is answered Yes.
  inEditor("btnDeleteTag", [&] { J.ExpectAsk(QStringLiteral("Delete tag \"Final\""), IPrompter::Yes); });
  // Deleting the tag must remove its assignments too.
  ASSERT_EQ(J.Int(QStringLiteral("SELECT COUNT(*) FROM ItemTags WHERE TagId = ?"), {qint64(tag->Id)}), 0);
  EXPECT_EQ(rowTags(), QStringList()) << "the deleted tag still shows on the item";
}

}  // namespace annotations_journey

namespace aj = annotations_journey;

TEST(AnnotationsJourney, ReadersOfAProjectChangeNoTagCommentOrLinkOfItsItems) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    const aj::TDemoItem item = aj::demoProcedure(J);
    ASSERT_GT(item.Id, 0);
    aj::readerChangesNothing(J, item);
  });
  EXPECT_EQ(code, 0);
}

TEST(AnnotationsJourney, ReadersSeeOnlyLinksToWhatTheyMayReadAndKeepSharedTags) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    const aj::TDemoItem item = aj::demoProcedure(J);
    ASSERT_GT(item.Id, 0);
    aj::readerSeesOnlyReadableLinksAndKeepsSharedTags(J, item);
  });
  EXPECT_EQ(code, 0);
}

TEST(AnnotationsJourney, TheTagEditorsRenameAndDeleteShowInTheItemTreeAtOnce) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    const aj::TDemoItem item = aj::demoProcedure(J);
    ASSERT_GT(item.Id, 0);
    aj::tagEditorChangesShowAtOnce(J, item);
  });
  EXPECT_EQ(code, 0);
}

TEST(AnnotationsJourney, RemoteReadersOfAProjectChangeNoTagCommentOrLinkOfItsItems) {
  QOR_REMOTE_NOTEBOOK_OR_SKIP(notebook);
  TJourney J;
  const int code = J.RunRemoteNotebook(*notebook, QStringLiteral("admin"), QStringLiteral("Journey-secret1"), [&] {
    TDataModel &dm = *J.Session().DataModel();
    // The remote notebook gets its own project with reference data and two procedures;
    // Härteprüfung is the one tested.
    const qint32 project = journey::NewProjectWithReferenceData(J, QStringLiteral("Geteilte Messungen"));
    ASSERT_GT(project, 0);
    const qint32 admin = J.Session().User()->Id;
    for (const QString &title : {QStringLiteral("Härteprüfung"), QStringLiteral("Kalibrierung")})
      ASSERT_TRUE(
          dm.Items().AddItem(TItemType::Testing, title, TItemLevel::Proc, 0, QString(), nullptr, nullptr, admin, QString()));
    // F5 reads the project view again so the new project shows; the wait allows five seconds.
    J.Key(&J.ProjectView(), Qt::Key_F5);
    ASSERT_TRUE(J.WaitFor(
        [&] { return journey::FindRowStarting(J, J.ProjectView(), QStringLiteral("Geteilte Messungen")).isValid(); }, 5000));
    aj::TDemoItem item;
    // Folder stays empty, so showItem reaches the item through its project row.
    item.Id = J.Int(QStringLiteral("SELECT ID FROM Items WHERE Title = ?"), {QStringLiteral("Härteprüfung")});
    item.Project = project;
    item.Title = QStringLiteral("Härteprüfung");
    item.ProjectTitle = QStringLiteral("Geteilte Messungen");
    aj::readerChangesNothing(J, item);
  });
  EXPECT_EQ(code, 0);
}

// Two items of one title in one project (a signed original and its copy in
// another folder): the link picker says where each lies, and the link goes
// to the one chosen there.
TEST(AnnotationsJourney, TheLinkPickerShowsWhereEachItemLies) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    const aj::TDemoItem item = aj::demoProcedure(J);
    ASSERT_GT(item.Id, 0);
    TDataModel &dm = *J.Session().DataModel();
    const qint32 me = dm.User()->Id;
    const auto originals = dm.Projects().AddFolder(QStringLiteral("Originals"), QString(), qint32(item.Project), 0, me);
    const auto copies = dm.Projects().AddFolder(QStringLiteral("Imported copies"), QString(), qint32(item.Project), 0, me);
    ASSERT_TRUE(originals && copies);
    const auto add = [&](qint32 Folder, qint32 Parent, const QString &Title, TItemLevel Level) {
      // The project and folder set here are the ones under which the following AddItem files the
      // new item.
      dm.Items().AssignProject(qint32(item.Project), Folder);
      return dm.Items().AddItem(TItemType::Specimen, Title, Level, Parent, QString(), nullptr, nullptr, me, QString());
    };
    const auto run = add(originals->Id, 0, QStringLiteral("Anneal run 4"), TItemLevel::Proc);
    const auto original = add(originals->Id, run->Id, QStringLiteral("Sample A7"), TItemLevel::Item);
    // The copy stands at the top of its folder while the original lies under a procedure, so the
    // two rows of one title differ only in their place.
    const auto copy = add(copies->Id, 0, QStringLiteral("Sample A7"), TItemLevel::Item);
    ASSERT_TRUE(original && copy);

    QStringList places;
    J.OnDialog(QStringLiteral("dlgLinkManager"), [&](QDialog &D) {
      // The picker's handler is set inside the link manager's handler, before Add opens the
      // picker.
      J.OnDialog(QStringLiteral("dlgItemPicker"), [&](QDialog &P) {
        auto *tree = J.Find<QTreeWidget>(QStringLiteral("Tree"), &P);
        QTreeWidgetItem *chosen = nullptr;
        // The place in column 1 is collected for every match; the copy is recognised by its folder
        // alone.
        for (QTreeWidgetItem *i : tree->findItems(QStringLiteral("Sample A7"), Qt::MatchExactly | Qt::MatchRecursive, 0)) {
          places << i->text(1);
          if (i->text(1) == QStringLiteral("Imported copies")) chosen = i;
        }
        ASSERT_NE(chosen, nullptr) << places.join(QStringLiteral(" | ")).toStdString();
        tree->scrollToItem(chosen);
        // The click goes to the centre of the row's rectangle, after the row is scrolled into
        // view.
        J.Click(tree->viewport(), tree->visualItemRect(chosen).center());
        J.Type(J.Find<QWidget>(QStringLiteral("edLabel"), &P), QStringLiteral("copy of"));
        J.Click(J.Find<QWidget>(QStringLiteral("btnOK"), &P));
      });
      J.Click(J.Find<QWidget>(QStringLiteral("btnAdd"), &D));
      J.Click(J.Find<QWidget>(QStringLiteral("btnClose"), &D));
    });
    J.RightClickRow(J.ItemView(), aj::showItem(J, item), {QStringLiteral("Links...")});
    J.VerifyAllAnswered();
    places.sort();
    // A top-level item shows its folder; a child shows its folder and then its procedure, joined
    // by " > ".
    EXPECT_EQ(places, (QStringList{QStringLiteral("Imported copies"), QStringLiteral("Originals > Anneal run 4")}));
    // Exactly one link leaves the item: to the copy, with the label typed in the picker.
    EXPECT_EQ(J.Rows(QStringLiteral("SELECT TargetItemId, Label FROM ItemLinks WHERE SourceItemId = ?"), {item.Id}),
              (QList<QStringList>{{QString::number(copy->Id), QStringLiteral("copy of")}}));
  });
  EXPECT_EQ(code, 0);
}
