// The wandering journey's roads through the window's menus beyond the two
// trees: the administration's editors and user administration, the tag
// editor, settings and maintenance, the template editors, and a login an
// archived account is refused.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "Journey.h"
#include "WanderChecks.h"
#include "WanderSteps.h"
#include "mainwindow/frm_Main.h"
#include "startup/unit_Session.h"

namespace journey::wandering {

namespace {

// The way through the menu bar to a command, as the role sees it: the menu's
// title, then the entries (submenus included); empty when no shown menu offers it.
QStringList menuPathTo(QMenuBar &Bar, const QString &Action) {
  // The search walks each submenu depth first. It skips separators and hidden or disabled entries,
  // so a command reachable only through a disabled submenu counts as not offered. The first match
  // in menu order wins. Every title goes through plainText, and callers hand the resulting path
  // straight to ChooseMenu. std::function is needed because the lambda calls itself.
  std::function<QStringList(QMenu &, const QStringList &)> find = [&](QMenu &Menu, const QStringList &Prefix) -> QStringList {
    for (QAction *a : Menu.actions()) {
      if (a->isSeparator() || !a->isVisible() || !a->isEnabled()) continue;
      // Each entry's path is its parent's path plus its own title. A command two submenus down
      // yields four titles: the menu bar's, both submenus' and its own.
      const QStringList path = Prefix + QStringList{plainText(a->text())};
      if (a->menu()) {
        // A submenu that yields nothing lets the loop go on to the entries after it instead of
        // ending the search there.
        if (QStringList found = find(*a->menu(), path); !found.isEmpty()) return found;
      } else if (a->objectName() == Action) {
        return path;
      }
    }
    // Reaching here means neither this menu nor any submenu under it holds the command.
    return {};
  };
  // Only the visibility of the top-level menus is tested, not whether they are enabled. The
  // entries inside them are held to both.
  for (QAction *m : Bar.actions())
    if (m->isVisible() && m->menu())
      if (QStringList found = find(*m->menu(), {plainText(m->text())}); !found.isEmpty()) return found;
  return {};
}

// What the access rule answers when it refuses (the commands tell its reason as it is).
const char *const kAccessRefusals[] = {"Guests cannot change items.",
                                       "Read-only user.",
                                       "The project is read-only.",
                                       "The target project is read-only.",
                                       "You cannot change",
                                       "You cannot add items to the chosen project.",
                                       "Only the project's owner can do this.",
                                       "Only supervisors order users."};

}  // namespace

// The command is offered when its action, found by object name, sits anywhere in the main window's
// shown and enabled menus.
bool TWanderer::commandOffered(const char *Action) const {
  return !menuPathTo(*J.Main().menuBar(), QLatin1String(Action)).isEmpty();
}

// Every warning or error a guest saw during the step must begin with one of kAccessRefusals.
// Questions and information are not looked at.
void TWanderer::onlyAccessRefusals() {
  // An outage's failures are said to a guest as to anyone.
  if (FOutageStep) return;
  // FStepPrompts holds pairs of the prompt's kind and its text, gathered over the current step.
  for (const auto &prompt : FStepPrompts) {
    const QString &text = prompt.second;
    if (prompt.first != IPrompter::Kind::Warning && prompt.first != IPrompter::Kind::Error) continue;
    // Matching is by prefix, so a refusal with detail after it still counts. For example, a text
    // beginning "You cannot change" followed by any item matches the fifth entry.
    const bool rule = std::any_of(std::begin(kAccessRefusals), std::end(kAccessRefusals),
                                  [&](const char *r) { return text.startsWith(QLatin1String(r)); });
    EXPECT_TRUE(rule) << "a guest was told \"" << text.toStdString() << "\", which is no refusal of the access rule";
  }
}

// Any selectable row in the tree can be drawn, nested ones included. The result is false for a
// list with no selectable row, so callers read currentItem only after true.
bool TWanderer::clickSomeRow(TChance &C, QTreeWidget &List) {
  QList<QTreeWidgetItem *> rows;
  for (QTreeWidgetItemIterator it(&List); *it; ++it)
    if ((*it)->flags() & Qt::ItemIsSelectable) rows << *it;
  if (rows.isEmpty()) return false;
  QTreeWidgetItem *row = C.Pick(rows);
  // Scrolling first brings the row's rectangle into the viewport, so a click at its centre lands
  // on that row.
  List.scrollToItem(row);
  J.Click(List.viewport(), List.visualItemRect(row).center());
  // The click may leave another row current. The comparison tells the caller whether the row it
  // drew is the one the dialog now shows.
  return List.currentItem() == row;
}

// ---- Master data

void TWanderer::masterDataEditor(TChance &C) {
  // Key is the suffix after "ed" of the detail line edit, and Column is the table column holding
  // the same value. They differ only for equipment types, where the edit is edType_ and the column
  // Type.
  struct TEditor {
    const char *Action, *Dialog, *Table, *Key, *Column;  // the name's field, and its column
  };
  static const TEditor editors[] = {{"actEdEquipment", "edEquipment", "Equipments", "Model", "Model"},
                                    {"actEdValueTypes", "edValueTypes", "ValueTypes", "Symbol", "Symbol"},
                                    {"actEdFileTypes", "edFileTypes", "FileTypes", "Ext", "Ext"},
                                    {"actEdEquipmentTypes", "edEquipmentTypes", "EquipmentTypes", "Type_", "Type"},
                                    {"actEdActionTypes", "edActionTypes", "ActionTypes", "Title", "Title"}};
  // One of the five editors is drawn at random.
  const TEditor &e = editors[C.Below(int(std::size(editors)))];
  const QStringList path = menuPathTo(*J.Main().menuBar(), QLatin1String(e.Action));
  // What 3 only opens the editor, clicks Save and closes it, as do 1 and 2 when the grid has no
  // rows.
  const int what = C.Below(4);  // new, edit, delete, look
  // The intent is logged before the menu is tested, so the log shows what was meant even when the
  // editor is not offered.
  log(QStringLiteral("%1: %2").arg(path.join(QStringLiteral(" > ")), what == 0 ? "new record" : what == 1 ? "edits a record" : what == 2 ? "deletes a record" : "looks"));
  if (path.isEmpty()) return log(QStringLiteral("the editor is not offered"));
  const QString table = QLatin1String(e.Table), key = QLatin1String(e.Key), column = QLatin1String(e.Column);
  // File extensions are short words; the other names are titles.
  const QString word = key == QLatin1String("Ext") ? QStringLiteral("w%1x%2").arg(FStep).arg(C.Below(1000))
                                                   : QStringLiteral("%1 md%2.%3").arg(wordFor(C)).arg(FStep).arg(C.Below(1000));
  // The description carries the step, so an edit check can tell this step's save from an earlier
  // one.
  const QString description = QStringLiteral("master data of step %1").arg(FStep);
  // The confirmation answer is drawn before the dialog, so the allowed answer and the check agree.
  const bool yes = C.Chance(0.8);
  // The draw is reduced modulo the grid's row count later. For example, 742 over 5 rows picks row
  // 2.
  const int pick = C.Below(1000);
  // The handler and the check capture by value, so what the handler learns reaches the check only
  // through these shared values.
  auto target = std::make_shared<qint64>(0);
  auto rowsBefore = std::make_shared<qint64>(FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)));
  // The delete confirmation is answered Ok or Cancel according to yes.
  allow(IPrompter::Kind::Question, QStringLiteral("Delete record?"), yes ? IPrompter::Ok : IPrompter::Cancel);
  // A record in use or one whose name is taken is refused, and said so.
  allow(IPrompter::Kind::Warning, QString());
  allow(IPrompter::Kind::Error, QString());
  allow(IPrompter::Kind::Information, QString());
  // A record refused stays unsaved: closing discards it.
  allow(IPrompter::Kind::Question, QStringLiteral("discard"), IPrompter::Yes);
  allow(IPrompter::Kind::Question, QStringLiteral("Discard"), IPrompter::Yes);
  // The handler is registered before the menu is chosen, since choosing the menu opens this
  // dialog.
  J.OnDialog(QLatin1String(e.Dialog), [=, this](QDialog &D) {
    auto *grid = J.Find<QTableView>(QStringLiteral("DBGrid1"), &D);
    // Each lookup is of "ed" plus the member, for example "edModel" or "edType_". The result is
    // null when the editor has no such field, hence the guards.
    const auto detail = [&](const QString &Member) { return D.findChild<QLineEdit *>(QStringLiteral("ed") + Member); };
    if (what == 0) {
      J.Click(J.Find<QWidget>(QStringLiteral("btnInsert"), &D));
      if (auto *k = detail(key)) J.Type(k, word);
      if (auto *d = detail(QStringLiteral("Description"))) J.Type(d, description);
      // The other fields a record needs are filled in as well.
      for (QLineEdit *other : J.Find<QWidget>(QStringLiteral("pnlDetail"), &D)->findChildren<QLineEdit *>())
        if (other->isVisible() && other->isEnabled() && other->text().isEmpty())
          J.Type(other, other->objectName().endsWith(QLatin1String("Url")) ? QStringLiteral("https://lab.example/wander")
                                                                          : QStringLiteral("Wander %1").arg(FStep));
      // Posting stores the inserted row in the grid before Save is clicked below.
      J.Click(J.Find<QWidget>(QStringLiteral("btnPost"), &D));
    } else if (what < 3 && grid->model() && grid->model()->rowCount() > 0) {
      const QModelIndex row = grid->model()->index(pick % grid->model()->rowCount(), 0);
      grid->scrollTo(row);
      // The click makes the row current, which fills the detail fields read next.
      J.Click(grid->viewport(), grid->visualRect(row).center());
      // The record is identified by the key field's text as shown after the click, then looked up
      // by its column.
      const QString shown = detail(key) ? detail(key)->text() : QString();
      *target = FChecks.Int(QStringLiteral("SELECT Id FROM %1 WHERE %2 = ? ORDER BY Id").arg(table, column), {shown});
      // The check below runs only when the looked-up Id is above zero.
      log(QStringLiteral("chose %1 (%2)").arg(shown).arg(*target));
      if (what == 1) {
        if (auto *d = detail(QStringLiteral("Description"))) J.Type(d, description);
        J.Click(J.Find<QWidget>(QStringLiteral("btnPost"), &D));
      } else {
        *rowsBefore = FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table));
        J.Click(J.Find<QWidget>(QStringLiteral("btnDelete"), &D));
      }
    }
    // Save is clicked for every choice, including looking. A dialog still open afterwards is
    // rejected so the journey can go on.
    J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
    if (D.isVisible()) D.reject();
  });
  // Choosing the menu opens the dialog, which the handler above then drives.
  J.ChooseMenu(path);
  // settle lets the dialog's aftermath finish before the check is queued.
  settle();
  checkStep([=, this] {
    // Any warning or error in the step counts as a refusal, whatever its text.
    const bool refused = prompted(IPrompter::Kind::Warning) || prompted(IPrompter::Kind::Error);
    // A new record must be stored exactly once under its name, unless it was refused.
    if (what == 0 && !refused)
      EXPECT_EQ(FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = ?").arg(table, column), {word}), 1)
          << "the new " << table.toStdString() << " record \"" << word.toStdString() << "\" is not stored once";
    // An edit is checked only for a known record that no prompt refused.
    if (what == 1 && *target > 0 && !refused)
      EXPECT_EQ(FChecks.Text(QStringLiteral("SELECT Description FROM %1 WHERE Id = ?").arg(table), {*target}).toStdString(),
                description.toStdString())
          << table.toStdString() << " " << *target << " was not saved as typed";
    // Deletes are checked even when refused. A cancelled or refused delete must leave the row, and
    // a confirmed one must remove it.
    if (what == 2 && *target > 0) {
      const qint64 left = FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE Id = ?").arg(table), {*target});
      if (!yes || refused)
        EXPECT_EQ(left, 1) << table.toStdString() << " " << *target << " is gone though its delete was "
                           << (yes ? "refused" : "cancelled");
      else
        EXPECT_EQ(left, 0) << table.toStdString() << " " << *target << " was confirmed deleted but is still stored";
    }
  });
}

