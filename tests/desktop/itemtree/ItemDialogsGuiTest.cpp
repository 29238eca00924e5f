// The item tree's dialogs as widgets, driven without exec() on the
// offscreen platform.
#include <QApplication>
#include <QButtonGroup>
#include <QTimer>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTest>
#include <QTextList>
#include <QTreeView>
#include <QTreeWidget>

#include "DialogFixture.h"
#include "ScriptedPrompter.h"
#include "itemtree/dlg_Action.h"
#include "itemtree/dlg_File.h"
#include "itemtree/dlg_FileEdit.h"
#include "itemtree/dlg_FileMulti.h"
#include "itemtree/dlg_Item.h"
#include "itemtree/dlg_Note.h"
#include "values/dlg_Value.h"
#include "models/unit_ActionTypeModel.h"
#include "models/unit_EquipmentModel.h"
#include "models/unit_FileTypeModel.h"
#include "models/unit_ItemModel.h"
#include "models/unit_ValueTypeModel.h"

namespace dlgtest {
namespace {

// ---------------------------------------------------------------- note

TEST(NoteDialog, FormattingMadeWithTheButtonsSurvivesSaveAndReopen) {
  TScriptedPrompter prompter;
  // The dialog starts with an empty title and empty content, so the first OK below must be
  // refused; every message it shows goes through the scripted prompter, and VerifyDone at the end
  // checks the expected error was really raised.
  TdlgNote dlg("", "", prompter);
  dlg.show();
  QTextCursor c(dlg.reContent->document());
  // Offsets in this line: "Plain" 0–4, "Bold" 6–9, "Ital" 11–14, "Und" 16–18, and "Ωmega" from 20.
  // The Greek letter is a single UTF-16 unit, so it does not shift any offset.
  c.insertText(QString::fromUtf8("Plain Bold Ital Und Ωmega"));
  dlg.reContent->setTextCursor(c);
  // Select a word, toggle its attribute with the button; the same button
  // again clears it on the second word.
  auto select = [&](int from, int len) {
    // A cursor with an anchor and a position is set on the editor, so the formatting buttons act
    // on exactly that range.
    QTextCursor s(dlg.reContent->document());
    s.setPosition(from);
    s.setPosition(from + len, QTextCursor::KeepAnchor);
    dlg.reContent->setTextCursor(s);
  };
  // select(6, 4) covers "Bold", select(11, 4) covers "Ital" and select(16, 3) covers "Und".
  // "Plain" and "Ωmega" are never selected and must read back unformatted.
  select(6, 4);
  dlg.btnBold->click();
  select(11, 4);
  dlg.btnItalic->click();
  select(16, 3);
  dlg.btnUnderline->click();
  // The same word is selected again and underline is clicked twice more: set, cleared, set. The
  // final state is underlined only if the button toggles rather than always setting.
  select(16, 3);
  dlg.btnUnderline->click();  // cleared again
  dlg.btnUnderline->click();  // and set
  QTextCursor end(dlg.reContent->document());
  end.movePosition(QTextCursor::End);
  // The new block gets empty block and character formats, so it does not pick up the formatting of
  // the first paragraph. The list then turns it and the next block into two bullet items, giving
  // the three blocks checked after reopening.
  end.insertBlock(QTextBlockFormat(), QTextCharFormat());
  QTextListFormat lf;
  lf.setStyle(QTextListFormat::ListDisc);
  end.createList(lf);
  end.insertText("item one");
  end.insertBlock();
  end.insertText("item two");

  // No title: refused with the message, the dialog stays open.
  prompter.ExpectError("Note title cannot be empty.");
  dlg.btnOK->click();
  EXPECT_NE(dlg.result(), QDialog::Accepted);
  // The title is set only after the refusal, so the second OK shows that the dialog stayed usable.
  dlg.edtTitle->setText("Log");
  dlg.btnOK->click();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(dlg.Title(), "Log");

  // The second dialog receives only the title and FormData, so every attribute checked below must
  // have been encoded in that saved text.
  TdlgNote again("Log", dlg.FormData(), prompter);
  const QTextDocument &doc = *again.reContent->document();
  auto formatOf = [&](int pos) {
    QTextCursor k(const_cast<QTextDocument *>(&doc));
    // QTextCursor::charFormat gives the format of the character before the cursor, so moving to
    // pos + 1 reads the character at pos.
    k.setPosition(pos + 1);
    return k.charFormat();
  };
  struct Want {
    int pos;
    bool bold, italic, underline;
  };
  // Position 0 is in "Plain", 6 in "Bold", 11 in "Ital", 16 in "Und", and 20 is the first letter
  // of "Ωmega". That last case shows the underline did not run past the selected word.
  for (const Want &w : {Want{0, false, false, false}, Want{6, true, false, false}, Want{11, false, true, false},
                        Want{16, false, false, true}, Want{20, false, false, false}}) {
    const QTextCharFormat f = formatOf(w.pos);
    // Bold counts as any weight from DemiBold up, so the check does not depend on the exact weight
    // the saved form records.
    EXPECT_EQ(f.fontWeight() >= QFont::DemiBold, w.bold) << w.pos;
    EXPECT_EQ(f.fontItalic(), w.italic) << w.pos;
    EXPECT_EQ(f.fontUnderline(), w.underline) << w.pos;
  }
  ASSERT_EQ(doc.blockCount(), 3);
  EXPECT_EQ(doc.begin().text(), QString::fromUtf8("Plain Bold Ital Und Ωmega"));
  ASSERT_NE(doc.lastBlock().textList(), nullptr);
  EXPECT_EQ(doc.lastBlock().textList()->count(), 2);
  prompter.VerifyDone();
}

TEST(NoteDialog, RoundTripKeepsBoldItalicUnderlineListsAndText) {
  TScriptedPrompter prompter;
  // A non-empty title is given here, so OK is accepted at once. The formats are written directly
  // with the cursor rather than through the buttons.
  TdlgNote dlg("Log", "", prompter);
  QTextCursor c(dlg.reContent->document());
  QTextCharFormat plain, bold, italic, under;
  bold.setFontWeight(QFont::Bold);
  italic.setFontItalic(true);
  under.setFontUnderline(true);
  c.insertText("a ", plain);
  c.insertText("b", bold);
  c.insertText(" ", plain);
  c.insertText("i", italic);
  c.insertText(" ", plain);
  c.insertText("u", under);
  // CJK characters and the micro sign test that non-ASCII text survives the RTF encoding.
  c.insertText(QString::fromUtf8(" 温度 µm"), plain);
  c.insertBlock(QTextBlockFormat(), plain);
  QTextListFormat lf;
  lf.setStyle(QTextListFormat::ListDecimal);
  c.createList(lf);
  c.insertText("one");
  c.insertBlock();
  c.insertText("two");
  dlg.btnOK->click();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  const QString rtf = dlg.FormData();
  EXPECT_TRUE(rtf.startsWith("{\\rtf1"));

  TdlgNote again("Log", rtf, prompter);
  const QTextDocument &doc = *again.reContent->document();
  ASSERT_EQ(doc.blockCount(), 3);
  // In "a b i u 温度 µm", "b" is at 2, "i" at 4 and "u" at 6. These are the positions read back for
  // bold, italic and underline, while position 0 must stay lighter than DemiBold.
  EXPECT_EQ(doc.begin().text(), QString::fromUtf8("a b i u 温度 µm"));
  auto formatAt = [&](int pos) {
    QTextCursor k(const_cast<QTextDocument *>(&doc));
    k.setPosition(pos + 1);
    return k.charFormat();
  };
  EXPECT_GE(formatAt(2).fontWeight(), QFont::DemiBold);
  EXPECT_TRUE(formatAt(4).fontItalic());
  EXPECT_TRUE(formatAt(6).fontUnderline());
  EXPECT_LT(formatAt(0).fontWeight(), QFont::DemiBold);
  const QTextBlock second = doc.begin().next();
  ASSERT_NE(second.textList(), nullptr);
  // Both the list style (decimal rather than bullets) and its two items must come back.
  EXPECT_EQ(second.textList()->format().style(), QTextListFormat::ListDecimal);
  EXPECT_EQ(second.textList()->count(), 2);
  // Loading and saving again must reproduce the same RTF string exactly, so a note opened and
  // saved unchanged is stored unchanged.
  EXPECT_EQ(again.FormData(), rtf) << "saving again changes nothing";
  prompter.VerifyDone();
}

// ---------------------------------------------------------------- add action type / equipment

// Fills the line edits of the next modal dialog and ends it with OK (or Cancel).
void AnswerNextDialog(const QStringList &Texts, bool Ok) {
  // A zero-delay single shot runs once the event loop turns, which happens inside the modal loop
  // of the dialog opened next. So this must be called before the Show… function, not after it.
  QTimer::singleShot(0, [Texts, Ok] {
    auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    // Line edits are filled in findChildren order. Extra texts are ignored and extra edits keep
    // their content. The ASSERT inside the lambda ends only the lambda, not the test.
    const auto edits = d->findChildren<QLineEdit *>();
    for (int i = 0; i < edits.size() && i < Texts.size(); ++i) edits[i]->setText(Texts[i]);
    Ok ? d->accept() : d->reject();
  });
}

TEST(SmallAddDialogs, IncompleteInputIsDroppedSilently) {
  struct Case {
    QStringList texts;
    bool ok, result;
  };
  // Cases: a padded title accepted with OK; a blank title refused even with OK; a valid title
  // ended with Cancel, which still returns false.
  for (const Case &c : {Case{{"  Dry  "}, true, true}, Case{{"  "}, true, false}, Case{{"Dry"}, false, false}}) {
    QString title;
    TActionKind kind = TActionKind::Other;
    AnswerNextDialog(c.texts, c.ok);
    // The Characterization item type decides which action kind is preselected; the test then
    // checks it comes back as Analysis.
    EXPECT_EQ(ShowAddActionTypeDialog(nullptr, TItemType::Characterization, title, kind), c.result);
    if (c.result) {
      EXPECT_EQ(title, "Dry");
      EXPECT_EQ(kind, TActionKind::Analysis) << "preselected from the item type";
    }
  }
  // The three edits take model, maker and location in that order. An empty maker is refused, and "
  // Acme " comes back trimmed.
  for (const Case &c : {Case{{"M1", " Acme ", "R2"}, true, true}, Case{{"M1", "", "R2"}, true, false},
                        Case{{"M1", "Acme", "R2"}, false, false}}) {
    QString model, maker, where;
    AnswerNextDialog(c.texts, c.ok);
    EXPECT_EQ(ShowAddEquipmentDialog(nullptr, model, maker, where), c.result);
    if (c.result) EXPECT_EQ(QStringList({model, maker, where}), (QStringList{"M1", "Acme", "R2"}));
  }
}

// ---------------------------------------------------------------- file edit

TEST(FileEditDialog, TitleIsRequiredAndDescriptionTrimmed) {
  struct Case {
    QString title, description;
    bool accepted;
    QString wantDescription;
  };
  // A title of spaces is refused with an error. An accepted description loses its surrounding
  // spaces and trailing newline, while the title is returned exactly as typed.
  for (const Case &c : {Case{"  ", "x", false, ""}, Case{"scan 1", "  raw data \n", true, "raw data"}}) {
    TScriptedPrompter prompter;
    if (!c.accepted) prompter.ExpectError("File title cannot be empty.");
    // The "old" title passed in is overwritten before OK, so the result shows what was typed
    // rather than the starting value.
    TdlgFileEdit dlg("old", "", prompter);
    dlg.edtTitle->setText(c.title);
    dlg.edtDescription->setPlainText(c.description);
    dlg.btnOK->click();
    EXPECT_EQ(dlg.result() == QDialog::Accepted, c.accepted);
    if (c.accepted) {
      EXPECT_EQ(dlg.Title(), c.title);
      EXPECT_EQ(dlg.Description(), c.wantDescription);
    }
    prompter.VerifyDone();
  }
}

// ---------------------------------------------------------------- dialogs on data

class ItemDialogsGui : public DialogFixture {};

TEST_F(ItemDialogsGui, MultiFileNamingFollowsThePrefix) {
  TScriptedPrompter prompter;
  // Two CSV files, one with an unknown extension and one PDF. Column 2 shows the base name without
  // extension, and column 3 shows the file type's description, or "(unknown)" when no type
  // matches.
  const QStringList paths{"/d/a.csv", "/d/b.csv", "/d/c.xyz", "/d/d.pdf"};
  TdlgFileMulti dlg(paths, dm->FileTypes().GetFileTypes(), nullptr, prompter);
  EXPECT_EQ(dlg.windowTitle(), "Files to Add (4 files)");
  auto column = [&](int col) {
    QStringList out;
    for (int i = 0; i < dlg.lvFiles->topLevelItemCount(); ++i) out << dlg.lvFiles->topLevelItem(i)->text(col);
    return out;
  };
  EXPECT_EQ(column(2), (QStringList{"a", "b", "c", "d"}));
  EXPECT_EQ(column(3), (QStringList{"CSV table", "CSV table", "(unknown)", "PDF document"}));
  EXPECT_FALSE(dlg.edPrefix->isEnabled());

  dlg.rbPrefix->click();
  EXPECT_TRUE(dlg.edPrefix->isEnabled());
  dlg.edPrefix->setText("Run");
  // With a prefix, names are numbered in list order with three digits from 001. The preview label
  // shows the first and last name.
  EXPECT_EQ(column(2), (QStringList{"Run_001", "Run_002", "Run_003", "Run_004"}));
  EXPECT_EQ(dlg.lblPreview->text(), "Preview: Run_001 ... Run_004");
  dlg.edPrefix->clear();
  // An empty prefix falls back to "File" rather than leaving names empty.
  EXPECT_EQ(column(2).first(), "File_001");
  dlg.rbOriginal->click();
  EXPECT_EQ(column(2).first(), "a");
  // Going back to original names restores the base names, clears the preview and disables the
  // prefix field again.
  EXPECT_EQ(dlg.lblPreview->text(), "");
  EXPECT_FALSE(dlg.edPrefix->isEnabled());

  dlg.btnSave->click();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  ASSERT_EQ(dlg.Files().size(), 4u);
  EXPECT_EQ(dlg.Files()[3].FileType, pdf);
  prompter.VerifyDone();
}

TEST_F(ItemDialogsGui, AddFileFilterAndSingleFileSave) {
  TScriptedPrompter prompter;
  qortest::TempDir dir;
  // The logic object lives outside the dialog and remembers the start folder, which is checked
  // after Save.
  TFileDialogLogic logic(dm->ActionTypes(), dm->FileTypes(), nullptr);
  TdlgFile dlg(logic, scan, prompter);
  QStringList filters;
  for (int i = 0; i < dlg.FilterCombo->count(); ++i) filters << dlg.FilterCombo->itemText(i);
  // The filters list the file types linked to the fixture's scan action type, then the catch-all
  // entry last.
  EXPECT_EQ(filters, (QStringList{"CSV table (*.csv)", "PDF document (*.pdf)", "Workbook (*.xlsx)", "Plot project (*.opju)",
                                  "All files (*.*)"}));
  EXPECT_EQ(dlg.cbActionType->currentText(), "Scan");
  // Every file is shown first: a folder of other files does not look empty.
  EXPECT_EQ(dlg.FilterCombo->currentText(), "All files (*.*)");

  // Unknown extension with "All files": nothing is returned, and the user learns why.
  const QString folder = QString::fromStdString(dir.path().string());
  // Neither chosen file exists on disk. Name and type come from the path alone, and the upper-case
  // ".CSV" still matches the CSV type.
  dlg.ChooseFile(folder + "/run.xyz");
  EXPECT_EQ(dlg.edName->text(), "run");
  prompter.ExpectWarn("No file type is known for \"run.xyz\".");
  EXPECT_FALSE(dlg.Save());

  dlg.ChooseFile(folder + "/Trace.CSV");
  ASSERT_TRUE(dlg.Save());
  ASSERT_EQ(dlg.Files().size(), 1u);
  EXPECT_EQ(dlg.Files()[0].Name, "Trace");
  EXPECT_EQ(dlg.Files()[0].FileType, csv);
  EXPECT_EQ(logic.StartFolder(), folder) << "the folder is remembered";

  // Another action type: every type, the path emptied, all files shown.
  dlg.cbActionType->setCurrentIndex(0);  // Mix: no links
  // An action type with no linked file types lists every file type plus the catch-all entry. The
  // catch-all, at index 5 of 6, is selected.
  EXPECT_EQ(dlg.FilterCombo->count(), 6);
  EXPECT_EQ(dlg.FilterCombo->currentIndex(), 5);
  EXPECT_EQ(dlg.FileOpenComboBox->currentText(), "");
  prompter.VerifyDone();
}

// The browser opens at the remembered folder once its listing is read (home
// when none is remembered or it is gone), and lists every file there; a full
// path typed into the path field names the file as a click does, unless the
// user typed a name.
TEST_F(ItemDialogsGui, AddFileOpensAtTheLastFolderAndTakesATypedPath) {
  TScriptedPrompter prompter;
  qortest::TempDir dir;
  const QString folder = QString::fromStdString(dir.path().string()) + "/deep/er/runs";
  // Both files are created empty in a nested folder. One has an extension that matches no file
  // type and the other has none, so neither would show under a type filter.
  ASSERT_TRUE(QDir().mkpath(folder));
  for (const char *name : {"trace.xyz", "README"}) {
    QFile f(folder + "/" + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  // Three starts: a remembered folder that exists, none remembered, and one remembered that no
  // longer exists. The last two fall back to the home folder.
  const struct {
    const char *what;
    QString remembered, opensAt;
  } starts[] = {
      {"remembered", folder, folder},
      {"none remembered", QString(), QDir::homePath()},
      {"remembered but gone", folder + "/gone", QDir::homePath()},
  };
  for (const auto &c : starts) {
    SCOPED_TRACE(c.what);
    TFileDialogLogic logic(dm->ActionTypes(), dm->FileTypes(), nullptr);
    logic.RememberFolder(c.remembered);
    TdlgFile dlg(logic, scan, prompter);
    dlg.show();
    auto *files = qobject_cast<QFileSystemModel *>(dlg.Browser->model());
    ASSERT_TRUE(files);
    // QFileSystemModel reads folders in the background, so the current index is polled until it
    // settles. Both sides are made absolute paths so their forms match.
    EXPECT_TRUE(QTest::qWaitFor([&] { return files->filePath(dlg.Browser->currentIndex()) == QDir(c.opensAt).absolutePath(); }))
        << files->filePath(dlg.Browser->currentIndex()).toStdString();
    if (c.opensAt != folder) continue;
    // Both files are listed, whatever the action type's file types.
    EXPECT_TRUE(QTest::qWaitFor([&] { return files->rowCount(dlg.Browser->currentIndex()) == 2; }));
    for (const char *name : {"trace.xyz", "README"}) {
      const QModelIndex row = files->index(folder + "/" + name);
      EXPECT_TRUE(row.isValid() && !dlg.Browser->isRowHidden(row.row(), row.parent()) &&
                  (files->flags(row) & Qt::ItemIsEnabled))
          << name;
    }
  }

  TFileDialogLogic logic(dm->ActionTypes(), dm->FileTypes(), nullptr);
  TdlgFile dlg(logic, scan, prompter);
  // keyClicks types one character at a time, so the name is rewritten on every change and ends as
  // the base name of the full path.
  QTest::keyClicks(dlg.FileOpenComboBox->lineEdit(), folder + "/trace.xyz");
  EXPECT_EQ(dlg.edName->text(), "trace");
  dlg.edName->setText("My trace");
  // Once the user has typed a name, a new path in the field no longer replaces it.
  dlg.FileOpenComboBox->setEditText(folder + "/README");
  EXPECT_EQ(dlg.edName->text(), "My trace") << "a typed name stays";
  prompter.VerifyDone();
}

TEST_F(ItemDialogsGui, AddFileKeepsTheTypedNameWhileTheSameFileStaysSelected) {
  TScriptedPrompter prompter;
  qortest::TempDir dir;
  const QString folder = QString::fromStdString(dir.path().string());
  for (const char *name : {"a.csv", "b.csv"}) {
    QFile f(folder + "/" + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  TFileDialogLogic logic(dm->ActionTypes(), dm->FileTypes(), nullptr);
  // No action type is given, so the browser is not tied to any type's filters.
  TdlgFile dlg(logic, nullptr, prompter);
  auto *files = qobject_cast<QFileSystemModel *>(dlg.Browser->model());
  ASSERT_TRUE(files);
  // Setting the root path starts the background listing; the indices below are polled until both
  // files appear.
  files->setRootPath(folder);
  QModelIndex a, b;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    a = files->index(folder + "/a.csv");
    b = files->index(folder + "/b.csv");
    return a.isValid() && b.isValid();
  }));
  auto *selection = dlg.Browser->selectionModel();
  // Selecting through the selection model triggers the same handler a mouse click would.
  selection->select(a, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  EXPECT_EQ(dlg.edName->text(), "a");
  dlg.edName->setText("Calibration run");
  // The same file selected anew (as when the folder's rows are sorted again).
  selection->clearSelection();
  selection->select(a, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  EXPECT_EQ(dlg.edName->text(), "Calibration run");
  // Another file takes its own name.
  selection->select(b, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  EXPECT_EQ(dlg.edName->text(), "b");
  prompter.VerifyDone();
}

TEST_F(ItemDialogsGui, ValueDialogConvertsTheTypedUnit) {
  // The dialog's category rows are used below: row 2 offers exactly one value type (the fixture's
  // length) and row 3 offers none.
  TValueDialogLogic logic(dm->ValueTypes().GetTypes(), {"Thermal", "Geometry", "Empty"});
  TValue value;
  TdlgValue dlg(logic, dmNew, value);
  EXPECT_EQ(dlg.windowTitle(), "Add Value");
  EXPECT_TRUE(dlg.btnConvert->isVisibleTo(&dlg));
  dlg.lbCategory->setCurrentRow(2);
  // The click handler is called after setCurrentRow, as a user's click would run both.
  dlg.lbCategoryClick();
  ASSERT_EQ(dlg.lbValueType->count(), 1);
  dlg.edValue->setText(QString::fromUtf8("2 µm"));
  // "2 µm" is converted to the type's base unit: 2 µm = 2000 nm. That number is shown in the label
  // and stored as Value.
  EXPECT_EQ(dlg.lblBaseValue->text(), "= " + FormatValueWithUnits(2000, "nm"));
  // Record-type button 1 gives TRecType::TEST_RESULT, and a tolerance that is not a number is
  // stored as 0.
  dlg.RecTypeButtons->button(1)->click();
  dlg.edTolerance->setText("abc");
  dlg.ApplyTo(value);
  EXPECT_EQ(value.ValueType.Id(), length->Id);
  EXPECT_DOUBLE_EQ(value.Value, 2000);
  EXPECT_EQ(value.RecType, TRecType::TEST_RESULT);
  EXPECT_DOUBLE_EQ(value.Tol, 0);

  // An empty category leaves no type: Save keeps the value's own.
  TdlgValue edit(logic, dmEdit, value);
  EXPECT_EQ(edit.windowTitle(), "Edit Value");
  // In edit mode the dialog opens on the category of the value's own type, which is row 2.
  EXPECT_EQ(edit.lbCategory->currentRow(), 2);
  edit.lbCategory->setCurrentRow(3);
  edit.lbCategoryClick();
  EXPECT_EQ(edit.lbValueType->count(), 0);
  EXPECT_EQ(edit.lblBaseValue->text(), "");
  edit.edValue->setText("7");
  edit.ApplyTo(value);
  EXPECT_EQ(value.ValueType.Id(), length->Id);
  EXPECT_DOUBLE_EQ(value.Value, 7);
}

TEST_F(ItemDialogsGui, ItemDialogOffersItemKindsAndEditsProperties) {
  TItem item;
  TScriptedPrompter prompter;
  // PrepareItemDialog fills the dialog's inputs from the item and the mode, and ApplyItemDialog
  // writes its result back.
  TdlgItem dlg(PrepareItemDialog(dmNew, item), prompter);
  EXPECT_EQ(dlg.windowTitle(), "Add new item");
  QStringList kinds;
  for (auto *b : dlg.ItemTypeButtons->buttons()) kinds << b->text();
  EXPECT_EQ(kinds, (QStringList{"Specimen", "Model", "Other"}));
  EXPECT_EQ(dlg.ItemTypeButtons->checkedId(), 0);
  dlg.ItemTypeButtons->button(1)->click();
  dlg.edTitle->setText("Beam");
  // Three empty property rows are added; row 0 is filled, row 1 stays empty, and row 2 is named
  // and then removed.
  for (int i = 0; i < 3; ++i) dlg.btnAddProp->click();
  dlg.vleProps->setItem(0, 0, new QTableWidgetItem("len"));
  dlg.vleProps->setItem(0, 1, new QTableWidgetItem("2 m"));
  dlg.vleProps->setItem(2, 0, new QTableWidgetItem("gone"));
  dlg.vleProps->setCurrentCell(2, 0);
  dlg.btnRemoveProp->click();
  EXPECT_EQ(dlg.vleProps->rowCount(), 2);
  ApplyItemDialog(item, dlg.Result());
  EXPECT_EQ(item.Type_, TItemType::Model);
  EXPECT_EQ(item.Level, TItemLevel::Item);
  EXPECT_EQ(item.Title, "Beam");
  // After the removal rows 0 and 1 remain. The empty row 1 is left out, so the JSON holds only
  // "len".
  EXPECT_EQ(item.Properties, R"({"len":"2 m"})");
}

TEST_F(ItemDialogsGui, ActionDialogShowsTheViewModel) {
  TScriptedPrompter prompter;
  // The view model drives the dialog. Calls on vm update the widgets, as SetActionTypeIndex shows
  // below.
  TActionDialogVM vm(dm->ActionTypes(), dm->Equipments(), dm->Items(), olga->Id);
  int valueDialogs = 0;
  // This callback stands in for the value dialog; each call adds a value of the temp type, 280.
  TdlgAction dlg(vm, prompter, [&](TDlgMode mode, TValue &v) {
    ++valueDialogs;
    EXPECT_EQ(mode, dmNew);
    v.ValueType = temp;
    v.Value = 280;
    return true;
  });
  // Passing only Proc as the allowed level hides the other level buttons and disables the level
  // group.
  vm.LoadForNew({TItemLevel::Proc});
  // Only "Proc" is offered, and the caller's level cannot change.
  EXPECT_TRUE(dlg.LevelButtons->button(int(TItemLevel::Proc))->isVisibleTo(&dlg));
  EXPECT_FALSE(dlg.LevelButtons->button(int(TItemLevel::Action))->isVisibleTo(&dlg));
  EXPECT_FALSE(dlg.rgLevel->isEnabled());
  EXPECT_EQ(dlg.lbItemType->count(), 6);
  EXPECT_EQ(dlg.lbItemType->currentRow(), 0);
  EXPECT_EQ(dlg.lbActionType->count(), 3);
  EXPECT_EQ(dlg.lbActionType->currentRow(), -1);
  // Save stays disabled while there is neither a title nor an action type.
  EXPECT_FALSE(dlg.btnSave->isEnabled());

  // A typed title stays through refreshes; an empty one takes the action type's.
  dlg.edTitle->setText("typed");
  EXPECT_TRUE(dlg.btnSave->isEnabled());
  vm.SetActionTypeIndex(1);  // what a click on "Stir" does
  EXPECT_EQ(dlg.edTitle->text(), "typed");
  dlg.edTitle->clear();
  vm.SetActionTypeIndex(1);
  EXPECT_EQ(dlg.edTitle->text(), "Stir");
  EXPECT_EQ(dlg.lbEquipment->count(), 3);
  EXPECT_EQ(dlg.lbEquipment->currentRow(), 0);
  EXPECT_TRUE(dlg.btnAddEquipment->isEnabled());

  dlg.btnAddValue->click();
  dlg.btnAddValue->click();
  EXPECT_EQ(valueDialogs, 2);
  ASSERT_EQ(dlg.lbValues->count(), 2);
  dlg.lbValues->setCurrentRow(0);
  // Answering No keeps both values; answering Yes deletes only the selected one.
  prompter.ExpectAsk("Delete this value?", IPrompter::No);
  dlg.btnDeleteValue->click();
  EXPECT_EQ(dlg.lbValues->count(), 2);
  dlg.lbValues->setCurrentRow(0);
  prompter.ExpectAsk("Delete this value?", IPrompter::Yes);
  dlg.btnDeleteValue->click();
  EXPECT_EQ(dlg.lbValues->count(), 1);

  // The action-type question is replaced with a lambda that receives the selected item type (row
  // 0, Synthesis). The new type is then selected in the list.
  dlg.AskActionType = [](TItemType t, QString &title, TActionKind &kind) {
    EXPECT_EQ(t, TItemType::Synthesis);
    title = "Grind";
    kind = DefaultActionKind(t);
    return true;
  };
  dlg.btnAddActionType->click();
  EXPECT_EQ(dlg.lbActionType->currentItem()->text(), "Grind");

  dlg.edTitle->setText("My step");
  dlg.btnSave->click();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  TItem item;
  // ApplyTo copies the view model's state into the item: the typed title and the one value left
  // after the deletion.
  vm.ApplyTo(item);
  EXPECT_EQ(item.Title, "My step");
  EXPECT_EQ(item.Values.Count(), 1u);
  prompter.VerifyDone();
}

}  // namespace
}  // namespace dlgtest
