// The editor windows: they show the logic's rows and send every change
// through it. Each modal window is driven from a timer and closed by its
// own button, so no test waits on a user.
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QIcon>
#include <QPainter>
#include <QTest>
#include <QToolButton>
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
#include "masterdata/ed_FileTypes.h"
#include "masterdata/ed_RefData.h"
#include "masterdata/ed_Users.h"
#include "masterdata/ed_ValueTypes.h"
#include "models/unit_ActionTypeModel.h"
#include "models/unit_FileTypeModel.h"
#include "models/unit_UserModel.h"
#include "masterdata/unit_FileTypeIcon.h"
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
  // A mouse click on the grid row whose first column reads Text.
  static void clickRow(QTableView *grid, const QString &Text) {
    for (int r = 0; r < grid->model()->rowCount(); ++r) {
      const QModelIndex i = grid->model()->index(r, 0);
      if (i.data().toString() != Text) continue;
      QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(i).center());
      return;
    }
    ADD_FAILURE() << "no row " << Text.toStdString();
  }
  // Replaces an edit's text by typing, as a user does.
  static void type(QWidget *Edit, const QString &Text) {
    QTest::keyClick(Edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(Edit, Qt::Key_Delete);
    QTest::keyClicks(Edit, Text);
  }
  static void click(QWidget *Button) { QTest::mouseClick(Button, Qt::LeftButton); }
  QString stored(const QString &Sql, qint64 Id) {
    return qor::db::toText(dm->Manager().Connection().scalar(Sql, {Id}));
  }
  QString selectedFirstColumn(QTableView *grid) { return grid->currentIndex().siblingAtColumn(0).data().toString(); }
};

// Typed edits are posted as a data set posts them: when another row is
// clicked, when a new record is started, and when the window is closed by
// its button. Escape posts nothing: it asks, and discards only on Yes.
TEST_P(EditorForms, TypedEditsArePostedOnRowChangeAndClose) {
  TedFileTypes form(prompter);
  TFileTypesLogic logic(*dm, prompter);
  drive(form, [&] {
    clickRow(form.DBGrid1, "pdf");
    type(form.Editor("Description"), "Portable document format");
    clickRow(form.DBGrid1, "png");
    EXPECT_EQ(stored("SELECT Description FROM FileTypes WHERE Id = ?", pdf->Id), "Portable document format");
    EXPECT_EQ(selectedFirstColumn(form.DBGrid1), "png");
    EXPECT_EQ(qobject_cast<QLineEdit *>(form.Editor("Description"))->text(), "Picture");
    type(form.Editor("Description"), "Raster picture");
    click(form.btnInsert);
    EXPECT_EQ(stored("SELECT Description FROM FileTypes WHERE Id = ?", png->Id), "Raster picture");
    type(form.Editor("Ext"), "csv");
    type(form.Editor("Description"), "Table");
  });  // closed by "Close" with the new record typed, not saved
  form.Show(logic);
  EXPECT_TRUE(dm->FileTypes().GetFileTypeByExt("csv"));

  QTimer::singleShot(0, &form, [&] {
    clickRow(form.DBGrid1, "png");
    type(form.Editor("Description"), "Picture again");
    prompter.ExpectAsk("Discard your unsaved changes to this record?", IPrompter::No);
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(qobject_cast<QLineEdit *>(form.Editor("Description"))->text(), "Picture again");
    prompter.ExpectAsk("Discard your unsaved changes to this record?", IPrompter::Yes);
    QTest::keyClick(&form, Qt::Key_Escape);
  });
  form.Show(logic);
  EXPECT_EQ(stored("SELECT Description FROM FileTypes WHERE Id = ?", png->Id), "Raster picture");
  prompter.VerifyDone();
}

