// The dialogs the wandering journey fills, each entry of a popup queued
// with its answers and the check of its effect.
#include "WanderSteps.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <random>

#include "Journey.h"
#include "JourneySteps.h"
#include "QtTestHelpers.h"
#include "WanderChecks.h"
#include "entities/Entities.h"
#include "files/frame_ContentViewer.h"
#include "files/unit_PreviewQueue.h"
#include "itemtree/frame_ItemTree.h"
#include "itemtree/unit_ItemTreeModel.h"
#include "mainwindow/frm_Main.h"
#include "models/unit_ProjectPermissionModel.h"
#include "models/unit_ProjectsModel.h"
#include "models/unit_UserModel.h"
#include "projecttree/frame_ProjectsPanel.h"
#include "projecttree/unit_ProjectTreeVM.h"
#include "startup/unit_Session.h"
#include "unit_DataModel.h"

namespace journey::wandering {

// ---- Popup entries of the item tree

TVerify TWanderer::prepareItemEntry(TChance &C, const QModelIndex &Node, const QStringList &Path) {
  // The popup path is joined with " > ", so an entry of a submenu reads like "Add > File...". Each
  // entry queues its dialog answers now and returns the check to run once the step settles.
  const QString entry = Path.join(QStringLiteral(" > "));
  const TItemNodeKind kind = kindOf(Node);
  const qint64 item = itemOf(Node);
  const qint64 id = idOf(Node);
  // New... is answered in two popups. The nested handler picks an entry of the item's own New menu
  // and prepares it under the path "New... > ...". Its check is kept in FPendingVerify, because it
  // is known only once that popup has been shown.
  if (entry == QLatin1String("New...")) {
    // The item's own New menu pops up next.
    J.ChoosePopupWith([this, &C, Node](QMenu &Menu) -> QStringList {
      QList<QStringList> entries;
      offeredEntries(Menu, {}, entries);
      if (entries.isEmpty()) return {};
      const QStringList path = C.Pick(entries);
      log(QStringLiteral("New > %1").arg(path.join(QStringLiteral(" > "))));
      // Checked once the step settles.
      FPendingVerify = prepareItemEntry(C, Node, QStringList{QStringLiteral("New...")} + path);
      return path;
    });
    return [this] {
      J.WaitFor([this] { return J.PendingPopups() == 0; }, 10000);
      settle();
      // std::exchange empties FPendingVerify before the check runs, so the check runs once and a
      // later step does not find it left over.
      if (FPendingVerify) std::exchange(FPendingVerify, {})();
    };
  }
  // A new procedure always goes to the top level (parent 0), while a new action goes under the
  // node's item when there is one.
  if (entry == QLatin1String("New... > New Procedure")) return newActionDialog(C, 0, TItemLevel::Proc);
  if (entry == QLatin1String("New... > New Action")) return newActionDialog(C, Node.isValid() ? item : 0, TItemLevel::Action);
  if (entry == QLatin1String("New... > New Item")) return newItemDialog(C, Node.isValid() ? item : 0);
  if (entry == QLatin1String("New... > From Template...")) return newFromTemplateDialog(C);
  if (entry == QLatin1String("New Folder")) return newFolderItemDialog(C);
  // The edit entry is chosen by its last path element, whether it is "Edit..." or "Edit". Nodes
  // that are neither items nor files are lab entries, and the node's text "Note:" tells a note
  // from a protocol.
  if (Path.last() == QLatin1String("Edit...") || Path.last() == QLatin1String("Edit")) {
    if (kind == TItemNodeKind::Item) return editItemDialog(C, item);
    if (kind == TItemNodeKind::File) return fileEditDialog(C, id);
    return Node.data().toString() == QLatin1String("Note:") ? editNoteDialog(C, id) : editProtocolDialog(C, id);
  }
  if (entry == QLatin1String("Duplicate")) return duplicateDialog(C, item);
  // A file moves to another item through its ItemID column; an item moves under another item
  // through its ParentID.
  if (entry == QLatin1String("Move to...")) {
    if (kind == TItemNodeKind::File) return moveTargetDialog(C, QStringLiteral("Files"), id, "ItemID");
    return moveTargetDialog(C, QStringLiteral("Items"), item, "ParentID");
  }
  // Every entry of the Sort submenu only reorders the view, so nothing is checked.
  if (Path.first() == QLatin1String("Sort")) return {};
  if (entry == QLatin1String("Add > File...")) return addFileDialog(C, item);
  if (entry == QLatin1String("Add > Note...")) return addNoteDialog(C, item);
  if (entry == QLatin1String("Add > Protocol...")) return addProtocolDialogs(C, item);
  if (entry == QLatin1String("Add > Value...")) return addValueDialog(C, item);
  if (entry == QLatin1String("Signature > Sign Item...")) return signDialog(C, item);
  if (entry == QLatin1String("Signature > View Signature...")) {
    // The signature view is only verified and closed; no effect in the store is checked.
    J.OnDialog(QStringLiteral("dlgSignatureView"), [this](QDialog &D) {
      J.Click(J.Find<QWidget>(QStringLiteral("btnVerify"), &D));
      J.Click(J.Find<QWidget>(QStringLiteral("btnClose"), &D));
    });
    return {};
  }
  if (entry == QLatin1String("Signature > Verify Integrity")) {
    // A signed item never fails its check.
    allow(IPrompter::Kind::Information, QStringLiteral("Integrity check PASSED"));
    return {};
  }
  // Adding to and removing from the favourites both end in "Favorites"; neither is checked.
  if (entry.endsWith(QLatin1String("Favorites"))) return {};
  if (entry == QLatin1String("Tags...")) return tagsDialog(C, item);
  if (entry.startsWith(QLatin1String("Comments"))) return commentsDialog(C, item);
  if (entry == QLatin1String("Links...")) return linksDialog(C, item);
  // On a file node the file's bytes are exported; on any other node a package of the items is
  // exported.
  if (entry == QLatin1String("Export...")) {
    if (kind == TItemNodeKind::File) return exportFileDialog(C, id);
    return exportPackageDialog(C);
  }
  if (entry == QLatin1String("Delete")) return deleteQuestion(C, Node);
  if (entry == QLatin1String("Regenerate Previews") || entry == QLatin1String("Refresh")) return {};
  if (entry == QLatin1String("Open")) return openFile(id);
  if (entry == QLatin1String("Reupload...")) return reuploadDialog(C, id);
  if (entry == QLatin1String("Extract Values...")) return extractValues(C, id);
  // An entry the journey cannot answer fails the test, so an entry newly offered by the program is
  // noticed and not skipped.
  ADD_FAILURE() << "the journey does not drive the entry " << entry.toStdString();
  return {};
}

// ---- Popup entries of the project tree

TVerify TWanderer::prepareProjectEntry(TChance &C, const QModelIndex &Node, const QStringList &Path) {
  // The node's kind decides whether folder holds the folder id or 0, so that "Edit..." and
  // "Delete" can pick the table.
  const auto kind = TTreeNodeKind(Node.data(TProjectTreeVM::KindRole).toInt());
  const qint64 project = Node.data(TProjectTreeVM::ProjectIdRole).toLongLong();
  const qint64 folder = kind == TTreeNodeKind::Folder ? Node.data(TProjectTreeVM::FolderIdRole).toLongLong() : 0;
  const QString entry = Path.join(QStringLiteral(" > "));
  // Id 0 tells projectDialog to check for a new folder of the project rather than for an edit.
  if (entry == QLatin1String("New Folder")) return projectDialog(C, QStringLiteral("Folders"), 0, project);
  if (entry == QLatin1String("Edit..."))
    return projectDialog(C, folder ? QStringLiteral("Folders") : QStringLiteral("Projects"), folder ? folder : project, project);
  if (entry == QLatin1String("Share...")) return shareDialog(C, project);
  if (entry == QLatin1String("Move Up")) {
    // A folder at the top stays there, and says so.
    allow(IPrompter::Kind::Information, QStringLiteral("already at the top level"));
    return {};
  }
  // Deletion is confirmed in 8 of 10 steps, so a refused confirmation is met too.
  if (entry == QLatin1String("Delete")) {
    const QString table = folder ? QStringLiteral("Folders") : QStringLiteral("Projects");
    const qint64 id = folder ? folder : project;
    const bool yes = C.Chance(0.8);
    allow(IPrompter::Kind::Question, QString(), yes ? IPrompter::Yes : IPrompter::No);
    allow(IPrompter::Kind::Warning, QString());
    allow(IPrompter::Kind::Information, QString());
    return [this, table, id, yes] {
      // The check reads how many rows with the id remain, 0 or 1. A Yes is checked only when the
      // question was asked and no warning or error followed. A No must always leave the row,
      // whether or not a prompt came.
      const qint64 left = FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE Id = ?").arg(table), {id});
      if (prompted(IPrompter::Kind::Question) && yes && !prompted(IPrompter::Kind::Warning) && !prompted(IPrompter::Kind::Error))
        EXPECT_EQ(left, 0) << table.toStdString() << " " << id << " was confirmed deleted but is still stored";
      if (!yes) EXPECT_EQ(left, 1) << table.toStdString() << " " << id << " deleted though the user said No";
    };
  }
  return {};
}

// ---- Dialogs

TVerify TWanderer::newActionDialog(TChance &C, qint64 Parent, TItemLevel Level) {
  // The description carries the step number, so a stored row can be traced back to its step in the
  // log.
  const QString title = newTitle(C), description = QStringLiteral("made at step %1").arg(FStep);
  // Typed first, then a list clicked: what was typed stays.
  const bool clickAfter = C.Chance(0.5) && !avoid("typed-then-click");
  // The rows are drawn from wide ranges and reduced modulo the list lengths once the dialog shows
  // them. Example: actionRow 17 with 6 action types gives row 5.
  const int typeRow = C.Below(9), actionRow = C.Below(20);
  // The value is kept in a shared pointer, because the dialog handler sets it later and the check
  // that runs after the step reads it.
  auto value = std::make_shared<std::optional<double>>();
  const bool withValue = C.Chance(0.25);
  // C is captured by reference: the lists are clicked, and their chances drawn, only while the
  // dialog is up.
  J.OnDialog(QStringLiteral("dlgAction"), [=, &C](QDialog &D) {
    auto *types = J.Find<QListWidget>(QStringLiteral("lbItemType"), &D);
    auto *actions = J.Find<QListWidget>(QStringLiteral("lbActionType"), &D);
    const auto clickLists = [&] {
      if (types && types->count() > 0) J.ClickRow(*types, types->model()->index(typeRow % types->count(), 0));
      if (actions && actions->count() > 0 && C.Chance(0.5)) {
        J.ClickRow(*actions, actions->model()->index(actionRow % actions->count(), 0));
        log(QStringLiteral("chose the action type %1").arg(actions->currentItem() ? actions->currentItem()->text() : QString()));
      }
    };
    // A value is added only when this step chose one and the dialog shows the button. The value
    // dialog's handler is registered before the click that opens it.
    const auto addValue = [&] {
      auto *button = J.Find<QWidget>(QStringLiteral("btnAddValue"), &D);
      if (!withValue || !button || !button->isVisible()) return;
      J.OnDialog(QStringLiteral("dlgValue"), [=, &C](QDialog &V) {
        // The value dialog's description is not needed here, because the value is found by the
        // item and the number.
        QString d;
        valueDialog(C, 0, V, *value, d);
      });
      J.Click(button);
    };
    if (!clickAfter) {
      clickLists();
      addValue();
    }
    J.Type(J.Find<QWidget>(QStringLiteral("edTitle"), &D), title);
    J.Type(J.Find<QWidget>(QStringLiteral("edComment"), &D), description);
    if (clickAfter) {
      clickLists();
      addValue();
    }
    J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
    // A dialog still open after Save was refused, and it is cancelled so that the step can end.
    if (D.isVisible()) J.Click(J.Find<QWidget>(QStringLiteral("btnCancel"), &D));
  });
  return [=] {
    // Only live items are searched; the new title from newTitle is what finds the new row.
    const auto rows = FChecks.Rows(QStringLiteral("SELECT ID, Level, ParentID, Description FROM Items WHERE Title = ? AND "
                                                  "IsDeleted = 0"),
                                   {title});
    // The other writer moved the place meanwhile: the program said so, and nothing is stored.
    if (conflictTold()) {
      EXPECT_TRUE(rows.isEmpty()) << "\"" << title.toStdString() << "\" was stored though the program said it conflicted";
      return;
    }
    // ASSERT_EQ ends the check early, so the rows are never indexed when fewer than one row is
    // there.
    ASSERT_EQ(rows.size(), 1) << "the new " << (Level == TItemLevel::Proc ? "procedure" : "action") << " \""
                              << title.toStdString() << "\" is not stored under the title typed";
    EXPECT_EQ(rows[0][1].toInt(), int(Level));
    EXPECT_EQ(rows[0][2].toLongLong(), Parent);
    EXPECT_EQ(rows[0][3].toStdString(), description.toStdString()) << "the description typed was not stored";
    // The number was rounded to two decimals, so it is matched within 1e-9 rather than by exact
    // equality.
    if (value->has_value())
      EXPECT_EQ(FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM DataValues WHERE ItemID = ? AND ABS(Value - ?) < 1e-9"),
                            {rows[0][0].toLongLong(), **value}),
                1)
          << "the value added in the dialog is not stored with the item";
  };
}

