// The editor windows: they show the logic's rows and send every change
// through it. Each modal window is driven from a timer and closed by its
// own button, so no test waits on a user.
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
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
    QTimer::singleShot(0, &form, [&form, Steps] {
      Steps();
      form.btnSave->click();
    });
  }
  static QStringList column(QTableView *grid, int c) {
    QStringList out;
    for (int r = 0; r < grid->model()->rowCount(); ++r) out << grid->model()->index(r, c).data().toString();
    return out;
  }
};

TEST_P(EditorForms, FileTypeGridAddsFiltersAndRefusesDeletionInUse) {
  TedFileTypes form(prompter);
  TFileTypesLogic logic(*dm, prompter);
  drive(form, [&] {
    EXPECT_EQ(form.windowTitle(), "File Types");
    EXPECT_EQ(column(form.DBGrid1, 0), (QStringList{"pdf", "png"}));
    // Delete pdf: asked, then refused by the model.
    form.SelectId(pdf->Id);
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
  form.AskText = [](const QString &, const QString &, const QString &) { return QStringLiteral("Acoustics"); };
  QTimer::singleShot(0, &form, [&] {
    EXPECT_EQ(form.lbCategories->item(0)->text(), "All");
    EXPECT_EQ(form.DBGrid1->model()->rowCount(), 1);
    form.lbCategories->setCurrentRow(2);
    EXPECT_EQ(form.DBGrid1->model()->rowCount(), 0);
    form.lbCategories->setCurrentRow(1);
    EXPECT_EQ(form.DBGrid1->model()->rowCount(), 1);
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
    EXPECT_EQ(form.btnArchive->text(), "Unarchive");
    form.btnArchive->click();
    EXPECT_EQ(form.btnArchive->text(), "Archive");
    form.edPassword->setText("fresh pw");
    form.btnSetPassword->click();
    EXPECT_TRUE(form.edPassword->text().isEmpty());
  });
  form.ShowEditor(logic);
  EXPECT_FALSE(dm->Users().GetUser(zed->Id)->IsArchived);
  EXPECT_TRUE(dm->Users().Login("zed", "fresh pw"));
}

TEST_P(EditorForms, CredentialsWindowSavesOwnerOnlyFile) {
  const QString file = QString::fromStdString(db->dir().file("creds.txt").string());
  TdlgCredentials d({"aberg\tAbc12345"}, prompter);
  d.AskFileName = [&] { return file; };
  EXPECT_EQ(d.windowTitle(), "Imported User Credentials");
  EXPECT_EQ(d.Memo->toPlainText(), "Username\tPassword\n--------\t--------\naberg\tAbc12345");
  d.btnSaveToFile->click();
  namespace fs = std::filesystem;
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
  const std::vector<Case> cases = {
      {"below the anchor", QRect(100, 100, 22, 22), QPoint(100, 122)},
      {"right edge: moved left", QRect(900, 100, 22, 22), QPoint(625, 122)},
      {"bottom: above the anchor", QRect(100, 700, 22, 22), QPoint(100, 500)},
  };
  for (const Case &c : cases) EXPECT_EQ(TdlgGreekPicker::Placement(c.anchor, size, screen), c.want) << c.name;
}

}  // namespace
INSTANTIATE_TEST_SUITE_P(SQLite, EditorForms, ::testing::Values(qortest::Backend::SQLite), qortest::backendName);
}  // namespace mdtest