// A window whose first read fails (the connection lost) keeps nothing of
// the logic that went with the failure: the recovery question that follows
// turns the event loop, and the grid's next layout must not reach it. The
// same window opens normally once the notebook answers again.
TEST_P(EditorForms, AWindowWhoseFirstReadFailsKeepsNothingOfItsLogic) {
  TedFileTypes form(prompter);
  auto &c = dm->Manager().Connection();
  c.exec("ALTER TABLE " + c.quote("FileTypes") + " RENAME TO " + c.quote("FileTypesAway"));
  {
    TFileTypesLogic logic(*dm, prompter);
    EXPECT_ANY_THROW(form.ShowEditor(logic));
  }
  EXPECT_EQ(form.DBGrid1->model(), nullptr);
  (void)form.DBGrid1->horizontalHeader()->sizeHint();
  QTest::qWait(20);
  c.exec("ALTER TABLE " + c.quote("FileTypesAway") + " RENAME TO " + c.quote("FileTypes"));
  TFileTypesLogic logic(*dm, prompter);
  drive(form, [&] { EXPECT_TRUE(column(form.DBGrid1, 0).contains("pdf")); });
  form.ShowEditor(logic);
}

// Edits the model refuses stay on screen with their record; closing then
// asks whether to discard them.
TEST_P(EditorForms, RefusedEditsKeepTheirRecordAndCloseAsks) {
  TedEquipmentTypes form(prompter);
  TEquipmentTypesLogic logic(*dm, prompter);
  QTimer::singleShot(0, &form, [&] {
    clickRow(form.DBGrid1, "Furnace");
    type(form.Editor("Type_"), "");
    prompter.ExpectWarn("Type is required.");
    clickRow(form.DBGrid1, "Press");
    EXPECT_EQ(selectedFirstColumn(form.DBGrid1), "Furnace");
    EXPECT_EQ(form.CurrentId(), furnace->Id);
    EXPECT_TRUE(qobject_cast<QLineEdit *>(form.Editor("Type_"))->text().isEmpty()) << "the user's edit stays";
    type(form.Editor("Description"), "kept?");
    prompter.ExpectWarn("Type is required.");
    prompter.ExpectAsk("Close and discard your changes?", IPrompter::No);
    click(form.btnSave);
    EXPECT_TRUE(form.isVisible());
    prompter.ExpectWarn("Type is required.");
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
    ASSERT_EQ(equipment->currentText(), "(none)");
    equipment->setFocus();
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
    prompter.ExpectWarn("Password cannot be empty.");
    click(form.btnSetPassword);
    type(form.edPassword, "first pw");
    click(form.btnSetPassword);
    EXPECT_TRUE(form.edPassword->text().isEmpty());
    EXPECT_TRUE(form.edPassword->placeholderText().contains("Password set"));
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
  form.ShowEditor(logic);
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

// The colour of the picture's middle, where every test picture is one colour.
QColor middle(const QImage &Image) { return Image.pixelColor(Image.width() / 2, Image.height() / 2); }
QImage storedIcon(TDataModel &Model, qint32 Id) { return IconFieldImage(Model.FileTypes().GetFileType(Id)->Icon); }

TEST_P(EditorForms, FileTypePicturesComeFromTheIconThemeOrAChosenFile) {
  ASSERT_TRUE(EnsureIconTheme(false)) << "no icon theme: breeze-icon-theme is installed by tools/install-deps";
  // png already has a picture of its own (green); pdf, written without its dot, has none.
  QImage green(32, 32, QImage::Format_RGB32);
  green.fill(Qt::green);
  png->Icon = IconFieldBytes(green);
  dm->Manager().Flush(png);
  // Picture files of the kinds Qt reads, each one colour.
  qortest::TempDir files;
  const auto solid = [](QColor C, int Size) {
    QImage i(Size, Size, QImage::Format_ARGB32);
    i.fill(C);
    return i;
  };
  const QString pngFile = QString::fromStdString(files.file("red.png").string());
  const QString icoFile = QString::fromStdString(files.file("blue.ico").string());
  const QString svgFile = QString::fromStdString(files.file("yellow.svg").string());
  const QString textFile = QString::fromStdString(files.file("notes.txt").string());
  ASSERT_TRUE(solid(Qt::red, 64).save(pngFile));
  ASSERT_TRUE(solid(Qt::blue, 48).save(icoFile, "ICO"));
  QFile svg(svgFile);
  ASSERT_TRUE(svg.open(QIODevice::WriteOnly));
  svg.write(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\"><rect width=\"16\" height=\"16\" "
      "fill=\"#ffff00\"/></svg>");
  svg.close();
  QFile text(textFile);
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("no picture");
  text.close();

  TedFileTypes form(prompter);
  TFileTypesLogic logic(*dm, prompter);
  QString chosen;
  form.AskIconFile = [&] { return chosen; };
  const auto shownMiddle = [&] { return middle(form.imgIcon->icon().pixmap(32, 32).toImage()); };
  drive(form, [&] {
    const QColor ground = form.palette().color(QPalette::Button);
    // pdf, shown first: the theme's pdf icon is shown and stored as a 32 x 32 BMP.
    form.SelectId(pdf->Id);
    const QImage theme = ExtensionIconImage("pdf", ground);
    EXPECT_EQ(theme, ExtensionIconImage(".pdf", ground));
    EXPECT_NE(theme, ExtensionIconImage(".png", ground)) << "the pdf and png types differ in the theme";
    const QImage pdfIcon = storedIcon(*dm, pdf->Id);
    ASSERT_EQ(pdfIcon.size(), QSize(32, 32));
    EXPECT_TRUE(dm->FileTypes().GetFileType(pdf->Id)->Icon.startsWith("BM"));
    EXPECT_EQ(pdfIcon.convertToFormat(QImage::Format_RGB32), theme.convertToFormat(QImage::Format_RGB32));
    // png keeps and shows its own picture.
    form.SelectId(png->Id);
    EXPECT_EQ(middle(storedIcon(*dm, png->Id)), QColor(Qt::green));
    EXPECT_EQ(shownMiddle(), QColor(Qt::green));

    // A click on the picture chooses a picture file; each kind is drawn at 32 x 32 and stored at once.
    form.SelectId(pdf->Id);
    const struct {
      const QString *File;
      QColor Colour;
    } picks[] = {{&pngFile, Qt::red}, {&icoFile, Qt::blue}, {&svgFile, Qt::yellow}};
    for (const auto &p : picks) {
      chosen = *p.File;
      QTest::mouseClick(form.imgIcon, Qt::LeftButton);
      EXPECT_EQ(middle(storedIcon(*dm, pdf->Id)), p.Colour) << p.File->toStdString();
      EXPECT_EQ(shownMiddle(), p.Colour) << p.File->toStdString();
    }
    // A file that is no picture changes nothing.
    chosen = textFile;
    prompter.ExpectWarn("Cannot read a picture from");
    QTest::mouseClick(form.imgIcon, Qt::LeftButton);
    EXPECT_EQ(middle(storedIcon(*dm, pdf->Id)), QColor(Qt::yellow));
    // Cancelled: nothing either.
    chosen.clear();
    QTest::mouseClick(form.imgIcon, Qt::LeftButton);
    EXPECT_EQ(middle(storedIcon(*dm, pdf->Id)), QColor(Qt::yellow));

    // A new file type: a picture chosen before saving goes in with the row.
    form.btnInsert->click();
    qobject_cast<QLineEdit *>(form.Editor("Ext"))->setText("csv");
    chosen = pngFile;
    QTest::mouseClick(form.imgIcon, Qt::LeftButton);
    form.btnPost->click();
    const auto csv = dm->FileTypes().GetFileTypeByExt("csv");
    ASSERT_TRUE(csv);
    EXPECT_EQ(middle(storedIcon(*dm, csv->Id)), QColor(Qt::red));
    // Without a choice a new one gets the theme's picture once saved.
    form.btnInsert->click();
    qobject_cast<QLineEdit *>(form.Editor("Ext"))->setText("txt");
    form.btnPost->click();
    const auto txt = dm->FileTypes().GetFileTypeByExt("txt");
    ASSERT_TRUE(txt);
    EXPECT_EQ(storedIcon(*dm, txt->Id).convertToFormat(QImage::Format_RGB32),
              ExtensionIconImage("txt", ground).convertToFormat(QImage::Format_RGB32));
  });
  form.ShowEditor(logic);
  prompter.VerifyDone();
}

TEST_P(EditorForms, SignButtonsSitBesideTheirEditsAndThePaletteDrawsItsLines) {
  TedValueTypes form(prompter);
  TCsvCategoryNumbers numbers;
  TValueTypesLogic logic(*dm, prompter, numbers);
  QTimer::singleShot(0, &form, [&] {
    form.SelectId(power->Id);
    for (const char *member : {"Symbol", "Units"}) {
      auto *edit = qobject_cast<QLineEdit *>(form.Editor(member));
      auto *sign = form.findChild<QToolButton *>(QStringLiteral("btnSign") + member);
      ASSERT_TRUE(edit && sign) << member;
      EXPECT_EQ(sign->text(), "α");
      // 2 pixels right of the edit, in its row, as wide as the edit is high, 22 high.
      const QRect e(edit->mapTo(&form, QPoint(0, 0)), edit->size()), b(sign->mapTo(&form, QPoint(0, 0)), sign->size());
      EXPECT_EQ(b.left(), e.right() + 1 + 2) << member;
      EXPECT_LE(qAbs(b.center().y() - e.center().y()), 1) << member;
      EXPECT_EQ(b.width(), edit->sizeHint().height()) << member;
      EXPECT_EQ(b.height(), 22) << member;
    }
    // The units edit holds "W"; the caret at its end, "⁻¹" picked from the palette.
    auto *units = qobject_cast<QLineEdit *>(form.Editor("Units"));
    units->setFocus();
    units->end(false);
    bool picked = false;
    QTimer::singleShot(0, &form, [&] {
      auto *picker = qobject_cast<TdlgGreekPicker *>(QApplication::activePopupWidget());
      ASSERT_NE(picker, nullptr);
      EXPECT_EQ(picker->size(), QSize(375, 168));
      const QList<QFrame *> lines = picker->findChildren<QFrame *>("sepLine");
      ASSERT_EQ(lines.size(), 2);
      for (QFrame *l : lines) {
        EXPECT_TRUE(l->isVisible());
        EXPECT_EQ(l->geometry().size(), QSize(369, 2));
        EXPECT_EQ(l->frameShape(), QFrame::HLine);
      }
      // The first line closes the lower-case rows, the second the upper-case ones.
      EXPECT_EQ(lines[0]->y(), 3 + 2 * 31);
      EXPECT_EQ(lines[1]->y(), 3 + 2 * 31 + 5 + 2 * 31);
      for (QToolButton *b : picker->findChildren<QToolButton *>())
        if (b->text() == "⁻¹") {
          EXPECT_EQ(b->size(), QSize(28, 28));
          picked = true;
          QTest::mouseClick(b, Qt::LeftButton);
        }
    });
    QTest::mouseClick(form.findChild<QToolButton *>("btnSignUnits"), Qt::LeftButton);
    EXPECT_TRUE(picked);
    EXPECT_EQ(units->text(), "W⁻¹");
    form.btnSave->click();
  });
  form.ShowEditor(logic);
}

TEST(GreekPicker, PaletteLayoutScalesWithTheScreen) {
  for (double scale : {1.0, 1.5}) {
    const TdlgGreekPicker::TLayout l = TdlgGreekPicker::Layout(scale);
    const int b = qRound(28 * scale), g = qRound(3 * scale);
    EXPECT_EQ(l.Client.width(), 12 * b + 13 * g) << scale;
    ASSERT_EQ(l.Buttons.size(), 55u);
    ASSERT_EQ(l.Lines.size(), 2u);
    EXPECT_EQ(l.Buttons[0], QRect(g, g, b, b));
    EXPECT_EQ(l.Buttons[12].topLeft(), QPoint(g, g + b + g)) << "twelve to a row";
    EXPECT_EQ(l.Lines[0].width(), l.Client.width() - 2 * g);
    EXPECT_LT(l.Lines[0].bottom(), l.Buttons[24].top()) << "the line lies between the letter cases";
    EXPECT_GT(l.Lines[0].top(), l.Buttons[23].bottom());
    EXPECT_EQ(l.Client.height(), l.Buttons.back().bottom() + 1 + g);
  }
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