TVerify TWanderer::newItemDialog(TChance &C, qint64 Parent) {
  const QString title = newTitle(C), description = QStringLiteral("item of step %1").arg(FStep);
  const int type = C.Below(9);
  J.OnDialog(QStringLiteral("dlgItem"), [=](QDialog &D) {
    const auto radios = D.findChildren<QRadioButton *>();
    // The item type is a radio button, chosen by type modulo the number of buttons.
    if (!radios.isEmpty()) J.Click(radios[type % radios.size()]);
    J.Type(J.Find<QWidget>(QStringLiteral("edTitle"), &D), title);
    J.Type(J.Find<QWidget>(QStringLiteral("edComment"), &D), description);
    J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
  });
  return [=] {
    const auto rows =
        FChecks.Rows(QStringLiteral("SELECT Level, ParentID, Description FROM Items WHERE Title = ? AND IsDeleted = 0"), {title});
    if (conflictTold()) {
      EXPECT_TRUE(rows.isEmpty()) << "\"" << title.toStdString() << "\" was stored though the program said it conflicted";
      return;
    }
    ASSERT_EQ(rows.size(), 1) << "the new item \"" << title.toStdString() << "\" is not stored";
    EXPECT_EQ(rows[0][0].toInt(), int(TItemLevel::Item));
    EXPECT_EQ(rows[0][1].toLongLong(), Parent);
    EXPECT_EQ(rows[0][2].toStdString(), description.toStdString());
  };
}

TVerify TWanderer::newFolderItemDialog(TChance &C) {
  const QString title = newTitle(C);
  // A folder item is made in the project dialog, and it is found by its title and the folder
  // level.
  J.OnDialog(QStringLiteral("dlgProject"), [=](QDialog &D) {
    J.Type(J.Find<QWidget>(QStringLiteral("edTitle"), &D), title);
    J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
  });
  return [=] {
    EXPECT_EQ(FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM Items WHERE Title = ? AND Level = ? AND IsDeleted = 0"),
                          {title, qint64(TItemLevel::Folder)}),
              1)
        << "the new folder \"" << title.toStdString() << "\" is not stored";
  };
}