// ---- People

void TWanderer::userAdministration(TChance &C) {
  // Archiving or bringing back and adding both go through the same users dialog.
  const QStringList path = menuPathTo(*J.Main().menuBar(), QStringLiteral("actEdUsers"));
  // Someone other than oneself and the first administrator is archived or brought back.
  std::vector<int> others;
  // Index 0 is skipped, as is the user now logged in, so nobody archives themself.
  for (int i = 1; i < int(FUsers.size()); ++i)
    if (i != FCurrent) others.push_back(i);
  // With no one else to pick, archiving is off and who falls back to 0, so the lookups below still
  // use a valid index.
  const bool archive = !others.empty() && C.Chance(0.6);
  const int who = others.empty() ? 0 : C.Pick(others);
  // The name reads like "wander.new7.42" for step 7 and draw 42.
  const QString name = QStringLiteral("wander.new%1.%2").arg(FStep).arg(C.Below(1000));
  const QString password = QStringLiteral("New-%1-pw!").arg(FStep);
  log(archive ? QStringLiteral("%1: archives or brings back %2").arg(path.join(QStringLiteral(" > ")), FUsers[size_t(who)].Name)
              : QStringLiteral("%1: adds the user %2").arg(path.join(QStringLiteral(" > ")), name));
  if (path.isEmpty()) return log(QStringLiteral("user administration is not offered"));
  // Bringing an account back needs archived accounts listed. The toggle is chosen only when the
  // action exists, is unchecked and is offered in a menu.
  if (archive && FUsers[size_t(who)].Archived) {
    // Archived accounts are listed only when asked for.
    auto *shown = J.Main().findChild<QAction *>(QStringLiteral("actShowArchivedUsers"));
    const QStringList show = menuPathTo(*J.Main().menuBar(), QStringLiteral("actShowArchivedUsers"));
    if (shown && !shown->isChecked() && !show.isEmpty()) {
      log(QStringLiteral("%1").arg(show.join(QStringLiteral(" > "))));
      J.ChooseMenu(show);
      settle();
    }
  }
  const QString target = FUsers[size_t(who)].Name;
  // The state before is read now, so the check can demand that it changed.
  const int wasArchived = FChecks.Int(QStringLiteral("SELECT IsArchived FROM Users WHERE Id = ?"), {FUsers[size_t(who)].Id});
  // This is set only when the archive button was pressed on the right account, so the check never
  // demands a change that was not asked for.
  auto clicked = std::make_shared<bool>(false);
  allow(IPrompter::Kind::Information, QString());
  allow(IPrompter::Kind::Warning, QString());
  // Every question is answered Yes, confirmations of archiving included.
  allow(IPrompter::Kind::Question, QString(), IPrompter::Yes);
  J.OnDialog(QStringLiteral("edUsers"), [=, this](QDialog &D) {
    if (archive) {
      // The account is filtered by its name, and the grid is then waited for until it shows rows.
      J.Type(J.Find<QWidget>(QStringLiteral("edFilter"), &D), target);
      auto *grid = J.Find<QTableView>(QStringLiteral("DBGrid1"), &D);
      J.WaitFor([&] { return grid->model() && grid->model()->rowCount() > 0; }, 3000);
      if (grid->model() && grid->model()->rowCount() > 0) {
        // The first filtered row is clicked. The account is acted on only if its username then
        // equals the target exactly.
        J.Click(grid->viewport(), grid->visualRect(grid->model()->index(0, 0)).center());
        auto *user = D.findChild<QLineEdit *>(QStringLiteral("edUsername"));
        auto *button = J.Find<QAbstractButton>(QStringLiteral("btnArchive"), &D);
        if (user && user->text() == target && button->isVisible() && button->isEnabled()) {
          log(QStringLiteral("%1 on %2").arg(plainText(button->text()), target));
          J.Click(button);
          *clicked = true;
        }
      } else {
        log(QStringLiteral("%1 is not listed").arg(target));
      }
    } else {
      // A new user is inserted, given a last name and a password that is set explicitly, then
      // posted.
      J.Click(J.Find<QWidget>(QStringLiteral("btnInsert"), &D));
      J.Type(J.Find<QWidget>(QStringLiteral("edUsername"), &D), name);
      J.Type(J.Find<QWidget>(QStringLiteral("edLastName"), &D), QStringLiteral("Wander"));
      J.Type(J.Find<QWidget>(QStringLiteral("edPassword"), &D), password);
      J.Click(J.Find<QWidget>(QStringLiteral("btnSetPassword"), &D));
      J.Click(J.Find<QWidget>(QStringLiteral("btnPost"), &D));
    }
    J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
    if (D.isVisible()) D.reject();
  });
  // A credentials dialog is closed whenever it appears.
  J.OnDialogIfShown(QStringLiteral("dlgCredentials"), [this](QDialog &D) { J.Click(J.Find<QWidget>(QStringLiteral("btnClose"), &D)); });
  J.ChooseMenu(path);
  settle();
  // The account's stored state is written back into FUsers once servers answer, so later steps see
  // who is really archived.
  if (archive)  // what the account is now, whatever the step's own check
    whenServersBack([=, this] {
      const int now = FChecks.Int(QStringLiteral("SELECT IsArchived FROM Users WHERE Id = ?"), {FUsers[size_t(who)].Id});
      FUsers[size_t(who)].Archived = now != 0;
      log(QStringLiteral("%1 is %2").arg(target, now ? QStringLiteral("archived") : QStringLiteral("active")));
    });
  checkStep([=, this] {
    if (archive) {
      const int now = FChecks.Int(QStringLiteral("SELECT IsArchived FROM Users WHERE Id = ?"), {FUsers[size_t(who)].Id});
      // A change is demanded only when the button was pressed and no warning was shown.
      if (*clicked && !prompted(IPrompter::Kind::Warning))
        EXPECT_NE(now, wasArchived) << "the user " << target.toStdString() << " was not " << (wasArchived ? "brought back" : "archived");
    } else if (!prompted(IPrompter::Kind::Warning)) {
      // The new user must be stored exactly once under its username.
      EXPECT_EQ(FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM Users WHERE Username = ?"), {name}), 1)
          << "the new user " << name.toStdString() << " is not stored";
    }
  });
}

// The step does nothing unless some known user is archived.
void TWanderer::archivedLogin(TChance &C) {
  std::vector<int> archived;
  for (int i = 0; i < int(FUsers.size()); ++i)
    if (FUsers[size_t(i)].Archived) archived.push_back(i);
  if (archived.empty()) return;
  const TWanderUser &gone = FUsers[size_t(C.Pick(archived))];
  // The current user is remembered so the session can be restored after the refusal.
  const TWanderUser &back = user();
  log(QStringLiteral("logs out; the archived %1 tries to log in, then %2 again").arg(gone.Name, back.Name));
  // This stays empty if the archived account gets in, which fails the expectation below.
  auto refused = std::make_shared<QString>();
  // Declining to keep credentials keeps them from being reused by the login that follows.
  allow(IPrompter::Kind::Question, QStringLiteral("Keep your credentials?"), IPrompter::No);
  J.OnDialog(QStringLiteral("frmLogin"), [=, this](QDialog &D) {
    J.Type(J.Find<QWidget>(QStringLiteral("edUser"), &D), gone.Name);
    J.Type(J.Find<QWidget>(QStringLiteral("edPassword"), &D), gone.Password);
    J.Click(J.Find<QWidget>(QStringLiteral("btnLogin"), &D));
    auto *error = J.Find<QLabel>(QStringLiteral("lblError"), &D);
    // The wait ends when the login dialog closes or an error is shown.
    J.WaitFor([&] { return !D.isVisible() || !error->text().isEmpty(); }, 10000);
    // A closed dialog means the archived account was let in. Refused stays empty.
    if (!D.isVisible()) return;
    *refused = error->text();
    // After the refusal, the user from before logs in again in the same dialog.
    J.Type(J.Find<QWidget>(QStringLiteral("edUser"), &D), back.Name);
    J.Type(J.Find<QWidget>(QStringLiteral("edPassword"), &D), back.Password);
    J.Click(J.Find<QWidget>(QStringLiteral("btnLogin"), &D));
  });
  // The logout path is given by titles, not found, so it depends on those menu titles as written.
  J.ChooseMenu({QStringLiteral("File"), QStringLiteral("Logout")});
  // Some user must be logged in again before the outcome is judged.
  EXPECT_TRUE(J.WaitFor([&] { return J.Session().User() != nullptr; }, 20000)) << "nobody is logged in";
  log(QStringLiteral("told: %1").arg(*refused));
  EXPECT_FALSE(refused->isEmpty()) << "the archived account " << gone.Name.toStdString() << " was let in";
  EXPECT_TRUE(J.Session().User() && J.Session().User()->Username == back.Name)
      << "not logged in as " << back.Name.toStdString() << " after the archived account was refused";
}

// ---- Tags

void TWanderer::tagEditor(TChance &C) {
  // Renaming, deleting and adding all go through the tag manager dialog.
  const QStringList path = menuPathTo(*J.Main().menuBar(), QStringLiteral("actTagEditor"));
  const int what = C.Below(3);  // rename, delete, add
  log(QStringLiteral("%1: %2").arg(path.join(QStringLiteral(" > ")), what == 0 ? "renames a tag" : what == 1 ? "deletes a tag" : "adds a tag"));
  if (path.isEmpty()) return log(QStringLiteral("the tag editor is not offered"));
  const QString name = QStringLiteral("tag %1.%2").arg(FStep).arg(C.Below(1000));
  const bool yes = C.Chance(0.8);
  auto tag = std::make_shared<qint64>(0);
  // Every question, the delete confirmation included, is answered by yes.
  allow(IPrompter::Kind::Question, QString(), yes ? IPrompter::Yes : IPrompter::No);
  // A tag of items the user may not change, or a name taken, is refused and said so.
  allow(IPrompter::Kind::Warning, QString());
  allow(IPrompter::Kind::Information, QString());
  // C is captured by reference, since clickSomeRow draws from the same chance.
  J.OnDialog(QStringLiteral("dlgTagManager"), [=, this, &C](QDialog &D) {
    auto *list = J.Find<QTreeWidget>(QStringLiteral("lvTags"), &D);
    // The name dialog's handler is registered before the button that opens it. OnDialogIfShown
    // lets a disabled button open nothing without harm.
    const auto input = [=, this] {
      J.OnDialogIfShown(QStringLiteral("dlgTagInput"), [=, this](QDialog &T) {
        J.Type(J.Find<QWidget>(QStringLiteral("edtName"), &T), name);
        J.Click(J.Find<QWidget>(QStringLiteral("btnOK"), &T));
        // A dialog still open after OK means the name was refused, so it is cancelled.
        if (T.isVisible()) J.Click(J.Find<QWidget>(QStringLiteral("btnCancel"), &T));
      });
    };
    // Renaming or deleting needs a clicked row. Without one, the step only closes the dialog.
    if (what < 2 && clickSomeRow(C, *list)) {
      *tag = list->currentItem()->data(0, Qt::UserRole).toLongLong();
      log(QStringLiteral("chose %1 (%2)").arg(list->currentItem()->text(0)).arg(*tag));
      if (what == 0) input();
      auto *button = J.Find<QAbstractButton>(what == 0 ? QStringLiteral("btnEditTag") : QStringLiteral("btnDeleteTag"), &D);
      // A disabled button is left alone, and any warning then skips the check.
      if (button->isEnabled()) J.Click(button);
    } else if (what == 2) {
      input();
      // Adding leaves tag at 0, so the check below does nothing for adds.
      if (auto *add = J.Find<QAbstractButton>(QStringLiteral("btnAddTag"), &D); add->isEnabled()) J.Click(add);
    }
    J.Click(J.Find<QWidget>(QStringLiteral("btnClose"), &D));
  });
  J.ChooseMenu(path);
  settle();
  checkStep([=, this] {
    // Adds, rows never chosen and warned steps are not checked.
    if (*tag <= 0 || prompted(IPrompter::Kind::Warning)) return;
    if (what == 0)
      EXPECT_EQ(FChecks.Text(QStringLiteral("SELECT Name FROM Tags WHERE Id = ?"), {*tag}).toStdString(), name.toStdString())
          << "tag " << *tag << " was not renamed as typed";
    // A delete is judged only when its confirmation was asked, meaning the button was pressed and
    // reached the question.
    if (what == 1 && prompted(IPrompter::Kind::Question)) {
      EXPECT_EQ(FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM Tags WHERE Id = ?"), {*tag}), yes ? 0 : 1)
          << "tag " << *tag << (yes ? " was confirmed deleted but is still stored" : " is gone though the user said No");
      // A confirmed delete must also remove the tag from every item.
      if (yes)
        EXPECT_EQ(FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM ItemTags WHERE TagId = ?"), {*tag}), 0)
            << "items still carry the deleted tag " << *tag;
    }
  });
}

// ---- Settings and maintenance

void TWanderer::settingsChange(TChance &C) {
  const QStringList path = menuPathTo(*J.Main().menuBar(), QStringLiteral("actSettings"));
  // Remote mode changes which settings are touched, as the comment below says.
  const bool remote = J.Remote();
  // Remote: other WebDAV settings for the same server; local: the store moves to another folder.
  const int what = C.Below(3);  // the store's settings, the behaviour, cancel
  // The new folder lies under J.Path and reads like "store 5-17" for step 5 and draw 17.
  const QString newRoot = J.Path(QStringLiteral("store %1-%2").arg(FStep).arg(C.Below(1000)));
  log(QStringLiteral("%1: %2").arg(path.join(QStringLiteral(" > ")),
                                   what == 0 ? (remote ? QStringLiteral("new WebDAV settings") : QStringLiteral("moves the store to ") + newRoot)
                                   : what == 1 ? QStringLiteral("other behaviour")
                                               : QStringLiteral("cancels")));
  if (path.isEmpty()) return log(QStringLiteral("the settings are not offered"));
  const QString rootBefore = J.StorageRoot();
  // The answer to any question, such as whether to move the files, is drawn here.
  const bool yes = C.Chance(0.85);
  // The draw is the number of Down presses in the preview scope list, from 0 to 3.
  const int scope = C.Below(4);
  auto urlTyped = std::make_shared<QString>();
  allow(IPrompter::Kind::Question, QString(), yes ? IPrompter::Yes : IPrompter::No);
  // Only this information text is allowed.
  allow(IPrompter::Kind::Information, QStringLiteral("Files moved successfully."));
  J.OnDialog(QStringLiteral("dlgSettings"), [=, this](QDialog &D) {
    auto *tabs = J.Find<QTabWidget>(QStringLiteral("pcSettings"), &D);
    if (what == 0 && !remote) {
      tabs->setCurrentIndex(0);
      // The folder is typed with the platform's separators.
      J.Type(J.Find<QWidget>(QStringLiteral("edtStorageRoot"), &D), QDir::toNativeSeparators(newRoot));
    } else if (what == 0) {
      // The Connection tab is found by its text. If none is named so, the current tab stays.
      for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i) == QLatin1String("Connection")) tabs->setCurrentIndex(i);
      // The same server written another way (with or without the closing slash), its password typed again.
      auto *url = J.Find<QLineEdit>(QStringLiteral("edtWebDAVUrl"), &D);
      QString u = url->text();
      // The closing slash is toggled: a URL ending in "/" loses it, and one without gains it.
      u = u.endsWith(QLatin1Char('/')) ? u.chopped(1) : u + QLatin1Char('/');
      *urlTyped = u;
      J.Type(url, u);
      auto *password = J.Find<QLineEdit>(QStringLiteral("edtWebDAVPassword"), &D);
      // The password is retyped as it stands.
      J.Type(password, password->text());
    } else if (what == 1) {
      tabs->setCurrentIndex(1);
      // The dashboard box is toggled, whatever its state.
      J.Click(J.Find<QWidget>(QStringLiteral("chkShowDashboard"), &D));
      auto *preview = J.Find<QComboBox>(QStringLiteral("cbPreviewScope"), &D);
      J.Click(preview);
      // Keys go to the open popup if there is one, otherwise to the combo box itself.
      for (int i = 0; i < scope; ++i) J.Key(QApplication::activePopupWidget() ? QApplication::activePopupWidget() : preview, Qt::Key_Down);
      J.Key(QApplication::activePopupWidget() ? QApplication::activePopupWidget() : preview, Qt::Key_Return);
    }
    // Cancelling leaves without pressing OK.
    if (what == 2) {
      J.Click(J.Find<QWidget>(QStringLiteral("btnCancel"), &D));
      return;
    }
    J.Click(J.Find<QWidget>(QStringLiteral("btnOK"), &D));
    // A dialog that OK did not close is cancelled.
    if (D.isVisible()) J.Click(J.Find<QWidget>(QStringLiteral("btnCancel"), &D));
  });
  J.ChooseMenu(path);
  settle();
  // Only a local move is checked. Remote and behaviour changes are only exercised.
  if (what == 0 && !remote) {
    const QString now = J.StorageRoot();
    log(QStringLiteral("the store is in %1").arg(now));
    // Without a question no move was offered, so nothing is expected.
    if (!prompted(IPrompter::Kind::Question)) return;
    // After Yes and the success message, the store must be in the new folder. Both sides are
    // compared as absolute paths.
    if (yes && prompted(IPrompter::Kind::Information, QStringLiteral("Files moved successfully.")))
      EXPECT_EQ(QDir(now).absolutePath().toStdString(), QDir(newRoot).absolutePath().toStdString())
          << "the files were said moved, but the store did not follow";
    // After No, the root must be the same text as before.
    if (!yes) EXPECT_EQ(now.toStdString(), rootBefore.toStdString()) << "the store moved though the user said No";
  }
}

void TWanderer::maintenance(TChance &C) {
  const QStringList path = menuPathTo(*J.Main().menuBar(), QStringLiteral("actDBMaintenance"));
  // One of five maintenance buttons is drawn.
  static const char *const buttons[] = {"btnCheck", "btnCompact", "btnOrphans", "btnStats", "btnStoredFiles"};
  const char *button = buttons[C.Below(int(std::size(buttons)))];
  log(QStringLiteral("%1: %2").arg(path.join(QStringLiteral(" > ")), QLatin1String(button)));
  if (path.isEmpty()) return log(QStringLiteral("maintenance is not offered"));
  allow(IPrompter::Kind::Question, QString(), IPrompter::Yes);
  allow(IPrompter::Kind::Information, QString());
  auto report = std::make_shared<QString>();
  J.OnDialog(QStringLiteral("dlgDBMaintenance"), [=, this](QDialog &D) {
    auto *b = J.Find<QAbstractButton>(QLatin1String(button), &D);
    auto *memo = J.Find<QPlainTextEdit>(QStringLiteral("memoLog"), &D);
    // A disabled button is not pressed, but the log is still read.
    if (b->isEnabled()) {
      J.Click(b);
      // The operation works while the buttons wait.
      J.WaitFor([&] { return b->isEnabled(); }, 120000);
    }
    *report = memo->toPlainText();
    J.Click(J.Find<QWidget>(QStringLiteral("btnClose"), &D));
  });
  J.ChooseMenu(path);
  settle();
  // The last three lines are kept. For "a\nb\nc\nd" this gives "b\nc\nd". A report ending in a
  // newline shows only two lines, since its last section is empty.
  const QString last = report->section(QLatin1Char('\n'), -3);
  log(QStringLiteral("its log ends: %1").arg(QString(last).replace(QLatin1Char('\n'), QStringLiteral(" / "))));
  // A failure is any "failed" or "error:" in the whole report, in any case.
  const bool failed =
      report->contains(QLatin1String("failed"), Qt::CaseInsensitive) || report->contains(QLatin1String("error:"), Qt::CaseInsensitive);
  // In an outage the report is where the failure is said.
  if (!FOutageNow) EXPECT_FALSE(failed) << "maintenance " << button << " reports a failure:\n" << report->toStdString();
}

// ---- Templates

void TWanderer::templateManager(TChance &C) {
  const QStringList path = menuPathTo(*J.Main().menuBar(), QStringLiteral("actEdTemplates"));
  // What 0 adds, 1 edits, 2 duplicates and 3 deletes.
  const int what = C.Below(4);  // add, edit, duplicate, delete
  static const char *const names[] = {"adds", "edits", "duplicates", "deletes"};
  log(QStringLiteral("%1: %2 a protocol template").arg(path.join(QStringLiteral(" > ")), QLatin1String(names[what])));
  if (path.isEmpty()) return log(QStringLiteral("the template manager is not offered"));
  const QString name = QStringLiteral("Template %1.%2").arg(FStep).arg(C.Below(1000));
  const QString description = QStringLiteral("template of step %1").arg(FStep);
  const bool yes = C.Chance(0.8);
  // The chosen Id and whether the editor closed on OK reach the check through these shared values.
  auto chosen = std::make_shared<qint64>(0);
  auto edited = std::make_shared<bool>(false);
  allow(IPrompter::Kind::Question, QString(), yes ? IPrompter::Yes : IPrompter::No);
  allow(IPrompter::Kind::Information, QString());
  allow(IPrompter::Kind::Warning, QString());
  allow(IPrompter::Kind::Error, QString());
  // Only added and duplicated templates get the new name, so a duplicate can be found by it. An
  // edit changes only the description. An added template also gets a category and one section.
  const auto editor = [=, this](bool New) {
    J.OnDialogIfShown(QStringLiteral("dlgTemplateEditor"), [=, this](QDialog &E) {
      if (New || what == 2) J.Type(J.Find<QWidget>(QStringLiteral("edtName"), &E), name);
      J.Type(J.Find<QWidget>(QStringLiteral("edtDescription"), &E), description);
      if (New) {
        J.Type(J.Find<QWidget>(QStringLiteral("edtCategory"), &E), QStringLiteral("Wander"));
        J.Click(J.Find<QWidget>(QStringLiteral("btnAddSection"), &E));
      }
      J.Click(J.Find<QWidget>(QStringLiteral("btnOK"), &E));
      *edited = !E.isVisible();
      if (E.isVisible()) J.ClickButton(&E, QStringLiteral("Cancel"));
    });
  };
  // C is captured by reference, since clickSomeRow draws from the same chance.
  J.OnDialog(QStringLiteral("edTemplates"), [=, this, &C](QDialog &D) {
    auto *list = J.Find<QTreeWidget>(QStringLiteral("lvTemplates"), &D);
    if (what == 0) {
      editor(true);
      // The editor's handler is registered before Add opens it.
      J.ClickButton(&D, QStringLiteral("Add"));
    } else if (clickSomeRow(C, *list)) {
      *chosen = list->currentItem()->data(0, Qt::UserRole).toLongLong();
      log(QStringLiteral("chose %1 (%2)").arg(list->currentItem()->text(0)).arg(*chosen));
      // Deleting opens no editor, so no handler is registered for it.
      if (what != 3) editor(false);
      J.Click(J.Find<QWidget>(what == 1 ? QStringLiteral("btnEdit") : what == 2 ? QStringLiteral("btnDuplicate") : QStringLiteral("btnDelete"), &D));
    }
    J.Click(J.Find<QWidget>(QStringLiteral("btnClose"), &D));
  });
  J.ChooseMenu(path);
  settle();
  checkStep([=, this] {
    // Any warning or error means a refusal, and nothing is checked.
    if (prompted(IPrompter::Kind::Warning) || prompted(IPrompter::Kind::Error)) return;
    // An added or duplicated template must be stored exactly once with this name and description.
    if ((what == 0 || what == 2) && *edited)
      EXPECT_EQ(FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM Templates WHERE Name = ? AND Description = ?"), {name, description}), 1)
          << "the template \"" << name.toStdString() << "\" is not stored once";
    // The edited description may sit on the template itself or on a row whose ParentId is it, so
    // either counts.
    if (what == 1 && *edited)
      EXPECT_GE(FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM Templates WHERE (Id = ? OR ParentId = ?) AND Description = ?"),
                            {*chosen, *chosen, description}),
                1)
          << "template " << *chosen << " was not saved as typed";
    // A template protocols were filled in with keeps its form.
    if (what == 3 && *chosen > 0 && FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM LabEntries WHERE TemplateId = ?"), {*chosen}) > 0)
      EXPECT_EQ(FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM Templates WHERE Id = ?"), {*chosen}), 1)
          << "template " << *chosen << " was removed though protocols were filled in with it";
  });
}

void TWanderer::experimentTemplates(TChance &C) {
  const QStringList path = menuPathTo(*J.Main().menuBar(), QStringLiteral("actExpTemplates"));
  // What 0 adds, 1 edits a node, 2 duplicates and 3 deletes.
  const int what = C.Below(4);  // add, edit a node, duplicate, delete
  static const char *const names[] = {"adds", "edits a node of", "duplicates", "deletes"};
  log(QStringLiteral("%1: %2 an experiment template").arg(path.join(QStringLiteral(" > ")), QLatin1String(names[what])));
  if (path.isEmpty()) return log(QStringLiteral("the experiment templates are not offered"));
  const QString name = QStringLiteral("Experiment %1.%2").arg(FStep).arg(C.Below(1000));
  // Plain letters: the structure is stored as JSON, which may escape others.
  const QString title = QStringLiteral("Node %1.%2").arg(FStep).arg(C.Below(1000));
  const bool yes = C.Chance(0.8);
  auto chosen = std::make_shared<qint64>(0);
  auto saved = std::make_shared<bool>(false);
  allow(IPrompter::Kind::Question, QString(), yes ? IPrompter::Yes : IPrompter::No);
  allow(IPrompter::Kind::Information, QString());
  allow(IPrompter::Kind::Warning, QString());
  // C is captured by reference, since clickSomeRow draws from the same chance.
  J.OnDialog(QStringLiteral("dlgExperimentTemplate"), [=, this, &C](QDialog &D) {
    auto *list = J.Find<QTreeWidget>(QStringLiteral("tvTemplates"), &D);
    if (what == 0) {
      // The name prompt is found by its object name and typed into its first line edit.
      J.OnDialog(QStringLiteral("QInputDialog"), [=, this](QDialog &I) {
        if (auto *edit = I.findChild<QLineEdit *>()) J.Type(edit, name);
        J.ClickButton(&I, QStringLiteral("OK"));
      });
      J.Click(J.Find<QWidget>(QStringLiteral("btnAdd"), &D));
    } else if (clickSomeRow(C, *list) && list->currentItem()->parent()) {
      *chosen = FChecks.Int(QStringLiteral("SELECT Id FROM ExperimentTemplates WHERE Name = ? ORDER BY Id DESC"),
                            {list->currentItem()->text(0)});
      log(QStringLiteral("chose %1 (%2)").arg(list->currentItem()->text(0)).arg(*chosen));
      if (what == 1) {
        auto *nodes = J.Find<QTreeWidget>(QStringLiteral("tvStructure"), &D);
        // A node of the template's structure is clicked before its title can be edited.
        if (clickSomeRow(C, *nodes)) {
          auto *edit = J.Find<QLineEdit>(QStringLiteral("edtNodeTitle"), &D);
          // A disabled title field means nothing is typed or saved.
          if (edit->isEnabled()) {
            J.Type(edit, title);
            J.Click(J.Find<QWidget>(QStringLiteral("btnSave"), &D));
            *saved = true;
          }
        }
      } else {
        J.Click(J.Find<QWidget>(what == 2 ? QStringLiteral("btnDuplicate") : QStringLiteral("btnDelete"), &D));
      }
    }
    J.Click(J.Find<QWidget>(QStringLiteral("btnClose"), &D));
  });
  J.ChooseMenu(path);
  settle();
  checkStep([=, this] {
    // A warning skips every check.
    if (prompted(IPrompter::Kind::Warning)) return;
    // A new experiment template must be stored exactly once under its name.
    if (what == 0)
      EXPECT_EQ(FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM ExperimentTemplates WHERE Name = ?"), {name}), 1)
          << "the experiment template \"" << name.toStdString() << "\" is not stored once";
    // The node's title must appear somewhere in the stored structure text.
    if (what == 1 && *saved && *chosen > 0)
      EXPECT_TRUE(FChecks.Text(QStringLiteral("SELECT StructureJSON FROM ExperimentTemplates WHERE Id = ?"), {*chosen}).contains(title))
          << "the node's title typed is not in experiment template " << *chosen;
    // A delete is judged only when a question was asked. Yes must remove the template, and No must
    // keep it.
    if (what == 3 && *chosen > 0 && prompted(IPrompter::Kind::Question))
      EXPECT_EQ(FChecks.Int(QStringLiteral("SELECT COUNT(*) FROM ExperimentTemplates WHERE Id = ?"), {*chosen}), yes ? 0 : 1)
          << "experiment template " << *chosen << (yes ? " was confirmed deleted but is still stored" : " is gone though the user said No");
  });
}

}  // namespace journey::wandering
