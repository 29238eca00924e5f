/*
 * Helpers for the journey tests that drive the running program as a user would. They find rows in
 * the project and item views by their shown text, expanding tree parents so each row can be
 * reached. They click a project or folder and wait for the item tree to follow, and they answer
 * the dialogs of Add File, Import Package and administrator creation. Most register a dialog
 * handler with OnDialog before the click or menu that opens the dialog, then call
 * VerifyAllAnswered. Data setup goes straight through the session's data model.
 */
#include "JourneySteps.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QTreeView>

#include <gtest/gtest.h>

#include <functional>

#include "Journey.h"
#include "itemtree/frame_ItemTree.h"
#include "startup/unit_Session.h"
#include "templates/unit_ServiceImporter.h"
#include "models/unit_ItemModel.h"
#include "models/unit_ProjectsModel.h"
#include "unit_DataModel.h"

namespace journey {

// Searches depth-first in column 0. A row matches when its text equals Prefix or starts with
// Prefix plus a space, so "Run" finds "Run" and "Run [RW]" but not "Runs".
QModelIndex FindRowStarting(TJourney &J, QAbstractItemView &View, const QString &Prefix) {
  (void)J;
  QAbstractItemModel *model = View.model();
  // A view without a model gives an invalid index.
  if (!model) return {};
  // This is a std::function rather than auto because the lambda calls itself, and an auto variable
  // cannot be named in its own initializer.
  std::function<QModelIndex(const QModelIndex &)> search = [&](const QModelIndex &Parent) -> QModelIndex {
    for (int r = 0; r < model->rowCount(Parent); ++r) {
      const QModelIndex i = model->index(r, 0, Parent);
      const QString text = i.data().toString();
      if (text == Prefix || text.startsWith(Prefix + QLatin1Char(' '))) return i;
      // Children are searched before the next sibling, so the first match in display order wins.
      if (const QModelIndex found = search(i); found.isValid()) return found;
    }
    return {};
  };
  const QModelIndex found = search({});
  // An invalid result has no valid parent, so nothing is expanded when no row matched.
  if (auto *tree = qobject_cast<QTreeView *>(&View))
    for (QModelIndex p = found.parent(); p.isValid(); p = p.parent()) tree->expand(p);
  return found;
}

void ImportReferenceData(TJourney &J) {
  // A failed import is recorded as a non-fatal failure and the journey goes on.
  const TImportResult r = TServiceImporter(J.Session().DataModel()->Manager()).ImportAll(TJourney::ShippedFile("CSV"));
  EXPECT_TRUE(r.Success);
}

qint32 NewProjectWithReferenceData(TJourney &J, const QString &Title) {
  ImportReferenceData(J);
  TDataModel &dm = *J.Session().DataModel();
  const auto user = dm.User();
  EXPECT_TRUE(user);
  // Without a logged-in user no project is made, and the caller gets 0.
  if (!user) return 0;
  auto project = dm.Projects().AddProject(Title, QString(), user, user->Id);
  // This needs the new project's Id, so it must come after AddProject.
  dm.Items().AssignProject(project->Id, -1);
  return project->Id;
}

void ShowPlace(TJourney &J, qint32 ProjectId, qint32 FolderId) {
  QModelIndex row;
  if (FolderId > 0) {
    // The folder under its own project's node (folder titles repeat).
    const QModelIndex project = FindRowStarting(
        J, J.ProjectView(), J.Text("SELECT Title FROM Projects WHERE Id = ?", {qint64(ProjectId)}));
    ASSERT_TRUE(project.isValid()) << "project " << ProjectId;
    const QString folder = J.Text("SELECT Title FROM Folders WHERE Id = ?", {qint64(FolderId)});
    // Folders are compared by exact title and only below the project's node.
    std::function<QModelIndex(const QModelIndex &)> search = [&](const QModelIndex &Parent) -> QModelIndex {
      for (int r = 0; r < J.ProjectView().model()->rowCount(Parent); ++r) {
        const QModelIndex i = J.ProjectView().model()->index(r, 0, Parent);
        if (i.data().toString() == folder) return i;
        if (const QModelIndex f = search(i); f.isValid()) return f;
      }
      return {};
    };
    // The search starts at the project, so only its descendants are compared, never the project
    // row itself.
    row = search(project);
    if (auto *tree = qobject_cast<QTreeView *>(&J.ProjectView()))
      for (QModelIndex p = row.parent(); p.isValid(); p = p.parent()) tree->expand(p);
  } else {
    row = FindRowStarting(J, J.ProjectView(), J.Text("SELECT Title FROM Projects WHERE Id = ?", {qint64(ProjectId)}));
  }
  // This fails fatally with both ids when the project or the folder was not found.
  ASSERT_TRUE(row.isValid()) << "project " << ProjectId << ", folder " << FolderId;
  J.ClickRow(J.ProjectView(), row);
  // A non-positive FolderId becomes -1. The wait then accepts any FolderID <= 0, so ShowPlace(J,
  // 7, 0) waits for ProjectID 7 with FolderID 0 or -1.
  const qint32 folder = FolderId > 0 ? FolderId : -1;
  EXPECT_TRUE(J.WaitFor([&] {
    const TLocation l = J.ItemTree().Location();
    return l.ProjectID == ProjectId && (l.FolderID == folder || (folder == -1 && l.FolderID <= 0));
  }));
}

void AddFile(TJourney &J, const QString &Item, const QString &Source, const QString &Name,
             const std::function<void()> &BeforeSave) {
  J.OnDialog(QStringLiteral("dlgFile"), [&](QDialog &D) {
    J.Type(J.Find<QComboBox>(QStringLiteral("FileOpenComboBox"), &D), Source);
    J.Type(J.Find<QWidget>(QStringLiteral("edName"), &D), Name);
    auto *filter = J.Find<QComboBox>(QStringLiteral("FilterCombo"), &D);
    // This picks the filter's last entry. An empty combo gets index -1.
    if (filter) filter->setCurrentIndex(filter->count() - 1);
    // BeforeSave runs after the fields are filled, so it sees the dialog as it will be saved.
    if (BeforeSave) BeforeSave();
    J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
  });
  // The item is found by its exact title in the item view. Its context menu's Add > File... opens
  // the dialog answered above.
  J.RightClickRow(J.ItemView(), J.FindRow(J.ItemView(), Item), {QStringLiteral("Add"), QStringLiteral("File...")});
  J.VerifyAllAnswered();
}

void ImportPackage(TJourney &J, const QString &Path) {
  J.OnDialog(QStringLiteral("dlgPackageImport"), [&](QDialog &D) {
    // The file dialog's handler is registered inside, before Browse is clicked, so it answers the
    // dialog that Browse opens.
    J.OnDialog(QStringLiteral("QFileDialog"), [&](QDialog &F) { J.AcceptFileDialog(F, Path); });
    J.Click(J.Find<QWidget>(QStringLiteral("btnBrowse"), &D));
    J.Click(J.Find<QWidget>(QStringLiteral("btnImport"), &D));
  });
  J.ChooseMenu({QStringLiteral("File"), QStringLiteral("Import Package...")});
  J.VerifyAllAnswered();
}

void LogInAgainAsTheDemoUser(TJourney &J) {
  // OnDialogIfShown lets a run that never asks for an administrator pass as well.
  J.OnDialogIfShown(QStringLiteral("dlgCreateAdmin"), [&J](QDialog &D) {
    J.Type(J.Find<QWidget>(QStringLiteral("edtUsername"), &D), QStringLiteral("second.admin"));
    // Every password-mode field gets the same text, so the password and its confirmation agree.
    for (QLineEdit *e : D.findChildren<QLineEdit *>())
      if (e->echoMode() == QLineEdit::Password) J.Type(e, QStringLiteral("Journey-secret1"));
    J.Click(J.Find<QWidget>(QStringLiteral("btnCreate"), &D));
  });
  J.LoginAs(J.DemoUser(), J.DemoPassword());
}

}  // namespace journey