TVerify TWanderer::newFromTemplateDialog(TChance &C) {
  const QString title = newTitle(C);
  // One of 50 numbers, taken modulo the cards shown; picked stays false when no card is shown, and
  // then the check does nothing.
  const int card = C.Below(50);
  auto picked = std::make_shared<bool>(false);
  J.OnDialog(QStringLiteral("dlgNewFromTemplate"), [=](QDialog &D) {
    QList<QWidget *> cards;
    for (QWidget *w : D.findChildren<QWidget *>())
      if (w->objectName().startsWith(QLatin1String("card"))) cards << w;
    if (cards.isEmpty()) return J.Click(J.Find<QWidget>(QStringLiteral("btnCancel"), &D));
    QWidget *c = cards[card % cards.size()];
    // Scrolled to until the laid-out card is shown, then clicked where it is
    // shown (a wide card scrolls its left edge out of sight).
    auto *area = J.Find<QScrollArea>(QStringLiteral("sbTemplates"), &D);
    J.WaitFor(
        [&] {
          if (area) area->ensureWidgetVisible(c, 0, 0);
          return !c->visibleRegion().isEmpty();
        },
        3000);
    // The click goes to the centre of the part of the card that is shown, not to the middle of the
    // whole card.
    J.Click(c, c->visibleRegion().boundingRect().center());
    J.Type(J.Find<QWidget>(QStringLiteral("edtTitle"), &D), title);
    J.Click(J.Find<QWidget>(QStringLiteral("btnCreate"), &D));
    *picked = true;
    if (D.isVisible()) J.Click(J.Find<QWidget>(QStringLiteral("btnCancel"), &D));
  });
  allow(IPrompter::Kind::Information, QString());
  return [=] {
    if (!*picked) return;
    // An item made from a template is looked for at the top level (ParentID 0).
    EXPECT_EQ(
        FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM Items WHERE Title = ? AND IsDeleted = 0 AND ParentID = 0"), {title}), 1)
        << "the experiment \"" << title.toStdString() << "\" made from a template is not stored";
  };
}

TVerify TWanderer::editItemDialog(TChance &C, qint64 Item) {
  QString title = newTitle(C);
  const QString description = QStringLiteral("edited at step %1").arg(FStep);
  // When avoid asks for it and the item holds files, the old title is typed again, so that no
  // rename happens.
  if (avoid("rename-with-files") && FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM Files WHERE ItemID = ?"), {Item}) > 0)
    title = FChecks.Text(QStringLiteral("SELECT Title FROM Items WHERE ID = ?"), {Item});
  // The item's level picks the dialog: plain items are edited in dlgItem, and every other level in
  // dlgAction.
  const int level = FChecks.Int(QStringLiteral("SELECT Level FROM Items WHERE ID = ?"), {Item});
  // The value check is made inside the dialog, so it is kept in a shared pointer that the final
  // check reads.
  auto valueCheck = std::make_shared<TVerify>();
  const bool clickAfter = C.Chance(0.5) && !avoid("typed-then-click");
  const int row = C.Below(9);
  if (level == int(TItemLevel::Item)) {
    J.OnDialog(QStringLiteral("dlgItem"), [=](QDialog &D) {
      J.Type(J.Find<QWidget>(QStringLiteral("edTitle"), &D), title);
      J.Type(J.Find<QWidget>(QStringLiteral("edComment"), &D), description);
      if (clickAfter) {
        const auto radios = D.findChildren<QRadioButton *>();
        if (!radios.isEmpty()) J.Click(radios[row % radios.size()]);
      }
      J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
      // Another writer's save came first: the dialog stays open with what was typed.
      if (D.isVisible()) J.Click(J.Find<QWidget>(QStringLiteral("btnCancel"), &D));
    });
  } else {
    // In about a third of the action edits a value of the item is also edited or deleted.
    const bool values = C.Chance(0.35);
    J.OnDialog(QStringLiteral("dlgAction"), [=, this, &C](QDialog &D) {
      J.Type(J.Find<QWidget>(QStringLiteral("edTitle"), &D), title);
      J.Type(J.Find<QWidget>(QStringLiteral("edComment"), &D), description);
      if (clickAfter)
        if (auto *types = J.Find<QListWidget>(QStringLiteral("lbItemType"), &D); types && types->count() > 0)
          J.ClickRow(*types, types->model()->index(row % types->count(), 0));
      if (values) *valueCheck = valueInActionDialog(C, Item, D);
      J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
      if (D.isVisible()) J.Click(J.Find<QWidget>(QStringLiteral("btnCancel"), &D));
    });
  }
  allow(IPrompter::Kind::Error, QString());  // a stored folder that cannot follow the new title
  return [=, this] {
    // An error means the save failed, so nothing typed is expected in the store.
    if (prompted(IPrompter::Kind::Error)) return;
    const auto row = FChecks.Rows(QStringLiteral("SELECT Title, Description FROM Items WHERE ID = ?"), {Item});
    ASSERT_EQ(row.size(), 1);
    // The other writer changed the item meanwhile: the program said so, and the edit is not stored.
    if (conflictTold()) {
      // The description is compared rather than the title, because the title may have been typed
      // unchanged to avoid a rename.
      EXPECT_NE(row[0][1].toStdString(), description.toStdString())
          << "item " << Item << " was saved though the program said it conflicted";
      return;
    }
    EXPECT_EQ(row[0][0].toStdString(), title.toStdString()) << "item " << Item << " was saved with another title than typed";
    EXPECT_EQ(row[0][1].toStdString(), description.toStdString())
        << "item " << Item << " was saved with another description than typed";
    // A warning in the step can mean the value was refused, so its own check is then skipped.
    if (*valueCheck && !prompted(IPrompter::Kind::Warning)) (*valueCheck)();
  };
}

TVerify TWanderer::addFileDialog(TChance &C, qint64 Item) {
  // Each step's source files are kept in a folder of their own, named by the step.
  const QString folder = J.Path(QStringLiteral("sources/step %1").arg(FStep));
  // Three steps in ten add two to five files at once, and the rest add one.
  const int count = C.Chance(0.3) ? 2 + C.Below(4) : 1;
  std::vector<TSource> sources;
  QSet<QString> names;
  for (int i = 0; i < count; ++i) {
    TSource s = source(C, folder);
    // Sources with a file name already taken are dropped, so fewer files than count may be added.
    // The first source is always kept.
    if (names.contains(QFileInfo(s.Path).fileName())) continue;
    names.insert(QFileInfo(s.Path).fileName());
    sources.push_back(s);
  }
  const QString name = C.Chance(0.5) ? newTitle(C) : sources.front().Name;
  // Typing the path is tried only when a single file is added.
  const bool typed = C.Chance(0.5);
  // Every file row with a higher id was added during this step.
  const qint64 lastFile = FChecks.Int(QStringLiteral("SELECT COALESCE(MAX(Id), 0) FROM Files"));
  log(QStringLiteral("adds %1").arg([&] {
    QStringList n;
    for (const auto &s : sources) n << QFileInfo(s.Path).fileName();
    return n.join(QStringLiteral(", "));
  }()));
  J.OnDialog(QStringLiteral("dlgFile"), [=](QDialog &D) {
    auto *filter = J.Find<QComboBox>(QStringLiteral("FilterCombo"), &D);
    // "All files": the type follows the extension.
    if (filter) J.Key(filter, Qt::Key_End);
    if (sources.size() == 1 && typed) {
      J.Type(J.Find<QComboBox>(QStringLiteral("FileOpenComboBox"), &D), sources.front().Path);
      J.Type(J.Find<QWidget>(QStringLiteral("edName"), &D), name);
      J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
      // A file the notebook has no type for keeps the dialog open, said why.
      if (D.isVisible()) J.Click(J.Find<QWidget>(QStringLiteral("btnCancel"), &D));
      return;
    }
    // Files chosen in the browser (several with Ctrl held), then named.
    auto *browser = J.Find<QTreeView>(QStringLiteral("Browser"), &D);
    auto *fs = browser ? qobject_cast<QFileSystemModel *>(browser->model()) : nullptr;
    if (!fs) return J.Click(J.Find<QWidget>(QStringLiteral("btnCancel"), &D));
    const QModelIndex dir = fs->index(folder);
    browser->expand(dir);
    // The folder is read in the background; its rows settle once read and sorted.
    J.WaitFor([&] { return fs->rowCount(dir) >= int(sources.size()) && !fs->canFetchMore(dir); });
    J.WaitFor([] { return false; }, 200);
    QSet<QString> wanted;
    for (const TSource &s : sources) wanted.insert(QFileInfo(s.Path).absoluteFilePath());
    const auto selected = [&] {
      QSet<QString> paths;
      for (const QModelIndex &i : browser->selectionModel()->selectedRows())
        paths.insert(QFileInfo(fs->filePath(i)).absoluteFilePath());
      return paths;
    };
    // The files are chosen again up to three times, because a click can land before the rows have
    // settled. The first click is plain, and each later one holds Ctrl.
    for (int attempt = 0; attempt < 3 && selected() != wanted; ++attempt) {
      bool first = true;
      for (const TSource &s : sources) {
        const QModelIndex i = fs->index(s.Path);
        J.RevealRow(*browser, i);
        J.ClickRow(*browser, i, first ? Qt::NoModifier : Qt::ControlModifier);
        first = false;
      }
    }
    EXPECT_EQ(selected(), wanted) << "the files could not be chosen in the browser";
    // A single file takes the typed name; several files take their own names, confirmed in the
    // dialog for several files when it comes.
    if (sources.size() == 1)
      J.Type(J.Find<QWidget>(QStringLiteral("edName"), &D), name);
    else
      J.OnDialogIfShown(QStringLiteral("dlgFileMulti"), [this](QDialog &M) {
        J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &M));
        if (M.isVisible()) J.Click(J.Find<QWidget>(QStringLiteral("btnBack"), &M));
      });
    J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
    if (D.isVisible()) J.Click(J.Find<QWidget>(QStringLiteral("btnCancel"), &D));
  });
  // Uploads say how they went; a file of no known type is named.
  allow(IPrompter::Kind::Information, QString());
  // Each ".xyz" source is a file of no known type, and a warning or an error naming it is allowed.
  int unknown = 0;
  for (const TSource &s : sources)
    if (s.Path.endsWith(QLatin1String(".xyz"))) {
      ++unknown;
      allow(IPrompter::Kind::Warning, QFileInfo(s.Path).fileName());
      allow(IPrompter::Kind::Error, QFileInfo(s.Path).fileName());
    }
  // Files stored since, but those another writer added meanwhile (their audit row names them).
  const qint64 adder = user().Id;
  // Counts the file rows added since lastFile, leaving out any row with an audit row in another
  // user's name.
  const auto addedHere = [this, lastFile, adder] {
    return FChecks.Int(
        QStringLiteral("SELECT COUNT(*) FROM Files f WHERE f.Id > ? AND NOT EXISTS (SELECT 1 FROM AuditLog a WHERE "
                       "a.EntityType = ? AND a.EntityId = f.Id AND a.UserId <> ?)"),
        {lastFile, qint64(aetFile), adder});
  };
  return [=] {
    // With files of no known type, either nothing is stored or every other file is. Example: three
    // sources with one ".xyz" give 0 or 2 stored.
    if (unknown > 0) {
      // None of them is stored, and every other file is when the dialog went on.
      for (const TSource &s : sources)
        if (s.Path.endsWith(QLatin1String(".xyz")))
          EXPECT_EQ(FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM Files WHERE Id > ? AND Title = ?"), {lastFile, s.Name}), 0)
              << QFileInfo(s.Path).fileName().toStdString() << " was stored without a file type";
      const bool said = prompted(IPrompter::Kind::Warning) || prompted(IPrompter::Kind::Error);
      EXPECT_TRUE(said) << "nothing said of a file of no known type";
      const qint64 stored = addedHere();
      EXPECT_TRUE(stored == 0 || stored == qint64(sources.size()) - unknown)
          << stored << " of " << sources.size() << " files stored";
      return;
    }
    // Files are added one by one: those after the conflict are not stored.
    if (conflictTold()) {
      EXPECT_LT(addedHere(), qint64(sources.size())) << "every file was stored though the program said it conflicted";
      return;
    }
    for (size_t i = 0; i < sources.size(); ++i) {
      const TSource &s = sources[i];
      const QString title = sources.size() == 1 ? name : s.Name;
      // Each file is waited for up to 60 seconds, until it is stored under the step's item with
      // its title and the source's MD5, compared in lower case.
      EXPECT_TRUE(J.WaitFor(
          [&] {
            return FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM Files WHERE Id > ? AND ItemID = ? AND Title = ? AND "
                                              "LOWER(Hash) = ?"),
                               {lastFile, Item, title, QString::fromLatin1(s.Md5)}) == 1;
          },
          60000))
          << "the file \"" << title.toStdString() << "\" added to item " << Item << " is not stored with its hash "
          << s.Md5.toStdString() << "; new file rows: " << [&] {
               QStringList rows;
               for (const auto &r :
                    FChecks.Rows(QStringLiteral("SELECT Id, ItemID, Title, Hash FROM Files WHERE Id > ?"), {lastFile}))
                 rows << r.join(QLatin1Char('|'));
               return rows.join(QStringLiteral("; ")).toStdString();
             }();
    }
    // No file row beyond the sources may come from this step.
    EXPECT_EQ(addedHere(), qint64(sources.size())) << "not as many file rows as files added";
  };
}

TVerify TWanderer::addNoteDialog(TChance &C, qint64 Item) {
  const QString title = newTitle(C), text = QStringLiteral("Observed at step %1: %2").arg(FStep).arg(wordFor(C));
  // Bold is switched on before the text is typed, so the text is stored with its markup around it.
  const bool bold = C.Chance(0.4);
  J.OnDialog(QStringLiteral("dlgNote"), [=](QDialog &D) {
    J.Type(J.Find<QWidget>(QStringLiteral("edtTitle"), &D), title);
    auto *content = J.Find<QTextEdit>(QStringLiteral("reContent"), &D);
    if (bold) J.Click(J.Find<QWidget>(QStringLiteral("btnBold"), &D));
    J.Click(content);
    J.TypeMore(content, text);
    J.Click(J.Find<QWidget>(QStringLiteral("btnOK"), &D));
  });
  return [=] {
    const auto rows =
        FChecks.Rows(QStringLiteral("SELECT FormData FROM LabEntries WHERE ItemID = ? AND Title = ?"), {Item, title});
    if (conflictTold()) {
      EXPECT_TRUE(rows.isEmpty()) << "the note \"" << title.toStdString()
                                  << "\" was stored though the program said it conflicted";
      return;
    }
    ASSERT_EQ(rows.size(), 1) << "the note \"" << title.toStdString() << "\" is not stored";
    // Only the fixed start of the text is looked for in FormData, so the markup around it does not
    // matter.
    EXPECT_TRUE(rows[0][0].contains(QStringLiteral("Observed at step"))) << rows[0][0].left(200).toStdString();
  };
}

