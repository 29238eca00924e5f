// The wandering journey's roads that take several steps of a user's hand:
// a folder or a project emptied and then deleted (favourites of it now and
// then), and a folder deleted while an item of it lies in the recycle bin,
// which is then restored (to its project's top level) or removed for good.
// Without them the trees' and the bin's roads after a deletion are seldom met.
#include <QApplication>
#include <QMenu>
#include <QTreeView>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "Journey.h"
#include "WanderChecks.h"
#include "WanderSteps.h"
#include "itemtree/frame_ItemTree.h"
#include "itemtree/unit_ItemTreeCommands.h"
#include "itemtree/unit_ItemTreeModel.h"
#include "projecttree/frame_ProjectsPanel.h"
#include "projecttree/unit_ProjectTreeVM.h"

namespace journey::wandering {

namespace {

// The project id is read from every node of the project tree, so a folder node gives its project
// as well as its folder.
qint64 projectOf(const QModelIndex &Node) { return Node.data(TProjectTreeVM::ProjectIdRole).toLongLong(); }
// A project node reads as folder 0, so a place is named by the pair (project, 0) for a project and
// (project, folder) for a folder; placeNode, emptiableFolders and clearProject all tell the two
// apart by that zero.
qint64 folderOf(const QModelIndex &Node) {
  return TTreeNodeKind(Node.data(TProjectTreeVM::KindRole).toInt()) == TTreeNodeKind::Folder
             ? Node.data(TProjectTreeVM::FolderIdRole).toLongLong()
             : 0;
}

}  // namespace

// Searches the rows the project tree shows, in their order, and returns the first node whose pair
// matches; an invalid index means the place is not shown, for instance after it was deleted or
// when the user cannot see it.
QModelIndex TWanderer::placeNode(qint64 Project, qint64 Folder) const {
  for (const QModelIndex &n : J.PlaceRows())
    if (projectOf(n) == Project && folderOf(n) == Folder) return n;
  return {};
}

// Opens the place in the item tree. It returns false when the place is not shown or when the item
// tree did not follow within WaitFor's time; for a project (Folder 0) the location must have no
// folder, so a folder of the same project still shown does not count.
bool TWanderer::showPlace(qint64 Project, qint64 Folder) {
  const QModelIndex node = placeNode(Project, Folder);
  if (!node.isValid()) return false;
  J.RevealRow(J.ProjectView(), node);
  J.ClickRow(J.ProjectView(), node);
  return J.WaitFor([&] {
    const TLocation l = J.ItemTree().Location();
    return l.ProjectID == Project && (Folder > 0 ? l.FolderID == Folder : l.FolderID <= 0);
  });
}

// Right-clicks the place and chooses the entry whose last path element is Entry. Prepare runs only
// when the entry is really chosen, so its allowed prompts and its check are queued only for an
// action that takes place. The return value tells the caller whether the entry was offered at all.
bool TWanderer::placeEntry(qint64 Project, qint64 Folder, const QString &Entry, const TPrepare &Prepare) {
  const QModelIndex node = placeNode(Project, Folder);
  if (!node.isValid()) return false;
  J.RevealRow(J.ProjectView(), node);
  bool offered = false;
  throughPopup([&] { J.RightClick(J.ProjectView().viewport(), J.RowPoint(J.ProjectView(), node)); },
               [&](QMenu &Menu) -> std::pair<QStringList, TVerify> {
                 QList<QStringList> entries;
                 offeredEntries(Menu, {}, entries);
                 for (const QStringList &e : entries)
                   if (e.last() == Entry) {
                     offered = true;
                     log(QStringLiteral("%1 on %2").arg(Entry, node.data().toString()));
                     return {e, Prepare ? Prepare() : TVerify()};
                   }
                 log(QStringLiteral("%1 is not offered on %2").arg(Entry, node.data().toString()));
                 return {};
               });
  return offered;
}

// Sends top-level item rows to the recycle bin one at a time, at most Max of them, and returns how
// many went. Only rows without a parent are taken, because a child goes with its parent. The loop
// stops when no such row is left, when Delete is not allowed on the row, or when the item was not
// marked deleted.
int TWanderer::binShownItems(int Max) {
  int binned = 0;
  for (int n = 0; n < Max; ++n) {
    // The tree is read again on each round, because the row binned last time has left it and the
    // next top-level row is now first.
    QModelIndex top;
    for (const QModelIndex &i : J.ItemRows(TItemNodeKind::Item))
      if (!i.parent().isValid()) {
        top = i;
        break;
      }
    if (!top.isValid()) break;
    const qint64 item = itemOf(top);
    J.RevealRow(J.ItemView(), top);
    J.ClickRow(J.ItemView(), top);
    TItemTreeCommands *commands = J.ItemTree().Commands();
    // Delete is asked of the item tree's own commands before the key is pressed, so a role that
    // may not delete ends the loop instead of pressing a key that does nothing.
    if (!commands || !commands->Allowed(TItemCommand::Delete, top).Allowed) {
      log(QStringLiteral("%1 cannot go to the recycle bin").arg(top.data().toString()));
      break;
    }
    log(QStringLiteral("moves %1 to the recycle bin").arg(top.data().toString()));
    // The confirmation is answered Yes and a warning is allowed, because the program may refuse to
    // move the item.
    allow(IPrompter::Kind::Question, QString(), IPrompter::Yes);
    allow(IPrompter::Kind::Warning, QString());
    J.Key(&J.ItemView(), Qt::Key_Delete);
    settle();
    if (FChecks.Int(QStringLiteral("SELECT IsDeleted FROM Items WHERE ID = ?"), {item}) != 1) break;  // refused, and said so
    ++binned;
  }
  return binned;
}

// Deletes a project (Folder 0) or a folder through the project tree's popup, sometimes after
// adding it to the favourites, so that deletion also meets a favourite of it. Example: Folder 12
// gives the row Folders 12; Folder 0 with Project 3 gives the row Projects 3.
bool TWanderer::deletePlace(TChance &C, qint64 Project, qint64 Folder) {
  // A guest is never offered favourites here, so none is tried.
  if (C.Chance(0.4) && !guest())
    placeEntry(Project, Folder, QStringLiteral("Add to Favorites"), [this] {
      allow(IPrompter::Kind::Information, QString());
      return TVerify();
    });
  const QString table = Folder > 0 ? QStringLiteral("Folders") : QStringLiteral("Projects");
  const qint64 id = Folder > 0 ? Folder : Project;
  placeEntry(Project, Folder, QStringLiteral("Delete"), [=, this] {
    allow(IPrompter::Kind::Question, QString(), IPrompter::Yes);
    allow(IPrompter::Kind::Warning, QString());
    allow(IPrompter::Kind::Information, QString());
    return TVerify([=, this] {
      // A warning or an error means the deletion was refused, so the row may stay and nothing is
      // checked.
      if (prompted(IPrompter::Kind::Warning) || prompted(IPrompter::Kind::Error)) return;
      EXPECT_EQ(FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE Id = ?").arg(table), {id}), 0)
          << table.toStdString() << " " << id << " was emptied and confirmed deleted but is still stored";
    });
  });
  // The row is read again whether or not the entry was offered. Callers go on only when it is
  // gone.
  return FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE Id = ?").arg(table), {id}) == 0;
}

// Folders the user may delete once empty, without folders of their own, few items in them.
QList<std::pair<qint64, qint64>> TWanderer::emptiableFolders(qint64 Project, int MaxItems) {
  QList<std::pair<qint64, qint64>> out;
  for (const QModelIndex &n : J.PlaceRows()) {
    // Project nodes (folder 0) are skipped. Project 0 takes the folders of every project; any
    // other project keeps only its own folders.
    if (!folderOf(n) || (Project > 0 && projectOf(n) != Project)) continue;
    const qint64 folder = folderOf(n);
    // Only folders without folders of their own are taken, so the program's rule on deleting a
    // folder that holds folders is not met here.
    if (FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM Folders WHERE ParentFolderID = ?"), {folder}) > 0) continue;
    // Only live top-level items are counted, as binShownItems bins only those. Example: with
    // MaxItems 8, a folder holding 9 such items is left out.
    if (FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM Items WHERE FolderID = ? AND IsDeleted = 0 AND ParentID = 0"), {folder}) >
        MaxItems)
      continue;
    out.append({projectOf(n), folder});
  }
  return out;
}

// The folder is deleted even when not every item reached the bin; the program then may refuse, and
// the return value is false.
bool TWanderer::emptyAndDeleteFolder(TChance &C, qint64 Project, qint64 Folder) {
  if (!showPlace(Project, Folder)) return false;
  binShownItems(12);
  return deletePlace(C, Project, Folder);
}

// Up to 8 items per folder, so that one road does not take too many steps.
void TWanderer::clearFolder(TChance &C) {
  const auto folders = emptiableFolders(0, 8);
  if (folders.isEmpty()) return log(QStringLiteral("no folder to empty"));
  const auto [project, folder] = C.Pick(folders);
  log(QStringLiteral("empties folder %1 of project %2 and deletes it").arg(folder).arg(project));
  emptyAndDeleteFolder(C, project, folder);
}

// Only projects with at most 10 live top-level items and at most 4 folders are taken.
void TWanderer::clearProject(TChance &C) {
  // The smallest projects the user may delete (the project tree offers it only where it may).
  QList<qint64> projects;
  for (const QModelIndex &n : J.PlaceRows())
    if (!folderOf(n) &&
        FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM Items WHERE ProjectID = ? AND IsDeleted = 0 AND ParentID = 0"),
                    {projectOf(n)}) <= 10 &&
        FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM Folders WHERE ProjectID = ?"), {projectOf(n)}) <= 4)
      projects << projectOf(n);
  if (projects.isEmpty()) return log(QStringLiteral("no project small enough to empty"));
  const qint64 project = C.Pick(projects);
  log(QStringLiteral("empties project %1 and deletes it").arg(project));
  // Its folders first, innermost first; a folder that stays (refused) leaves the project as it is.
  for (int round = 0; round < 8; ++round) {
    const auto folders = emptiableFolders(project, 12);
    if (folders.isEmpty()) break;
    // The first folder that cannot be shown or stays after its deletion ends the road, and the
    // project is left as it is.
    if (!emptyAndDeleteFolder(C, folders.first().first, folders.first().second)) return;
  }
  // Folders can still stay, for instance folders with more than 12 items; the project is then not
  // deleted.
  if (FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM Folders WHERE ProjectID = ?"), {project}) > 0)
    return log(QStringLiteral("folders of project %1 stay").arg(project));
  if (!showPlace(project, 0)) return;
  binShownItems(12);
  deletePlace(C, project, 0);
}

// Bins the items of a leaf folder, deletes the folder, and then restores one of those items from
// the bin, deletes it for good, or empties the bin.
void TWanderer::folderUnderBinnedItem(TChance &C) {
  QList<std::pair<qint64, qint64>> folders;
  // Unlike emptiableFolders, items at any level are counted here, so the folder holds at least one
  // live item.
  for (const auto &f : emptiableFolders(0, 8))
    if (FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM Items WHERE FolderID = ? AND IsDeleted = 0"), {f.second}) > 0)
      folders << f;
  if (folders.isEmpty()) return log(QStringLiteral("no folder with items to empty"));
  const auto picked = C.Pick(folders);
  const qint64 project = picked.first, folder = picked.second;
  log(QStringLiteral("moves the items of folder %1 to the recycle bin, deletes the folder, then goes to the bin").arg(folder));
  if (!showPlace(project, folder)) return;
  // The bin step needs at least one binned item and a folder that is really gone.
  if (binShownItems(12) == 0 || !deletePlace(C, project, folder)) return;
  // One of the folder's items, in the bin now that its folder is gone.
  const auto binned = FChecks.Rows(QStringLiteral("SELECT ID, Title FROM Items WHERE FolderID = ? AND IsDeleted = 1 ORDER BY ID"),
                                   {folder});
  if (binned.isEmpty()) return;
  const QStringList item = C.Pick(binned);
  const int what = C.Below(3);  // restore, delete it, empty the bin
  log(QStringLiteral("Recycle Bin: %1 %2").arg(what == 0 ? "restores" : what == 1 ? "deletes" : "empties the bin after", item[1]));
  allow(IPrompter::Kind::Question, QString(), IPrompter::Yes);
  allow(IPrompter::Kind::Information, QString());
  allow(IPrompter::Kind::Warning, QString());
  const qint64 id = item[0].toLongLong();
  // The finder gives the top-level row of the bin list whose user data is the chosen item's id, or
  // null when it is not listed.
  inRecycleBin(what, [id](QTreeWidget &List) -> QTreeWidgetItem * {
    for (int r = 0; r < List.topLevelItemCount(); ++r)
      if (List.topLevelItem(r)->data(0, Qt::UserRole).toLongLong() == id) return List.topLevelItem(r);
    return nullptr;
  });
  settle();
  // Only a restore (what 0) that ended without a warning or an error is checked.
  checkStep([=, this] {
    if (prompted(IPrompter::Kind::Warning) || prompted(IPrompter::Kind::Error) || what != 0) return;
    // Back at its project's top level: its folder is gone.
    const auto row = FChecks.Rows(QStringLiteral("SELECT IsDeleted, ProjectID, FolderID FROM Items WHERE ID = ?"), {item[0]});
    if (row.isEmpty()) return;
    // A folder id of -1 marks an item at its project's top level. Example: project 3 gives the
    // expected text "0|3|-1".
    EXPECT_EQ(row[0].join(QLatin1Char('|')).toStdString(), QStringLiteral("0|%1|-1").arg(project).toStdString())
        << "item " << item[0].toStdString() << " restored from the bin after its folder was deleted";
  });
}

}  // namespace journey::wandering
