// The editor windows: they show the logic's rows and send every change
// through it. Each modal window is driven from a timer and closed by its
// own button, so no test waits on a user.
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <filesystem>

#include "MasterDataFixture.h"
#include "masterdata/dlg_Credentials.h"
#include "masterdata/dlg_GreekPicker.h"
#include "masterdata/ed_ActionTypes.h"
#include "masterdata/ed_RefData.h"
#include "masterdata/ed_Users.h"
#include "masterdata/ed_ValueTypes.h"
#include "models/unit_ActionTypeModel.h"
#include "models/unit_FileTypeModel.h"
#include "models/unit_UserModel.h"
#include "masterdata/unit_RefDataEditors.h"
#include "masterdata/unit_UserEditorLogic.h"

namespace mdtest {
namespace {

class EditorForms : public MasterDataFixture {
 protected:
  // Runs Steps once the modal window is up, then closes it.
  template <class Form>
  void drive(Form &form, std::function<void()> Steps) {
    // With a 0 ms delay, Steps runs once Show has entered its modal loop. Steps is copied into the
    // lambda because drive returns before it runs. form is captured by reference, so it must
    // outlive the window.
    QTimer::singleShot(0, &form, [&form, Steps] {
      Steps();
      // btnSave is the closing button. Clicking it last ends the modal loop, so Show returns and
      // the checks on what closing posted or asked can run.
      form.btnSave->click();
    });
  }
  static QStringList column(QTableView *grid, int c) {
    QStringList out;
    for (int r = 0; r < grid->model()->rowCount(); ++r) out << grid->model()->index(r, c).data().toString();
    return out;
  }
  // A mouse click on the grid row whose first column reads Text.
  static void clickRow(QTableView *grid, const QString &Text) {
    for (int r = 0; r < grid->model()->rowCount(); ++r) {
      const QModelIndex i = grid->model()->index(r, 0);
      if (i.data().toString() != Text) continue;
      // Clicks the centre of the cell, so the selection changes through the view's own mouse
      // handling, as a user's click would.
      QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(i).center());
      return;
    }
    // Reached only when no row matches. The failure does not stop the test.
    ADD_FAILURE() << "no row " << Text.toStdString();
  }
  // Replaces an edit's text by typing, as a user does.
  static void type(QWidget *Edit, const QString &Text) {
    // Ctrl+A and then Delete clear the old text, so Text replaces it instead of being appended. An
    // empty Text just clears the edit.
    QTest::keyClick(Edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(Edit, Qt::Key_Delete);
    QTest::keyClicks(Edit, Text);
  }
  static void click(QWidget *Button) { QTest::mouseClick(Button, Qt::LeftButton); }
  QString stored(const QString &Sql, qint64 Id) {
    // Reads the value straight from the database, with Id bound as the one parameter, so a check
    // sees what was posted and not what the window shows.
    return qor::db::toText(dm->Manager().Connection().scalar(Sql, {Id}));
  }
  // Gives the first column of the current row, whichever column the current index is in.
  QString selectedFirstColumn(QTableView *grid) { return grid->currentIndex().siblingAtColumn(0).data().toString(); }
};

// Typed edits are posted as a data set posts them: when another row is
// clicked, when a new record is started, and when the window is closed by
// its button or by Escape.
TEST_P(EditorForms, TypedEditsArePostedOnRowChangeAndClose) {
  TedFileTypes form(prompter);
  TFileTypesLogic logic(*dm, prompter);
  drive(form, [&] {
    // The typed description is left unposted. The click on png must post it before the selection
    // moves.
    clickRow(form.DBGrid1, "pdf");
    type(form.Editor("Description"), "Portable document format");
    clickRow(form.DBGrid1, "png");
    EXPECT_EQ(stored("SELECT Description FROM FileTypes WHERE Id = ?", pdf->Id), "Portable document format");
    EXPECT_EQ(selectedFirstColumn(form.DBGrid1), "png");
    EXPECT_EQ(qobject_cast<QLineEdit *>(form.Editor("Description"))->text(), "Picture");
    type(form.Editor("Description"), "Raster picture");
    // Starting a new record posts the png edit, as the next check reads it from the database.
    click(form.btnInsert);
    EXPECT_EQ(stored("SELECT Description FROM FileTypes WHERE Id = ?", png->Id), "Raster picture");
    type(form.Editor("Ext"), "csv");
    type(form.Editor("Description"), "Table");
  });  // closed by "Close" with the new record typed, not saved
  // Blocks until the driven steps close the window. Closing posts the typed csv record, so it can
  // then be found by extension.
  form.Show(logic);
  EXPECT_TRUE(dm->FileTypes().GetFileTypeByExt("csv"));

  QTimer::singleShot(0, &form, [&] {
    clickRow(form.DBGrid1, "png");
    type(form.Editor("Description"), "Picture again");
    // Escape closes the modal window, and the typed description must still be posted.
    QTest::keyClick(&form, Qt::Key_Escape);
  });
  form.Show(logic);
  EXPECT_EQ(stored("SELECT Description FROM FileTypes WHERE Id = ?", png->Id), "Picture again");
  prompter.VerifyDone();
}

// Edits the model refuses stay on screen with their record; closing then
// asks whether to discard them.
TEST_P(EditorForms, RefusedEditsKeepTheirRecordAndCloseAsks) {
  TedEquipmentTypes form(prompter);
  TEquipmentTypesLogic logic(*dm, prompter);
  QTimer::singleShot(0, &form, [&] {
    clickRow(form.DBGrid1, "Furnace");
    // An empty Type is refused with a warning, so the click on Press leaves the selection on
    // Furnace.
    type(form.Editor("Type_"), "");
    prompter.ExpectWarn("Type is required.");
    clickRow(form.DBGrid1, "Press");
    EXPECT_EQ(selectedFirstColumn(form.DBGrid1), "Furnace");
    EXPECT_EQ(form.CurrentId(), furnace->Id);
    EXPECT_TRUE(qobject_cast<QLineEdit *>(form.Editor("Type_"))->text().isEmpty()) << "the user's edit stays";
    type(form.Editor("Description"), "kept?");
    prompter.ExpectWarn("Type is required.");
    // Each try to close warns again and then asks. No keeps the window open, as the next check
    // shows.
    prompter.ExpectAsk("Close and discard your changes?", IPrompter::No);
    click(form.btnSave);
    EXPECT_TRUE(form.isVisible());
    prompter.ExpectWarn("Type is required.");
    // Yes discards the edits: the database keeps Furnace, and the typed description never lands.
    prompter.ExpectAsk("Close and discard your changes?", IPrompter::Yes);
    click(form.btnSave);
  });
  form.Show(logic);
  prompter.VerifyDone();
  EXPECT_EQ(stored("SELECT Type FROM EquipmentTypes WHERE Id = ?", furnace->Id), "Furnace");
  EXPECT_NE(stored("SELECT Description FROM EquipmentTypes WHERE Id = ?", furnace->Id), "kept?");
}

// Choosing an action type's equipment stores the record at once.
TEST_P(EditorForms, ActionTypeEquipmentChoicePostsAtOnce) {
  TedActionTypes form(prompter);
  TActionTypesLogic logic(*dm, prompter);
  drive(form, [&] {
    clickRow(form.DBGrid1, "Anneal");
    type(form.Editor("Description"), "Heat, then cool slowly");
    auto *equipment = qobject_cast<QComboBox *>(form.Editor("Equipment"));
    // An ASSERT inside the lambda only returns from the lambda, and drive still clicks btnSave
    // afterwards.
    ASSERT_EQ(equipment->currentText(), "(none)");
    equipment->setFocus();
    // With focus set, Down picks the next entry. The choice posts at once, together with the typed
    // description, so the form is not modified afterwards.
    QTest::keyClick(equipment, Qt::Key_Down);
    EXPECT_EQ(equipment->currentText(), "Tube oven (Heatco)");
    EXPECT_EQ(stored("SELECT EquipmentId FROM ActionTypes WHERE Id = ?", anneal->Id), QString::number(tubeOven->Id));
    EXPECT_EQ(stored("SELECT Description FROM ActionTypes WHERE Id = ?", anneal->Id), "Heat, then cool slowly");
    EXPECT_FALSE(form.IsModified());
  });
  form.ShowEditor(logic);
  prompter.VerifyDone();
}

// A password set for a new account before it is saved is the password it
// gets; the edit is emptied and says so.
TEST_P(EditorForms, SetPasswordOnANewUserIsKeptForItsSave) {
  TedUsers form(prompter);
  TUserEditorLogic logic(*dm, prompter, false);
  drive(form, [&] {
    click(form.btnInsert);
    type(form.Editor("Username"), "nina");
    type(form.Editor("LastName"), "Neu");
    // The first Set Password click, with the edit empty, only warns.
    prompter.ExpectWarn("Password cannot be empty.");
    click(form.btnSetPassword);
    type(form.edPassword, "first pw");
    click(form.btnSetPassword);
    EXPECT_TRUE(form.edPassword->text().isEmpty());
    EXPECT_TRUE(form.edPassword->placeholderText().contains("Password set"));
    // Posting the new record uses the password set before it, which the login after closing
    // proves.
    click(form.btnPost);
    EXPECT_NE(form.CurrentId(), 0);
  });
  form.ShowEditor(logic);
  prompter.VerifyDone();
  EXPECT_TRUE(dm->Users().Login("nina", "first pw"));
}

TEST_P(EditorForms, FileTypeGridAddsFiltersAndRefusesDeletionInUse) {
  TedFileTypes form(prompter);
  TFileTypesLogic logic(*dm, prompter);
  drive(form, [&] {
    EXPECT_EQ(form.windowTitle(), "File Types");
    EXPECT_EQ(column(form.DBGrid1, 0), (QStringList{"pdf", "png"}));
    // Delete pdf: asked, then refused by the model.
    form.SelectId(pdf->Id);
    // Delete asks first and Ok goes on. The model then refuses because pdf is in use, so both rows
    // stay.
    prompter.ExpectAsk("Delete record?", IPrompter::Ok);
    prompter.ExpectWarn("Cannot delete");
    form.btnDelete->click();
    EXPECT_EQ(form.DBGrid1->model()->rowCount(), 2);
    // A new record through the edits.
    form.btnInsert->click();
    qobject_cast<QLineEdit *>(form.Editor("Ext"))->setText("csv");
    qobject_cast<QLineEdit *>(form.Editor("Description"))->setText("Table");
    form.btnPost->click();
    EXPECT_EQ(column(form.DBGrid1, 0), (QStringList{"pdf", "png", "csv"}));
    // The filter ignores case: CSV finds csv.
    form.edFilter->setText("CSV");
    EXPECT_EQ(column(form.DBGrid1, 0), (QStringList{"csv"}));
  });
  form.Show(logic);
  EXPECT_TRUE(dm->FileTypes().GetFileTypeByExt("csv"));
  EXPECT_EQ(form.DBGrid1->model(), nullptr);  // unbound after closing
}

TEST_P(EditorForms, ActionTypeEquipmentFollowsTypeAndLinksChangeAtOnce) {
  TedActionTypes form(prompter);
  TActionTypesLogic logic(*dm, prompter);
  QTimer::singleShot(0, &form, [&] {
    form.SelectId(anneal->Id);
    auto *equipment = qobject_cast<QComboBox *>(form.Editor("Equipment"));
    EXPECT_TRUE(equipment->isEnabled());
    EXPECT_EQ(equipment->count(), 2);
    qobject_cast<QComboBox *>(form.Editor("EquipmentType"))->setCurrentIndex(2);  // Press: no equipment
    EXPECT_FALSE(equipment->isEnabled());
    // The filter narrows the file-type list to png. Checking it links png to anneal at once, so
    // anneal then has two file types.
    form.FFilterEdit->setText("png");
    ASSERT_EQ(form.clbFileTypes->count(), 1);
    form.clbFileTypes->item(0)->setCheckState(Qt::Checked);
    EXPECT_EQ(dm->ActionTypes().GetFileTypes(anneal->Id).size(), 2u);
    form.btnSave->click();
  });
  form.ShowEditor(logic);
}

TEST_P(EditorForms, ValueTypeCategoriesFilterTheGrid) {
  TedValueTypes form(prompter);
  TCsvCategoryNumbers numbers;
  TValueTypesLogic logic(*dm, prompter, numbers);
  // Replaces the text prompt, so Add gets Acoustics without a dialog.
  form.AskText = [](const QString &, const QString &, const QString &) { return QStringLiteral("Acoustics"); };
  QTimer::singleShot(0, &form, [&] {
    EXPECT_EQ(form.lbCategories->item(0)->text(), "All");
    EXPECT_EQ(form.DBGrid1->model()->rowCount(), 1);
    // Judging by the grid counts, row 1 holds the one value type and row 2 holds none.
    form.lbCategories->setCurrentRow(2);
    EXPECT_EQ(form.DBGrid1->model()->rowCount(), 0);
    form.lbCategories->setCurrentRow(1);
    EXPECT_EQ(form.DBGrid1->model()->rowCount(), 1);
    // Found by object name. The new category is added as the last entry of the list.
    form.findChild<QPushButton *>("btnAdd")->click();
    EXPECT_EQ(form.lbCategories->item(form.lbCategories->count() - 1)->text(), "Acoustics");
    form.btnSave->click();
  });
  form.ShowEditor(logic);
}

TEST_P(EditorForms, UserEditorHidesPasswordsAndTogglesArchive) {
  TedUsers form(prompter);
  TUserEditorLogic logic(*dm, prompter, true);
  drive(form, [&] {
    for (int c = 0; c < form.DBGrid1->model()->columnCount(); ++c)
      EXPECT_NE(form.DBGrid1->model()->headerData(c, Qt::Horizontal).toString(), "Password");
    EXPECT_EQ(form.edPassword->echoMode(), QLineEdit::Password);
    form.SelectId(zed->Id);
    // Unarchive shows zed starts archived. One click flips the button, and the check after closing
    // shows it flips the stored flag too.
    EXPECT_EQ(form.btnArchive->text(), "Unarchive");
    form.btnArchive->click();
    EXPECT_EQ(form.btnArchive->text(), "Archive");
    form.edPassword->setText("fresh pw");
    // Stores fresh pw and empties the edit. The login after closing proves the password was
    // stored.
    form.btnSetPassword->click();
    EXPECT_TRUE(form.edPassword->text().isEmpty());
  });
  form.ShowEditor(logic);
  EXPECT_FALSE(dm->Users().GetUser(zed->Id)->IsArchived);
  EXPECT_TRUE(dm->Users().Login("zed", "fresh pw"));
}

TEST_P(EditorForms, CredentialsWindowSavesOwnerOnlyFile) {
  const QString file = QString::fromStdString(db->dir().file("creds.txt").string());
  // One imported line, a username and a password separated by a tab. The memo shows it under a
  // header line and a line of dashes.
  TdlgCredentials d({"aberg\tAbc12345"}, prompter);
  // Replaces the save dialog with a fixed path.
  d.AskFileName = [&] { return file; };
  EXPECT_EQ(d.windowTitle(), "Imported User Credentials");
  EXPECT_EQ(d.Memo->toPlainText(), "Username\tPassword\n--------\t--------\naberg\tAbc12345");
  d.btnSaveToFile->click();
  namespace fs = std::filesystem;
  // Only the owner's read and write bits may be set, i.e. 0600.
  EXPECT_EQ(fs::status(file.toStdString()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST(GreekPicker, StaysOnTheScreen) {
  const QRect screen(0, 0, 1000, 800);
  const QSize size(375, 200);
  struct Case {
    const char *name;
    QRect anchor;
    QPoint want;
  };
  // The screen is 1000x800 and the picker 375x200. Below the anchor: y = 100 + 22 = 122. At the
  // right edge: x = 1000 - 375 = 625. At the bottom, 722 + 200 > 800, so it goes above: y = 700 -
  // 200 = 500.
  const std::vector<Case> cases = {
      {"below the anchor", QRect(100, 100, 22, 22), QPoint(100, 122)},
      {"right edge: moved left", QRect(900, 100, 22, 22), QPoint(625, 122)},
      {"bottom: above the anchor", QRect(100, 700, 22, 22), QPoint(100, 500)},
  };
  for (const Case &c : cases) EXPECT_EQ(TdlgGreekPicker::Placement(c.anchor, size, screen), c.want) << c.name;
}

}  // namespace
// The suite runs once for each backend value listed. Here that is only SQLite, named by
// backendName.
INSTANTIATE_TEST_SUITE_P(SQLite, EditorForms, ::testing::Values(qortest::Backend::SQLite), qortest::backendName);
}  // namespace mdtest