TVerify TWanderer::editNoteDialog(TChance &C, qint64 Entry) {
  const QString title = newTitle(C);
  // Only the note's title is changed, and the check reads it back by the entry's id.
  J.OnDialog(QStringLiteral("dlgNote"), [=](QDialog &D) {
    J.Type(J.Find<QWidget>(QStringLiteral("edtTitle"), &D), title);
    J.Click(J.Find<QWidget>(QStringLiteral("btnOK"), &D));
  });
  // Another writer's save came first: the dialog comes again with what was typed.
  J.OnDialogIfShown(QStringLiteral("dlgNote"), [=](QDialog &D) { D.reject(); });
  return [=] {
    const QString stored = FChecks.Text(QStringLiteral("SELECT Title FROM LabEntries WHERE ID = ?"), {Entry});
    // Its item moved, was renamed or deleted meanwhile: the program said so, and the edit is not stored.
    if (conflictTold()) {
      EXPECT_NE(stored.toStdString(), title.toStdString())
          << "the note " << Entry << " was saved though the program said it conflicted";
      return;
    }
    EXPECT_EQ(stored.toStdString(), title.toStdString()) << "the note " << Entry << " was not saved as typed";
  };
}

TVerify TWanderer::addProtocolDialogs(TChance &C, qint64 Item) {
  const QString title = newTitle(C);
  // One number picks both the category and the template, each modulo the length of its own list.
  const int pick = C.Below(100);
  J.OnDialog(QStringLiteral("dlgTemplateSelect"), [=](QDialog &D) {
    auto *categories = J.Find<QListWidget>(QStringLiteral("lbCategories"), &D);
    auto *templates = J.Find<QListWidget>(QStringLiteral("lbTemplates"), &D);
    if (categories && categories->count() > 0) J.ClickRow(*categories, categories->model()->index(pick % categories->count(), 0));
    if (templates && templates->count() > 0) J.ClickRow(*templates, templates->model()->index(pick % templates->count(), 0));
    J.ClickButton(&D, QStringLiteral("OK"));
  });
  // The editor's saved flag is not needed here: one stored row is expected unless the program said
  // there was a conflict.
  answerProtocolEditor(C, title);
  allow(IPrompter::Kind::Information, QString());
  return [=] {
    EXPECT_EQ(FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM LabEntries WHERE ItemID = ? AND Title = ?"), {Item, title}),
              conflictTold() ? 0 : 1)
        << "the protocol \"" << title.toStdString()
        << (conflictTold() ? "\" was stored though the program said it conflicted" : "\" is not stored");
  };
}

// The protocol editor: a title typed once its page is up, now and then
// another status (a rejection's reason given or not), then Save (Cancel when
// Save left it open); only Close where it is read-only.
std::shared_ptr<bool> TWanderer::answerProtocolEditor(TChance &C, const QString &Title) {
  // The status is moved down one to three places in about a third of the saves, and otherwise left
  // as it is.
  const int downs = C.Chance(0.35) ? 1 + C.Below(3) : 0;
  const bool giveReason = C.Chance(0.7);
  auto saved = std::make_shared<bool>(false);
  // The editor may come up during a later step's events, so every value is captured by copy and
  // the saved flag is shared.
  J.OnDialog(QStringLiteral("edProtocols"), [this, Title, downs, giveReason, saved](QDialog &D) {
    QWebEngineView *view = nullptr;
    J.WaitFor([&] { return (view = J.WebView(&D)) != nullptr; });
    auto *save = J.Find<QWidget>(QStringLiteral("btnSave"), &D);
    // A hidden or absent Save button means the protocol opens read-only, and saved stays false.
    if (!save || !save->isVisible()) {
      log(QStringLiteral("the protocol editor is read-only"));
      J.Click(J.Find<QWidget>(QStringLiteral("btnCancel"), &D));
      return;
    }
    J.Type(J.Find<QWidget>(QStringLiteral("edtTitle"), &D), Title);
    auto *status = J.Find<QComboBox>(QStringLiteral("cmbValidationStatus"), &D);
    if (downs > 0 && status && status->isEnabled() && status->count() > 1) {
      for (int i = 0; i < downs; ++i) J.Key(status, Qt::Key_Down);
      log(QStringLiteral("sets the status %1 (of %2)").arg(status->currentText(), QString::number(status->count())));
    }
    // The reason dialog is prepared only when Rejected was chosen; index 0 is never counted as a
    // change of status.
    if (status && status->currentIndex() > 0 && status->currentText() == QLatin1String("Rejected")) answerReason(giveReason);
    J.Click(save);
    *saved = true;
    // A save pressed while the form still loads goes on once it is ready.
    J.WaitFor([&] { return !D.isVisible() || save->isEnabled(); }, 15000);
    if (D.isVisible()) J.Click(J.Find<QWidget>(QStringLiteral("btnCancel"), &D));
  });
  // Callers read the flag after the step, to learn whether Save was pressed at all.
  return saved;
}

// The reason asked for a rejection, when it is asked: typed and confirmed, or cancelled.
void TWanderer::answerReason(bool Give) {
  // The handler is registered before the click that may ask for a reason; when nothing asks, no
  // answer is given.
  J.OnDialogIfShown(QStringLiteral("QInputDialog"), [this, Give](QDialog &R) {
    // The reason is typed even when the answer is Cancel, so a cancel with text in the field is
    // also met.
    if (auto *edit = R.findChild<QLineEdit *>()) J.Type(edit, QStringLiteral("rejected at step %1").arg(FStep));
    log(Give ? QStringLiteral("gives a reason for the rejection") : QStringLiteral("cancels the reason for the rejection"));
    J.ClickButton(&R, Give ? QStringLiteral("OK") : QStringLiteral("Cancel"));
  });
}

// A protocol's status is what its history last recorded for it.
TVerify TWanderer::statusFollowsHistory() {
  // Only history rows newer than this id are checked, so that rows written before the step are
  // left alone.
  const qint64 before = FChecks.Int(QStringLiteral("SELECT COALESCE(MAX(Id), 0) FROM ProtocolStatusHistory"));
  return [this, before] {
    // For each protocol whose latest history row is newer than before, that row's NewStatus must
    // equal the protocol's ValidationStatus. Example: with before 40 and rows 41 and 42 for
    // protocol 7, row 42 is compared.
    for (const auto &r :
         FChecks.Rows(QStringLiteral("SELECT h.ProtocolId, h.NewStatus, e.ValidationStatus FROM ProtocolStatusHistory h "
                                     "JOIN LabEntries e ON e.ID = h.ProtocolId WHERE h.Id = (SELECT MAX(Id) FROM "
                                     "ProtocolStatusHistory WHERE ProtocolId = h.ProtocolId) AND h.Id > ?"),
                      {before}))
      EXPECT_EQ(r[2], r[1]) << "protocol " << r[0].toStdString() << " has the status " << r[2].toStdString()
                            << " though its history last recorded " << r[1].toStdString();
  };
}

void TWanderer::reviewQueue(TChance &C) {
  auto *entry = J.Main().findChild<QAction *>(QStringLiteral("actProtocolReview"));
  // The last: the protocol looked at in its editor (read-only where the user may not change it), then decided on.
  const int what = C.Below(5);  // approve, reject, edit, look, view then decide
  log(QStringLiteral("Protocol Review Queue: %1")
          .arg(what == 0   ? "approve"
               : what == 1 ? "reject"
               : what == 2 ? "edit"
               : what == 3 ? "look"
                           : "view, then decide"));
  // A role without the review queue ends the step here, before any answer or check is queued.
  if (!entry || !entry->isVisible() || !entry->isEnabled()) {
    log(QStringLiteral("the review queue is not offered"));
    return;
  }
  const bool yes = C.Chance(0.85), giveReason = C.Chance(0.8), approve = C.Chance(0.6);
  const int pick = C.Below(1000);
  const QString title = newTitle(C);
  allow(IPrompter::Kind::Question, QStringLiteral("Approve this protocol?"), yes ? IPrompter::Yes : IPrompter::No);
  allow(IPrompter::Kind::Information, QString());
  allow(IPrompter::Kind::Warning, QString());
  // The check is made before the dialog opens, so it counts only the history rows this step
  // writes.
  TVerify verify = statusFollowsHistory();
  J.OnDialog(QStringLiteral("dlgProtocolReview"), [=, &C](QDialog &D) {
    auto *list = J.Find<QTreeWidget>(QStringLiteral("ListView"), &D);
    if (list && list->topLevelItemCount() > 0) {
      // The same pick is taken modulo the list length, so the row can be found again after the
      // list is read anew.
      QTreeWidgetItem *row = list->topLevelItem(pick % list->topLevelItemCount());
      J.Click(list->viewport(), list->visualItemRect(row).center());
      log(QStringLiteral("chose %1 of %2").arg(row->text(0), row->text(1)));
      auto *button = J.Find<QWidget>(what == 0   ? QStringLiteral("btnApprove")
                                     : what == 1 ? QStringLiteral("btnReject")
                                                 : QStringLiteral("btnView"),
                                     &D);
      // Look (what 3) only selects a row. The others press their button when it is enabled, after
      // queuing the reason or the editor it opens.
      if ((what < 3 || what == 4) && button && button->isEnabled()) {
        if (what == 1) answerReason(giveReason);
        if (what == 2 || what == 4) answerProtocolEditor(C, title);
        J.Click(button);
      }
      if (what == 4 && list->topLevelItemCount() > 0) {
        // The list is read again after the editor: the same protocol is chosen again.
        QTreeWidgetItem *again = list->topLevelItem(pick % list->topLevelItemCount());
        J.Click(list->viewport(), list->visualItemRect(again).center());
        // The decision after the view is approve in six cases of ten and reject otherwise, with a
        // reason given or cancelled.
        auto *decide = J.Find<QWidget>(approve ? QStringLiteral("btnApprove") : QStringLiteral("btnReject"), &D);
        log(QStringLiteral("%1 %2 of %3 (%4)")
                .arg(approve ? "approves" : "rejects", again->text(0), again->text(1),
                     decide->isEnabled() ? "offered" : "not offered"));
        if (decide->isEnabled()) {
          if (!approve) answerReason(giveReason);
          J.Click(decide);
        }
      }
    }
    // The queue is closed in every case; the check then compares each status with its history.
    J.Click(J.Find<QWidget>(QStringLiteral("btnClose"), &D));
  });
  J.ChooseMenu({QStringLiteral("Tools"), QStringLiteral("Protocol Review Queue...")});
  settle();
  checkStep(std::move(verify));
}

TVerify TWanderer::editProtocolDialog(TChance &C, qint64 Entry) {
  const QString title = newTitle(C);
  const auto saved = answerProtocolEditor(C, title);
  allow(IPrompter::Kind::Information, QString());
  allow(IPrompter::Kind::Warning, QString());
  const TVerify status = statusFollowsHistory();
  // The status check runs first, whether or not the title was saved.
  return [=] {
    status();
    // An approved protocol opens read-only.
    if (!*saved || prompted(IPrompter::Kind::Warning)) return;
    EXPECT_EQ(FChecks.Text(QStringLiteral("SELECT Title FROM LabEntries WHERE ID = ?"), {Entry}).toStdString(),
              title.toStdString())
        << "protocol " << Entry << " was not saved as typed";
  };
}

// Fills a value dialog and reports the result through Stored and Description; the verify it
// returns is always empty. When no value type is listed, the dialog is cancelled and both outputs
// are left as they were.
TVerify TWanderer::valueDialog(TChance &C, qint64 Item, QDialog &D, std::optional<double> &Stored, QString &Description) {
  (void)Item;
  auto *categories = J.Find<QListWidget>(QStringLiteral("lbCategory"), &D);
  if (categories && categories->count() > 0 && C.Chance(0.5))
    J.ClickRow(*categories, categories->model()->index(C.Below(categories->count()), 0));
  auto *types = J.Find<QListWidget>(QStringLiteral("lbValueType"), &D);
  if (!types || types->count() == 0) {
    log(QStringLiteral("the category has no value types"));
    J.Click(J.Find<QWidget>(QStringLiteral("btnCancel"), &D));
    return {};
  }
  J.ClickRow(*types, types->model()->index(C.Below(types->count()), 0));
  // A number as the user's locale writes it, now and then as a program does.
  const double number = std::round(C.Real(-1000, 1000) * 100) / 100;
  // In about one step in five the number is typed with a dot, whatever the locale, unless avoid
  // turns this off.
  const bool programForm = C.Chance(0.2) && !avoid("program-number");
  const QString text = programForm ? QString::number(number, 'f', 2) : QLocale().toString(number, 'f', 2);
  // A description unique to this step and this draw is what the checks use to find the stored
  // value.
  Description = QStringLiteral("v%1.%2").arg(FStep).arg(C.Below(1000));
  J.Type(J.Find<QWidget>(QStringLiteral("edValue"), &D), text);
  J.Type(J.Find<QWidget>(QStringLiteral("edDescription"), &D), Description);
  allow(IPrompter::Kind::Warning, QString());
  allow(IPrompter::Kind::Error, QString());
  J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
  // A dialog still open after Save means the value was refused, so nothing counts as stored.
  if (D.isVisible()) {
    // Refused: said, and nothing stored.
    J.Click(J.Find<QWidget>(QStringLiteral("btnCancel"), &D));
    Stored.reset();
  } else {
    Stored = number;
  }
  log(QStringLiteral("typed %1 (%2)").arg(text, Stored ? "saved" : "refused"));
  return {};
}

TVerify TWanderer::valueInActionDialog(TChance &C, qint64 Item, QDialog &D) {
  auto *values = J.Find<QListWidget>(QStringLiteral("lbValues"), &D);
  // Without a visible list of values, or with an empty one, nothing is edited and no check is
  // returned.
  if (!values->isVisible() || values->count() == 0) return {};
  const bool edit = C.Chance(0.5), yes = C.Chance(0.8);
  const int row = C.Below(values->count());
  J.ClickRow(*values, values->model()->index(row, 0));
  const QString shown = values->currentItem() ? values->currentItem()->text() : QString();
  // The count of the item's values before the step is what both checks are measured against.
  const qint64 before = FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM DataValues WHERE ItemID = ?"), {Item});
  if (edit) {
    log(QStringLiteral("edits the value %1").arg(shown));
    auto stored = std::make_shared<std::optional<double>>();
    auto description = std::make_shared<QString>();
    J.OnDialog(QStringLiteral("dlgValue"), [=, this, &C](QDialog &V) { valueDialog(C, Item, V, *stored, *description); });
    J.Click(J.Find<QWidget>(QStringLiteral("btnEditValue"), &D));
    return [=, this] {
      // An edit must keep the count and store the number typed under the new description.
      EXPECT_EQ(FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM DataValues WHERE ItemID = ?"), {Item}), before)
          << "an edit of a value of item " << Item << " added or removed values";
      if (!stored->has_value()) return;
      const auto rows =
          FChecks.Rows(QStringLiteral("SELECT Value FROM DataValues WHERE ItemID = ? AND Description = ?"), {Item, *description});
      ASSERT_EQ(rows.size(), 1) << "the edited value \"" << description->toStdString() << "\" is not stored once";
      EXPECT_NEAR(rows[0][0].toDouble(), **stored, 1e-9) << "the value typed is stored as another number";
    };
  }
  log(QStringLiteral("deletes the value %1 (%2)").arg(shown, yes ? "yes" : "no"));
  allow(IPrompter::Kind::Question, QStringLiteral("Delete this value?"), yes ? IPrompter::Yes : IPrompter::No);
  J.Click(J.Find<QWidget>(QStringLiteral("btnDeleteValue"), &D));
  return [=, this] {
    // A Yes removes exactly one value, and a No removes none.
    EXPECT_EQ(FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM DataValues WHERE ItemID = ?"), {Item}), before - (yes ? 1 : 0))
        << (yes ? "the value deleted in the dialog is still stored" : "a value is gone though the user said No");
  };
}

TVerify TWanderer::addValueDialog(TChance &C, qint64 Item) {
  auto stored = std::make_shared<std::optional<double>>();
  auto description = std::make_shared<QString>();
  J.OnDialog(QStringLiteral("dlgValue"), [=, &C](QDialog &D) { valueDialog(C, Item, D, *stored, *description); });
  return [=] {
    // An empty description means the dialog offered no value types and was cancelled before
    // anything was typed.
    if (description->isEmpty()) return;  // nothing was typed: the dialog was cancelled
    const auto rows =
        FChecks.Rows(QStringLiteral("SELECT Value FROM DataValues WHERE ItemID = ? AND Description = ?"), {Item, *description});
    if (!stored->has_value() || conflictTold()) {
      EXPECT_TRUE(rows.isEmpty()) << "a refused value was stored";
      return;
    }
    ASSERT_EQ(rows.size(), 1) << "the value \"" << description->toStdString() << "\" is not stored once";
    EXPECT_NEAR(rows[0][0].toDouble(), **stored, 1e-9) << "the value typed is stored as another number";
  };
}

TVerify TWanderer::signDialog(TChance &C, qint64 Item) {
  // A wrong password is typed in about 15 steps of 100, and its refusal is the only error allowed.
  const bool rightPassword = C.Chance(0.85);
  const QString password = rightPassword ? user().Password : QStringLiteral("not the password");
  J.OnDialog(QStringLiteral("dlgSign"), [=](QDialog &D) {
    J.Type(J.Find<QWidget>(QStringLiteral("edPassword"), &D), password);
    J.Click(J.Find<QWidget>(QStringLiteral("btnSign"), &D));
    if (D.isVisible()) J.Click(J.Find<QWidget>(QStringLiteral("btnCancel"), &D));
  });
  if (rightPassword)
    allow(IPrompter::Kind::Information, QStringLiteral("Item signed successfully."));
  else
    allow(IPrompter::Kind::Error, QStringLiteral("Signing failed. Please check your password."));
  return [=] {
    // The signature count is exactly 1 after a right password and 0 after a wrong one.
    EXPECT_EQ(FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM Signatures WHERE ItemId = ?"), {Item}), rightPassword ? 1 : 0)
        << "item " << Item << (rightPassword ? " not signed" : " signed with a wrong password");
  };
}

TVerify TWanderer::tagsDialog(TChance &C, qint64 Item) {
  const bool add = C.Chance(0.5);
  const QString name = QStringLiteral("tag %1").arg(FStep);
  const int row = C.Below(1000);
  auto toggled = std::make_shared<std::pair<qint64, bool>>(0, false);
  J.OnDialog(QStringLiteral("dlgTagManager"), [=](QDialog &D) {
    auto *list = J.Find<QTreeWidget>(QStringLiteral("lvTags"), &D);
    // Who may only read the item sees its tags without a box to tick.
    const bool tickable = list && list->topLevelItemCount() > 0 && (list->topLevelItem(0)->flags() & Qt::ItemIsUserCheckable) &&
                          list->topLevelItem(0)->data(0, Qt::CheckStateRole).isValid();
    // A new tag is added when the step chose to add or when nothing can be ticked, as long as the
    // Add button is enabled.
    if ((add || !tickable) && J.Find<QWidget>(QStringLiteral("btnAddTag"), &D)->isEnabled()) {
      J.OnDialog(QStringLiteral("dlgTagInput"), [=](QDialog &T) {
        J.Type(J.Find<QWidget>(QStringLiteral("edtName"), &T), name);
        J.Click(J.Find<QWidget>(QStringLiteral("btnOK"), &T));
      });
      J.Click(J.Find<QWidget>(QStringLiteral("btnAddTag"), &D));
    } else if (tickable) {
      QTreeWidgetItem *tag = list->topLevelItem(row % list->topLevelItemCount());
      const bool was = tag->checkState(0) == Qt::Checked;
      // The tag is selected by a click and toggled with Space, and the new state is kept for the
      // check.
      J.Click(list->viewport(), list->visualItemRect(tag).center());
      J.Key(list, Qt::Key_Space);
      *toggled = {tag->data(0, Qt::UserRole).toLongLong(), !was};
    }
    J.Click(J.Find<QWidget>(QStringLiteral("btnClose"), &D));
  });
  return [=] {
    if (toggled->first > 0)
      EXPECT_EQ(
          FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM ItemTags WHERE ItemId = ? AND TagId = ?"), {Item, toggled->first}),
          toggled->second != conflictTold() ? 1 : 0)
          << "tag " << toggled->first << " not " << (toggled->second ? "assigned to" : "taken from") << " item " << Item;
  };
}

TVerify TWanderer::commentsDialog(TChance &C, qint64 Item) {
  const QString text = QStringLiteral("Comment of step %1: %2").arg(FStep).arg(wordFor(C));
  // Now and then one shown is edited or deleted instead.
  const int what = C.Chance(0.5) ? 0 : 1 + C.Below(2);  // post, edit, delete
  const bool yes = C.Chance(0.8);
  auto posted = std::make_shared<bool>(false);
  auto chosen = std::make_shared<qint64>(0);
  auto countBefore = std::make_shared<qint64>(0);
  J.OnDialog(QStringLiteral("dlgComments"), [=, this, &C](QDialog &D) {
    auto *memo = J.Find<QWidget>(QStringLiteral("memoComment"), &D);
    auto *add = J.Find<QWidget>(QStringLiteral("btnAdd"), &D);
    auto *list = J.Find<QTreeWidget>(QStringLiteral("lvComments"), &D);
    if (what > 0 && clickSomeRow(C, *list)) {
      // The row's comment, as stored: the list shows the rows in order.
      const auto rows = FChecks.Rows(QStringLiteral("SELECT Id, Text FROM Comments WHERE ItemId = ? ORDER BY Id"), {Item});
      for (const auto &r : rows)
        if (r[1] == list->currentItem()->text(2)) *chosen = r[0].toLongLong();
      *countBefore = qint64(rows.size());
      log(QStringLiteral("%1 the comment %2 \"%3\"")
              .arg(what == 1 ? "edits" : "deletes")
              .arg(*chosen)
              .arg(list->currentItem()->text(2)));
      // The edit's input dialog is prepared before Edit is pressed, and it answers only when the
      // dialog comes.
      if (what == 1)
        J.OnDialogIfShown(QStringLiteral("QInputDialog"), [=, this](QDialog &I) {
          if (auto *edit = I.findChild<QLineEdit *>()) J.Type(edit, text);
          J.ClickButton(&I, QStringLiteral("OK"));
        });
      auto *button = J.Find<QWidget>(what == 1 ? QStringLiteral("btnEdit") : QStringLiteral("btnDelete"), &D);
      // A button that is not offered leaves chosen at 0, so the check then looks at nothing.
      if (button->isEnabled() && button->isVisible())
        J.Click(button);
      else
        *chosen = 0;
    } else if (memo->isEnabled() && memo->isVisible() && add->isEnabled() && add->isVisible()) {
      // Who may only read the item reads its comments.
      J.Click(memo);
      J.TypeMore(memo, text);
      J.Click(add);
      *posted = true;
    }
    J.Click(J.Find<QWidget>(QStringLiteral("btnClose"), &D));
  });
  allow(IPrompter::Kind::Question, QStringLiteral("Delete this comment?"), yes ? IPrompter::Yes : IPrompter::No);
  // Another's comment is refused, and said so.
  allow(IPrompter::Kind::Warning, QStringLiteral("You can only"));
  return [=, this] {
    if (*chosen > 0) {
      // Refusing the edit is right only when the comment belongs to someone other than the user.
      if (prompted(IPrompter::Kind::Warning, QStringLiteral("You can only edit your own comments."))) {
        EXPECT_NE(FChecks.Int(QStringLiteral("SELECT UserId FROM Comments WHERE Id = ?"), {*chosen}), user().Id)
            << "the author was refused the edit of his own comment " << *chosen;
        return;
      }
      if (prompted(IPrompter::Kind::Warning)) return;
      if (what == 1)
        EXPECT_EQ(FChecks.Text(QStringLiteral("SELECT Text FROM Comments WHERE Id = ?"), {*chosen}).toStdString(),
                  text.toStdString())
            << "comment " << *chosen << " was not saved as typed";
      else if (prompted(IPrompter::Kind::Question))
        EXPECT_EQ(FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM Comments WHERE Id = ?"), {*chosen}), yes ? 0 : 1)
            << "comment " << *chosen << (yes ? " was confirmed deleted but is still stored" : " is gone though the user said No");
      return;
    }
    // An edit or a deletion that did not take place has nothing to check.
    if (what > 0) return;
    EXPECT_EQ(FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM Comments WHERE ItemId = ? AND Text = ?"), {Item, text}),
              *posted ? 1 : 0)
        << (*posted ? "the comment is not stored" : "a comment was stored though the dialog offered none");
  };
}

// Expands the whole tree and tries up to six distinct random rows until OK is enabled. It returns
// false when none of them enables OK.
bool TWanderer::pickInTree(TChance &C, QTreeWidget &Tree, QAbstractButton &Ok) {
  Tree.expandAll();
  QList<QTreeWidgetItem *> rows;
  for (QTreeWidgetItemIterator it(&Tree); *it; ++it) rows << *it;
  for (int tries = 0; tries < 6 && !rows.isEmpty(); ++tries) {
    QTreeWidgetItem *row = rows.takeAt(C.Below(int(rows.size())));
    Tree.scrollToItem(row);
    J.Click(Tree.viewport(), Tree.visualItemRect(row).center());
    if (Ok.isEnabled()) return true;
  }
  return false;
}

TVerify TWanderer::linksDialog(TChance &C, qint64 Item) {
  const QString label = QStringLiteral("link %1").arg(FStep);
  auto added = std::make_shared<bool>(false);
  const bool removing = C.Chance(0.35), yes = C.Chance(0.8);
  auto removed = std::make_shared<qint64>(0);
  J.OnDialog(QStringLiteral("dlgLinkManager"), [=, this, &C](QDialog &D) {
    J.OnDialogIfShown(QStringLiteral("dlgItemPicker"), [=, &C](QDialog &P) {
      J.Type(J.Find<QWidget>(QStringLiteral("edLabel"), &P), label);
      auto *ok = J.Find<QAbstractButton>(QStringLiteral("btnOK"), &P);
      auto *tree = J.Find<QTreeWidget>(QStringLiteral("Tree"), &P);
      if (pickInTree(C, *tree, *ok)) {
        // Two items are linked once, in either direction: a second link between them is not added.
        const QString target = tree->currentItem() ? tree->currentItem()->text(0) : QString();
        // Two items count as linked when a link joins them in either direction; the other item is
        // found by the title the picker shows.
        const bool linked =
            FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM ItemLinks l JOIN Items i ON i.ID = l.TargetItemId "
                                       "OR i.ID = l.SourceItemId WHERE (l.SourceItemId = ? OR l.TargetItemId = ?) "
                                       "AND i.ID <> ? AND i.Title = ?"),
                        {Item, Item, Item, target}) > 0;
        if (linked) log(QStringLiteral("picks %1, already linked").arg(target));
        J.Click(ok);
        *added = !linked;
      } else {
        J.Click(J.Find<QWidget>(QStringLiteral("btnCancel"), &P));
      }
    });
    auto *links = J.Find<QTreeWidget>(QStringLiteral("lvLinks"), &D);
    auto *remove = J.Find<QWidget>(QStringLiteral("btnRemove"), &D);
    // Now and then a link shown is removed instead.
    if (removing && remove->isEnabled() && clickSomeRow(C, *links)) {
      *removed = links->currentItem()->data(0, Qt::UserRole).toLongLong();
      log(QStringLiteral("removes the link %1 to %2").arg(*removed).arg(links->currentItem()->text(0)));
      J.Click(remove);
    } else if (auto *add = J.Find<QWidget>(QStringLiteral("btnAdd"), &D); add->isEnabled() && add->isVisible()) {
      // Who may only read the item sees its links and adds none.
      J.Click(add);
    }
    J.Click(J.Find<QWidget>(QStringLiteral("btnClose"), &D));
  });
  allow(IPrompter::Kind::Question, QStringLiteral("Remove this link?"), yes ? IPrompter::Yes : IPrompter::No);
  allow(IPrompter::Kind::Warning, QString());
  allow(IPrompter::Kind::Information, QString());
  return [=, this] {
    if (*removed > 0) {
      // The removal is checked only when its question was asked and no warning came.
      if (!prompted(IPrompter::Kind::Warning) && prompted(IPrompter::Kind::Question))
        EXPECT_EQ(FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM ItemLinks WHERE Id = ?"), {*removed}), yes ? 0 : 1)
            << "link " << *removed << (yes ? " was confirmed removed but is still stored" : " is gone though the user said No");
      return;
    }
    if (*added && !prompted(IPrompter::Kind::Warning))
      EXPECT_EQ(
          FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM ItemLinks WHERE Label = ? AND (SourceItemId = ? OR TargetItemId = ?)"),
                      {label, Item, Item}),
          1)
          << "the link \"" << label.toStdString() << "\" is not stored";
  };
}

TVerify TWanderer::duplicateDialog(TChance &C, qint64 Item) {
  // Every item with an id above this one was made during the step.
  const qint64 last = FChecks.Int(QStringLiteral("SELECT COALESCE(MAX(ID), 0) FROM Items"));
  auto done = std::make_shared<bool>(false);
  J.OnDialog(QStringLiteral("dlgItemPicker"), [=, &C](QDialog &P) {
    auto *ok = J.Find<QAbstractButton>(QStringLiteral("btnOK"), &P);
    if (pickInTree(C, *J.Find<QTreeWidget>(QStringLiteral("Tree"), &P), *ok)) {
      J.Click(ok);
      *done = true;
    } else {
      J.Click(J.Find<QWidget>(QStringLiteral("btnCancel"), &P));
    }
  });
  allow(IPrompter::Kind::Warning, QString());
  return [=] {
    if (!*done || prompted(IPrompter::Kind::Warning)) return;
    const QString title = FChecks.Text(QStringLiteral("SELECT Title FROM Items WHERE ID = ?"), {Item});
    // At least one new item row is expected, because the copy may bring children with it.
    EXPECT_GE(FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM Items WHERE ID > ?"), {last}), 1)
        << "item " << Item << " \"" << title.toStdString() << "\" was not duplicated";
  };
}

TVerify TWanderer::moveTargetDialog(TChance &C, const QString &Table, qint64 Id, const char *Column) {
  const QString column = QString::fromLatin1(Column);
  auto chosen = std::make_shared<qint64>(0);
  const int row = C.Below(1000);
  // The target list comes in a plain dialog. An empty list rejects it, and chosen stays 0, so
  // nothing is checked.
  J.OnDialogIfShown(QStringLiteral("QDialog"), [=](QDialog &D) {
    auto *list = J.Find<QListWidget>(QStringLiteral("lbTargets"), &D);
    if (!list || list->count() == 0) return D.reject();
    QListWidgetItem *target = list->item(row % list->count());
    list->scrollToItem(target);
    J.Click(list->viewport(), list->visualItemRect(target).center());
    *chosen = target->data(Qt::UserRole).toLongLong();
    J.ClickButton(&D, QStringLiteral("Move"));
  });
  allow(IPrompter::Kind::Warning, QString());
  allow(IPrompter::Kind::Error, QString());
  allow(IPrompter::Kind::Information, QString());
  return [=] {
    if (*chosen <= 0 || prompted(IPrompter::Kind::Warning) || prompted(IPrompter::Kind::Error)) return;
    // Items name their key ID and other tables Id. Example: Files, file 5 and ItemID give "SELECT
    // ItemID FROM Files WHERE Id = ?".
    EXPECT_EQ(FChecks.Int(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                              .arg(column, Table, Table == QLatin1String("Items") ? QStringLiteral("ID") : QStringLiteral("Id")),
                          {Id}),
              *chosen)
        << Table.toStdString() << " " << Id << " was not moved to " << *chosen;
  };
}

TVerify TWanderer::exportPackageDialog(TChance &C) {
  // The path is typed without an extension; the check looks for it with ".qorpkg" added.
  const QString typed = J.Path(QStringLiteral("packages/step %1").arg(FStep));
  QDir().mkpath(QFileInfo(typed).absolutePath());
  const int keep = C.Below(1000);
  const TLocation place = J.ItemTree().Location();
  auto shapes = std::make_shared<QStringList>();
  const bool withoutFiles = avoid("import-files") || C.Chance(0.2);
  J.OnDialog(QStringLiteral("dlgPackageExport"), [=, &C](QDialog &D) {
    auto *list = J.Find<QListWidget>(QStringLiteral("clbItems"), &D);
    QStringList exported;
    // Some rows unticked, one of them kept (only that one while an item
    // exported with its ancestor is written twice).
    for (int r = 0; list && r < list->count(); ++r) {
      QListWidgetItem *row = list->item(r);
      // Rows other than the kept one are unticked in four cases of ten, or always when avoid asks
      // for it, so that only the kept row remains.
      if (r != keep % list->count() && (avoid("export-descendants") || C.Chance(0.4)) && row->checkState() == Qt::Checked) {
        list->scrollToItem(row);
        J.Click(list->viewport(), list->visualItemRect(row).center());
        J.Key(list, Qt::Key_Space);
      }
      if (row->checkState() == Qt::Checked) exported << row->text();
    }
    // What the package is to hold, read as the export begins (values
    // extracted later are not in it). An item exported with an ancestor comes once, under it.
    std::set<qint64> chosen;
    bool ambiguous = false;
    for (const QString &title : exported) {
      // Ticked titles are looked up among the live items of the place shown; -1 stands for the
      // project's top level.
      const auto ids = FChecks.Rows(QStringLiteral("SELECT ID FROM Items WHERE Title = ? AND ProjectID = ? AND FolderID = ? AND "
                                                   "IsDeleted = 0"),
                                    {title, qint64(place.ProjectID), qint64(place.FolderID > 0 ? place.FolderID : -1)});
      // The list shows titles only: of two items of one title, which was ticked is not known.
      ambiguous = ambiguous || ids.size() > 1;
      for (const auto &r : ids) chosen.insert(r[0].toLongLong());
    }
    // When any title was ambiguous no shape is known, and "(unknown)" is recorded in their place.
    if (ambiguous) chosen.clear();
    // Only items without a chosen ancestor get a shape of their own, because a descendant comes
    // inside its ancestor's shape.
    for (qint64 id : chosen) {
      bool under = false;
      for (qint64 p = FChecks.Int(QStringLiteral("SELECT ParentID FROM Items WHERE ID = ?"), {id}); p > 0 && !under;
           p = FChecks.Int(QStringLiteral("SELECT ParentID FROM Items WHERE ID = ?"), {p}))
        under = chosen.count(p) > 0;
      if (!under) *shapes << treeShape(id, !withoutFiles);
    }
    if (ambiguous) *shapes << QStringLiteral("(unknown)");
    // Packages hold no file contents: their files can come only from the store.
    if (withoutFiles) J.Click(J.Find<QWidget>(QStringLiteral("chkIncludeFiles"), &D));
    J.Type(J.Find<QWidget>(QStringLiteral("edtPath"), &D), typed);
    J.Click(J.Find<QWidget>(QStringLiteral("btnExport"), &D));
    if (D.isVisible()) J.Click(J.Find<QWidget>(QStringLiteral("btnCancel"), &D));
  });
  allow(IPrompter::Kind::Information, QString());
  allow(IPrompter::Kind::Error, QString());
  return [=] {
    // Nothing is recorded unless the program said "Export complete.".
    if (!prompted(IPrompter::Kind::Information, QStringLiteral("Export complete."))) return;
    EXPECT_TRUE(QFileInfo::exists(typed + QStringLiteral(".qorpkg"))) << "the package said exported is not there";
    // The package is kept in FPackages with its shapes sorted, so that it can be compared to what
    // is imported later whatever the order.
    TPackage package{typed + QStringLiteral(".qorpkg"), *shapes, !withoutFiles};
    package.Shapes.sort();
    FPackages.push_back(package);
  };
}

TVerify TWanderer::deleteQuestion(TChance &C, const QModelIndex &Node) {
  const bool yes = C.Chance(0.85);
  const TItemNodeKind kind = kindOf(Node);
  // Item nodes are named by their item id, and entries and files by the node's own id.
  const qint64 id = kind == TItemNodeKind::Item ? itemOf(Node) : idOf(Node);
  allow(IPrompter::Kind::Question, QString(), yes ? IPrompter::Yes : IPrompter::No);
  allow(IPrompter::Kind::Warning, QString());
  return [=] {
    // Without a question the deletion did not take place, and a warning means it was refused, so
    // neither is checked.
    if (!prompted(IPrompter::Kind::Question) || prompted(IPrompter::Kind::Warning)) return;
    switch (kind) {
      case TItemNodeKind::Item:
        // An item goes to the recycle bin (IsDeleted 1), while an entry or a file loses its row.
        EXPECT_EQ(FChecks.Int(QStringLiteral("SELECT IsDeleted FROM Items WHERE ID = ?"), {id}), yes ? 1 : 0)
            << "item " << id << (yes ? " not moved to the recycle bin" : " deleted though the user said No");
        break;
      case TItemNodeKind::Entry:
        EXPECT_EQ(FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM LabEntries WHERE ID = ?"), {id}), yes ? 0 : 1);
        break;
      case TItemNodeKind::File:
        EXPECT_EQ(FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM Files WHERE Id = ?"), {id}), yes ? 0 : 1);
        break;
      default:
        break;
    }
  };
}

TVerify TWanderer::fileEditDialog(TChance &C, qint64 File) {
  const QString title = newTitle(C), description = QStringLiteral("file edited at step %1").arg(FStep);
  J.OnDialog(QStringLiteral("dlgFileEdit"), [=](QDialog &D) {
    J.Type(J.Find<QWidget>(QStringLiteral("edtTitle"), &D), title);
    J.Type(J.Find<QWidget>(QStringLiteral("edtDescription"), &D), description);
    J.Click(J.Find<QWidget>(QStringLiteral("btnOK"), &D));
  });
  allow(IPrompter::Kind::Error, QString());
  allow(IPrompter::Kind::Warning, QString());
  return [=] {
    if (prompted(IPrompter::Kind::Error) || prompted(IPrompter::Kind::Warning)) return;
    // value(0) gives an empty list when the row is gone, so a vanished file fails the comparison
    // too.
    EXPECT_EQ(FChecks.Rows(QStringLiteral("SELECT Title, Description FROM Files WHERE Id = ?"), {File})
                  .value(0)
                  .join(QLatin1Char('|'))
                  .toStdString(),
              (title + QLatin1Char('|') + description).toStdString())
        << "file " << File << " not saved as typed";
  };
}

TVerify TWanderer::reuploadDialog(TChance &C, qint64 File) {
  // The new contents come from a fresh source file of this step, whose MD5 is known.
  const TSource s = source(C, J.Path(QStringLiteral("sources/step %1").arg(FStep)));
  J.OnDialogIfShown(QStringLiteral("QFileDialog"), [=](QDialog &F) { J.AcceptFileDialog(F, s.Path); });
  allow(IPrompter::Kind::Information, QString());
  allow(IPrompter::Kind::Warning, QString());
  allow(IPrompter::Kind::Error, QString());
  return [=] {
    // Only a replacement the program reported as reuploaded is checked.
    if (!prompted(IPrompter::Kind::Information, QStringLiteral("reuploaded"))) return;
    EXPECT_EQ(FChecks.Text(QStringLiteral("SELECT LOWER(Hash) FROM Files WHERE Id = ?"), {File}).toLatin1(), s.Md5)
        << "file " << File << " said replaced keeps another hash";
  };
}

TVerify TWanderer::exportFileDialog(TChance &C, qint64 File) {
  (void)C;
  const QString target = J.Path(QStringLiteral("exports/step %1.bin").arg(FStep));
  QDir().mkpath(QFileInfo(target).absolutePath());
  J.OnDialogIfShown(QStringLiteral("QFileDialog"), [=](QDialog &F) { J.AcceptFileDialog(F, target); });
  allow(IPrompter::Kind::Information, QString());
  allow(IPrompter::Kind::Warning, QString());
  allow(IPrompter::Kind::Error, QString());
  // A row an import brought without its bytes has nothing to export, and the program says so.
  const bool bare = FChecks.DeclaredWithoutContents(File) && FChecks.StoredMd5(File).isEmpty();
  if (bare) FChecks.CalledFor(QStringLiteral("Source file not found."));
  return [=] {
    if (bare) EXPECT_FALSE(QFileInfo::exists(target)) << "file " << File << " without contents was exported";
    if (!QFileInfo::exists(target)) return;
    QFile f(target);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    // The exported bytes must hash to the stored hash in lower case.
    EXPECT_EQ(md5Of(f.readAll()), FChecks.Text(QStringLiteral("SELECT LOWER(Hash) FROM Files WHERE Id = ?"), {File}).toLatin1())
        << "the exported copy of file " << File << " is not its stored contents";
  };
}

TVerify TWanderer::extractValues(TChance &C, qint64 File) {
  // Each step accepts or rejects the dialog, and may ask for a new value type or map the line by
  // hand.
  const bool accept = C.Chance(0.7), newType = C.Chance(0.4), check = C.Chance(0.5);
  const int line = C.Below(1000), typeRow = C.Below(1000);
  const QString title = QStringLiteral("%1 vt%2").arg(wordFor(C)).arg(FStep);
  // What "New ValueType..." did: offered (its role may add value types), pressed and confirmed.
  auto created = std::make_shared<int>(-1);
  J.OnDialogIfShown(QStringLiteral("dlgExtractValues"), [=, this](QDialog &D) {
    auto *values = J.Find<QListWidget>(QStringLiteral("clbValues"), &D);
    auto *types = J.Find<QListWidget>(QStringLiteral("lbValueType"), &D);
    auto *button = J.Find<QPushButton>(QStringLiteral("btnNewValueType"), &D);
    if (values->count() > 0) {
      // The line is taken as line modulo the number of lines, from a number drawn below 1000.
      QListWidgetItem *row = values->item(line % values->count());
      J.Click(values->viewport(), values->visualItemRect(row).center());
      if (newType && button->isEnabled()) {
        // The proposal, with a title of this step's own.
        J.OnDialog(QStringLiteral("dlgNewValueType"), [=, this](QDialog &N) {
          J.Type(J.Find<QWidget>(QStringLiteral("edTitle"), &N), title);
          J.ClickButton(&N, QStringLiteral("OK"));
        });
        J.Click(button);
        *created = 1;
      } else if (newType) {
        *created = 0;
      } else if (check && types->count() > 0) {
        // Mapped by hand to a type of the list, which checks the line.
        QListWidgetItem *type = types->item(typeRow % types->count());
        J.Click(types->viewport(), types->visualItemRect(type).center());
      }
    }
    if (accept)
      J.ClickButton(&D, QStringLiteral("OK"));
    else
      D.reject();
    // A dialog still open after OK is rejected, so the step can end.
    if (D.isVisible()) D.reject();
  });
  allow(IPrompter::Kind::Information, QString());
  allow(IPrompter::Kind::Warning, QString());
  (void)File;
  // Whether the role may edit value types is read from the command it is offered, when the step is
  // prepared.
  const bool mayEdit = commandOffered("actEdValueTypes");
  return [=, this] {
    // A step that never pressed or wanted the button has nothing to check.
    if (*created < 0) return;
    if (*created == 0) {
      // Offered only to the roles of the value-type editor.
      EXPECT_FALSE(mayEdit) << "\"New ValueType...\" was not offered to a role that may edit value types";
      return;
    }
    EXPECT_TRUE(mayEdit) << "\"New ValueType...\" was offered to a role that may not edit value types";
    if (prompted(IPrompter::Kind::Warning) || prompted(IPrompter::Kind::Error)) return;
    EXPECT_EQ(FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM ValueTypes WHERE Title = ?"), {title}), 1)
        << "the value type \"" << title.toStdString() << "\" made in Extract Values is not stored";
  };
}

TVerify TWanderer::openFile(qint64 File) {
  // Counts the files opened so far, so that the check sees only an opening made during this step.
  const qsizetype before = FOpened.Opened.size();
  allow(IPrompter::Kind::Information, QString());
  allow(IPrompter::Kind::Warning, QString());
  allow(IPrompter::Kind::Error, QString());
  return [this, File, before] {
    // The check waits up to 30 seconds for a new opening; none is not a failure. An opening is
    // kept as FOpenedFile with its id, for later steps.
    if (J.WaitFor([&] { return FOpened.Opened.size() > before; }, 30000)) {
      FOpenedFile = FOpened.Opened.last();
      FOpenedFileId = File;
      log(QStringLiteral("the default application opened %1").arg(FOpenedFile));
    }
  };
}

TVerify TWanderer::projectDialog(TChance &C, const QString &Table, qint64 Id, qint64 Project) {
  // Id 0 makes a new project or folder; any other id edits that row.
  const QString title = newTitle(C);
  J.OnDialog(QStringLiteral("dlgProject"), [=](QDialog &D) {
    J.Type(J.Find<QWidget>(QStringLiteral("edTitle"), &D), title);
    J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
  });
  // Another writer's save came first: the dialog comes again with what was typed.
  if (Id > 0) J.OnDialogIfShown(QStringLiteral("dlgProject"), [=](QDialog &D) { D.reject(); });
  allow(IPrompter::Kind::Warning, QString());
  allow(IPrompter::Kind::Error, QString());
  return [=] {
    if (prompted(IPrompter::Kind::Warning) || prompted(IPrompter::Kind::Error)) return;
    // An edit must store the title typed; a new folder must appear in its project; a new project
    // must belong to FNewProjectOwner.
    if (Id > 0)
      EXPECT_EQ(FChecks.Text(QStringLiteral("SELECT Title FROM %1 WHERE Id = ?").arg(Table), {Id}).toStdString(),
                title.toStdString())
          << Table.toStdString() << " " << Id << " not saved as typed";
    else if (Table == QLatin1String("Folders"))
      EXPECT_EQ(FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM Folders WHERE Title = ? AND ProjectID = ?"), {title, Project}),
                1)
          << "the new folder \"" << title.toStdString() << "\" is not stored";
    else
      EXPECT_EQ(
          FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM Projects WHERE Title = ? AND OwnerId = ?"), {title, FNewProjectOwner}),
          1)
          << "the new project \"" << title.toStdString() << "\" is not stored as the user's own; projects: " << [&] {
               QStringList rows;
               for (const auto &r : FChecks.Rows(QStringLiteral("SELECT Id, Title, OwnerId FROM Projects ORDER BY Id DESC")))
                 rows << r.join(QLatin1Char('|'));
               return rows.join(QStringLiteral("; ")).toStdString();
             }();
  };
}

TVerify TWanderer::shareDialog(TChance &C, qint64 Project) {
  // The user and the share to remove are drawn below 1000 and taken modulo their list lengths; the
  // level is 0 or 1.
  const int user = C.Below(1000), level = C.Below(2);
  const bool remove = C.Chance(0.3);
  const qint64 before = FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM ProjectPermissions WHERE ProjectID = ?"), {Project});
  auto added = std::make_shared<bool>(false);
  J.OnDialog(QStringLiteral("dlgProjectPermissions"), [=](QDialog &D) {
    auto *shares = J.Find<QListWidget>(QStringLiteral("lbPermissions"), &D);
    // A share is removed in three steps of ten when there is one; otherwise one is added.
    if (remove && shares && shares->count() > 0) {
      QListWidgetItem *row = shares->item(user % shares->count());
      J.Click(shares->viewport(), shares->visualItemRect(row).center());
      J.Click(J.Find<QWidget>(QStringLiteral("btnRemove"), &D));
    } else if (auto *users = J.Find<QComboBox>(QStringLiteral("cbUser"), &D); users && users->count() > 0) {
      // Chosen with the keyboard, as in a drop-down list.
      J.Key(users, Qt::Key_Home);
      // The user is chosen as a keyboard user would: Home, then Down as many times as the drawn
      // index. Example: user 7 with 3 users gives one Down.
      for (int i = 0, n = user % users->count(); i < n; ++i) J.Key(users, Qt::Key_Down);
      auto *access = J.Find<QComboBox>(QStringLiteral("cbAccess"), &D);
      // A guest reads only: the access box is not theirs to set.
      if (access->isEnabled()) J.Key(access, level ? Qt::Key_End : Qt::Key_Home);
      J.Click(J.Find<QWidget>(QStringLiteral("btnAdd"), &D));
      *added = true;
    }
    J.Click(J.Find<QWidget>(QStringLiteral("btnClose"), &D));
  });
  allow(IPrompter::Kind::Question, QString(), IPrompter::Yes);
  allow(IPrompter::Kind::Information, QString());
  allow(IPrompter::Kind::Warning, QString());
  return [=] {
    // Only an addition with no warning and no information is checked: the shares of the project
    // may grow but never fall below their count before.
    if (!*added || prompted(IPrompter::Kind::Warning) || prompted(IPrompter::Kind::Information)) return;
    EXPECT_GE(FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM ProjectPermissions WHERE ProjectID = ?"), {Project}), before)
        << "a share added to project " << Project << " took another away";
  };
}

}  // namespace journey::wandering
