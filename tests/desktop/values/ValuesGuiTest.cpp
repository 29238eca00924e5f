// The unit converter dialog, the value dialog's "Convert...", the analysis
// window and the extraction dialog, with the viewers' own key values from
// the demo files.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <map>

#include "QorChart.h"
#include "QorPluginManager.h"
#include "ScriptedPrompter.h"
#include "ValuesFixture.h"
#include "values/dlg_ExtractValues.h"
#include "values/dlg_UnitConverter.h"
#include "values/dlg_Value.h"
#include "values/frm_Analysis.h"
#include "db/CountingConnection.h"
#include "models/unit_ItemModel.h"
#include "models/unit_ValueTypeModel.h"
#include "orm/ObjectManager.h"
#include "unit_QORPluginCore.h"
#include "TreePath.h"

namespace valtest {
namespace {

// Builds a QString from UTF-8 for the unit symbols with µ, Å and °.
QString U(const char *s) { return QString::fromUtf8(s); }

// The viewer packages that hand out key values and have demo files.
const char *const kKeyValuePackages[] = {QOR_PKG_DM3, QOR_PKG_DSC, QOR_PKG_FIBPS, QOR_PKG_LAMMPS, QOR_PKG_MIT};

TEST(UnitConverterDialog, FreeModeConvertsBothWays) {
  // Without a unit the dialog is in free mode: no Apply button, and it opens on Length converting
  // m to mm.
  TdlgUnitConverter dlg;
  EXPECT_EQ(dlg.windowTitle(), "Unit Converter");
  EXPECT_EQ(dlg.cmbCategory->count(), 13);
  EXPECT_EQ(dlg.cmbCategory->currentText(), "Length");
  EXPECT_EQ(dlg.cmbFrom->currentText(), "m");
  EXPECT_EQ(dlg.cmbTo->currentText(), "mm");
  EXPECT_TRUE(dlg.btnApply->isHidden());

  // Typing on either side recomputes the other: 1.5 m gives 1500 mm, and 5 mm gives 0.005 m.
  dlg.edFrom->setText("1.5");
  EXPECT_EQ(dlg.edTo->text(), "1500");
  dlg.edTo->setText("5");
  EXPECT_EQ(dlg.edFrom->text(), "0.005");
  // The target text 5 is kept and the source is worked back from it: 5 Å is 5e-10 m.
  dlg.cmbTo->setCurrentText(U("Å"));  // a new target unit recomputes the source from the target
  EXPECT_EQ(dlg.edFrom->text(), "5e-10");
  dlg.edFrom->setText("abc");
  EXPECT_EQ(dlg.edTo->text(), "");

  // A new category selects its first two units and clears both fields.
  dlg.cmbCategory->setCurrentText("Temperature");
  EXPECT_EQ(dlg.cmbFrom->currentText(), "K");
  EXPECT_EQ(dlg.cmbTo->currentText(), U("°C"));
  EXPECT_EQ(dlg.edFrom->text(), "");
  EXPECT_EQ(dlg.edTo->text(), "");
  dlg.edFrom->setText("0");
  EXPECT_EQ(dlg.edTo->text(), "-273.15");
}

TEST(UnitConverterDialog, ApplyModeReturnsTheChosenNumberAndUnit) {
  // Given a unit and a value, the dialog is in apply mode, with From on that unit and To on the
  // category's second unit; for Temperature that is °C again, so both sides show 25.
  TdlgUnitConverter dlg(U("°C"), 25);
  EXPECT_FALSE(dlg.btnApply->isHidden());
  EXPECT_EQ(dlg.cmbCategory->currentText(), "Temperature");
  EXPECT_EQ(dlg.cmbFrom->currentText(), U("°C"));
  EXPECT_EQ(dlg.edFrom->text(), "25");
  EXPECT_EQ(dlg.cmbTo->currentText(), U("°C"));  // the second unit of the category
  EXPECT_EQ(dlg.edTo->text(), "25");
  // A new target unit recomputes the source from the target: type the source again.
  dlg.cmbTo->setCurrentText("K");
  // The target text 25 now means 25 K, which gives -248.15 °C as the source.
  EXPECT_EQ(dlg.edFrom->text(), "-248.15");
  dlg.edFrom->setText("25");
  EXPECT_EQ(dlg.edTo->text(), "298.15");
  dlg.btnApply->click();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  // Apply accepts and hands back the target side: 25 °C as 298.15 K.
  EXPECT_DOUBLE_EQ(dlg.ResultValue(), 298.15);
  EXPECT_EQ(dlg.ResultUnit(), "K");

  // Unknown unit: the first category, its first unit, the value as given;
  // nothing to apply while the target is empty.
  TdlgUnitConverter other("furlong", 7);
  EXPECT_EQ(other.cmbCategory->currentIndex(), 0);
  EXPECT_EQ(other.cmbFrom->currentText(), "m");
  EXPECT_EQ(other.edFrom->text(), "7");
  other.edTo->clear();
  other.btnApply->click();
  EXPECT_NE(other.result(), QDialog::Accepted);
  // Without an apply, ResultUnit still holds the unit the dialog was opened with.
  EXPECT_EQ(other.ResultUnit(), "furlong");
}

class ValueDialogConvert : public ::testing::Test {
 protected:
  void SetUp() override {
    type = std::make_shared<TValueType>();
    type->Symbol = "d";
    type->Title = "Thickness";
    type->Units = "nm";
    // Thickness in nm, the unit that Convert starts from and that values are stored in.
    type->CatID = 0;
  }
  std::shared_ptr<TValueType> type;
  TScriptedPrompter prompter;
};

TEST_F(ValueDialogConvert, ConvertWritesTheChosenUnitAndSaveConvertsBack) {
  TValueDialogLogic logic({type}, {"Geometry", "Empty"});
  TValue value;
  TdlgValue dlg(logic, dmNew, value, nullptr, &prompter);
  EXPECT_FALSE(dlg.btnConvert->isHidden());
  dlg.edValue->setText("1500");
  QString openedUnit;
  double openedValue = 0;
  // Takes the place of the real converter dialog: it records what it was opened with and answers
  // 1.5 µm.
  dlg.ConvertValue = [&](const QString &Unit, double Value, double &Result, QString &ResultUnit) {
    openedUnit = Unit;
    openedValue = Value;
    Result = 1.5;
    ResultUnit = U("µm");
    return true;
  };
  dlg.btnConvert->click();
  EXPECT_EQ(openedUnit, "nm");
  EXPECT_EQ(openedValue, 1500);
  // The edit shows the chosen unit, while the label shows the same amount in the type's unit: 1.5
  // µm = 1500 nm.
  EXPECT_EQ(dlg.edValue->text(), U("1.5 µm"));
  EXPECT_EQ(dlg.lblBaseValue->text(), "= 1500 nm");
  // ApplyTo stores the value converted back to nm.
  dlg.ApplyTo(value);
  EXPECT_NEAR(value.Value, 1500, 1e-9);

  // A unit the table does not know is shown, not dropped unseen.
  dlg.edValue->setText("5 furlongs");
  // An unknown unit leaves the number as it is in the type's unit, and the label names the unit it
  // did not recognise.
  EXPECT_EQ(dlg.lblBaseValue->text(), "= 5 nm  (unit \"furlongs\" not recognised)");

  // Without a value type: the warning, no converter.
  dlg.lbCategory->setCurrentRow(2);
  dlg.lbCategoryClick();
  ASSERT_EQ(dlg.lbValueType->count(), 0);
  openedUnit.clear();
  prompter.ExpectWarn("Please select a value type first.");
  dlg.btnConvert->click();
  prompter.VerifyDone();
  EXPECT_TRUE(openedUnit.isEmpty());
}

// ------------------------------------------------------------ analysis

using AnalysisWindow = ValuesFixture;

// The window fills once its read (on a worker) has ended.
bool Filled(TfrmAnalysis &Frm) {
  // Pumps events in 10 ms slices for up to 60 s while the worker reads; returning the final state
  // makes a timeout fail the caller's ASSERT.
  QElapsedTimer t;
  t.start();
  while (!Frm.IsFilled() && t.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return Frm.IsFilled();
}

TEST_P(AnalysisWindow, PlotsCopiesAndRenders) {
  TfrmAnalysis frm(*dm, projectId, folderId, nullptr);
  EXPECT_EQ(frm.windowTitle(), "Condition vs Result Analysis");
  ASSERT_TRUE(Filled(frm));
  // All four procedures are listed and checked, including the two that yield no point.
  ASSERT_EQ(frm.clbProcs->count(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(frm.clbProcs->item(i)->checkState(), Qt::Checked);
  EXPECT_EQ(frm.cbXAxis->count(), 2);
  EXPECT_EQ(frm.cbXAxis->currentText(), U("T — Temperature (K)"));
  EXPECT_EQ(frm.cbYAxis->currentText(), U("H — Hardness (GPa)"));
  EXPECT_TRUE(frm.btnPlot->isEnabled());
  EXPECT_FALSE(frm.btnCopyData->isEnabled());
  // Copying stays disabled until something has been plotted.
  EXPECT_FALSE(frm.btnCopyChart->isEnabled());

  frm.btnPlot->click();
  ASSERT_EQ(frm.serData->count(), 2);
  // Points come in list order; with only two points the trend line runs through both, so its ends
  // sit at 9 and 13.
  EXPECT_EQ(frm.serData->point(0), QPointF(300, 13));
  EXPECT_EQ(frm.serData->point(1), QPointF(250, 9));
  ASSERT_EQ(frm.serTrend->count(), 2);
  EXPECT_NEAR(frm.serTrend->point(0).y(), 9, 1e-9);
  EXPECT_NEAR(frm.serTrend->point(1).y(), 13, 1e-9);
  EXPECT_EQ(frm.chtMain->axisTitle(QorAxis::Bottom), "T (K)");
  EXPECT_EQ(frm.chtMain->axisTitle(QorAxis::Left), "H (GPa)");
  EXPECT_TRUE(frm.btnCopyData->isEnabled());
  EXPECT_TRUE(frm.btnCopyChart->isEnabled());

  // Rows end in CRLF; a field holding a comma or a quote is quoted, with inner quotes doubled.
  const QString csv = "Proc,T (K),H (GPa)\r\n\"Run, hot\",300,13\r\n\"Run \"\"cold\"\"\",250,9\r\n";
  EXPECT_EQ(frm.CsvText(), csv);
  // The header names the plotted axes, not a later choice in the boxes.
  frm.cbYAxis->setCurrentIndex(1);
  EXPECT_EQ(frm.CsvText(), csv);
  frm.cbYAxis->setCurrentIndex(0);
  frm.btnCopyData->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), csv);

  // Rendered offscreen: the blue data points are on the picture.
  frm.show();
  QApplication::processEvents();
  const QImage image = frm.ChartImage();
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), frm.chtMain->size());
  int blue = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // Counts strongly blue pixels; more than 20 means data points were drawn.
      if (c.blue() > 200 && c.red() < 60 && c.green() < 60) ++blue;
    }
  EXPECT_GT(blue, 20);

  // An unchecked procedure loses its point at the next plot; one point has no trend.
  frm.clbProcs->item(1)->setCheckState(Qt::Unchecked);
  frm.btnPlot->click();
  EXPECT_EQ(frm.serData->count(), 1);
  EXPECT_EQ(frm.serTrend->count(), 0);
  // With no procedure checked nothing is plotted: the data cannot be copied, but the empty chart
  // still can.
  frm.btnNone->click();
  frm.btnPlot->click();
  EXPECT_EQ(frm.serData->count(), 0);
  EXPECT_FALSE(frm.btnCopyData->isEnabled());
  EXPECT_TRUE(frm.btnCopyChart->isEnabled());
  frm.btnAll->click();
  frm.btnPlot->click();
  EXPECT_EQ(frm.serData->count(), 2);
}

// The window's values are read on a connection of their own, so the window
// waits for none of them; a plot reads the folder again only when another
// seat wrote to it since the window read it, and then plots what that seat
// stored.
TEST_P(AnalysisWindow, PlotShowsAnotherSeatsValueAndOtherwiseReadsNoRow) {
  std::shared_ptr<qor::db::CountingConnection> counting;
  // The next connect gets wrapped in a counter of executed statements; the hook is cleared right
  // after, so no later connection is wrapped.
  TConnectionModule::WrapConnection = [&](std::shared_ptr<qor::db::Connection> c) -> std::shared_ptr<qor::db::Connection> {
    return counting = std::make_shared<qor::db::CountingConnection>(std::move(c));
  };
  auto seat = db->connect();
  TConnectionModule::WrapConnection = nullptr;
  ASSERT_TRUE(counting);
  TDataModel windowModel(*seat);
  // The count starts after the data model is built, so only the window's own work is counted.
  counting->reset();
  TfrmAnalysis frm(windowModel, projectId, folderId, nullptr);
  EXPECT_FALSE(frm.btnPlot->isEnabled());
  ASSERT_TRUE(Filled(frm));
  // Filling the window ran nothing on this connection: its read went through a connection of its
  // own.
  EXPECT_EQ(counting->executed(), 0u);
  ASSERT_EQ(frm.clbProcs->count(), 4);
  ASSERT_TRUE(frm.btnPlot->isEnabled());
  frm.btnPlot->click();
  // On an unchanged folder a plot costs exactly one statement and reads no row.
  EXPECT_EQ(counting->executed(), 1u);
  ASSERT_EQ(frm.serData->count(), 2);
  EXPECT_EQ(frm.serData->point(0), QPointF(300, 13));

  // The fixture's own data model is the other seat, on its own connection.
  qint32 hotAction = 0;
  // Looks up hot's direct action so the other seat can add a value to it.
  for (const auto &i : TAnalysisLogic::ReadItems(dm->Items(), projectId, folderId).Items)
    if (i.Parent == hot->Id && i.Level == TItemLevel::Action) hotAction = i.Id;
  AddValue(dm->Items().GetItem(hotAction), hardness, TRecType::TEST_RESULT, 23);
  counting->reset();
  frm.btnPlot->click();
  // The folder changed since the window read it, so the plot reads it again.
  EXPECT_GT(counting->executed(), 1u);
  ASSERT_EQ(frm.serData->count(), 2);
  EXPECT_EQ(frm.serData->point(0), QPointF(300, 15));  // (10 + 12 + 14 + 16 + 23) / 5
  EXPECT_EQ(frm.CsvText(), "Proc,T (K),H (GPa)\r\n\"Run, hot\",300,15\r\n\"Run \"\"cold\"\"\",250,9\r\n");

  counting->reset();
  frm.btnPlot->click();
  // After that read, the next plot is back to a single statement.
  EXPECT_EQ(counting->executed(), 1u);
  EXPECT_EQ(frm.serData->point(0), QPointF(300, 15));
}

TEST_P(AnalysisWindow, AnEmptyFolderCannotBePlotted) {
  TfrmAnalysis frm(*dm, projectId, emptyFolderId, nullptr);
  ASSERT_TRUE(Filled(frm));
  EXPECT_EQ(frm.clbProcs->count(), 0);
  EXPECT_EQ(frm.cbXAxis->count(), 0);
  EXPECT_EQ(frm.cbYAxis->count(), 0);
  // With no procedures and no axes there is nothing to plot, so Plot stays disabled.
  EXPECT_FALSE(frm.btnPlot->isEnabled());
}

QOR_BOTH_BACKENDS(AnalysisWindow);

// ------------------------------------------------------------ extraction

class ExtractDialog : public ValuesFixture {
 protected:
  TScriptedPrompter prompter;
};

TEST_P(ExtractDialog, MapsChecksAndSwitchesToAllCategories) {
  LogIn(dbPowerUser);
  // Each key value is name, number, unit, description, record type and whether it starts checked:
  // Hardness is a checked result, thickness an unchecked condition described as "profile".
  const TPluginKeyValues kvs = {{"Hardness", 9.5, "gpa", "", prResult, true},
                                {"thickness", 120, "nm", "profile", prCondition, false}};
  bool ran = false;
  const bool added = ShowExtractValuesDialog(kvs, hot, olga->Id, *dm, prompter, nullptr, [&](TdlgExtractValues &dlg) {
    ran = true;
    EXPECT_EQ(dlg.windowTitle(), "Extract Values from File");
    // A line shows name = value and unit, then the description in brackets if there is one, then
    // "(result)" or "(cond)".
    EXPECT_EQ(dlg.clbValues->item(0)->text(), "Hardness = 9.5 gpa  (result)");
    EXPECT_EQ(dlg.clbValues->item(1)->text(), "thickness = 120 nm  [profile]  (cond)");
    EXPECT_EQ(dlg.Checked(), (std::vector<bool>{true, false}));
    EXPECT_EQ(dlg.clbValues->currentRow(), 0);
    // Hardness is matched to the existing H type even though its unit is written "gpa".
    EXPECT_EQ(dlg.lbValueType->currentItem()->text(), U("H — Hardness (GPa)"));

    // Looking at category 0 (T, p) and then at the hardness line: back to "(All)".
    dlg.clbValues->setCurrentRow(1);
    // Row 1 narrows the type list to the two types of that category; going back to the hardness
    // line returns to row 0 and selects H again.
    dlg.lbCategory->setCurrentRow(1);
    dlg.lbCategoryClick();
    EXPECT_EQ(dlg.lbValueType->count(), 2);
    dlg.clbValues->setCurrentRow(0);
    EXPECT_EQ(dlg.lbCategory->currentRow(), 0);
    EXPECT_EQ(dlg.lbValueType->currentItem()->text(), U("H — Hardness (GPa)"));

    // A new type for thickness: proposed symbol T.
    dlg.clbValues->setCurrentRow(1);
    // No type matches thickness, so none is selected.
    EXPECT_EQ(dlg.lbValueType->currentRow(), -1);
    // The proposal takes its title and unit from the key value; the test changes only the symbol,
    // and the new type is then selected and its line checked.
    dlg.AskNewType = [](TExtractValuesLogic::TNewType &t) {
      EXPECT_EQ(t.Symbol, "T");
      EXPECT_EQ(t.Title, "thickness");
      EXPECT_EQ(t.Units, "nm");
      t.Symbol = "d";
      return true;
    };
    dlg.btnNewValueTypeClick();
    EXPECT_EQ(dlg.lbValueType->currentItem()->text(), U("d — thickness (nm)"));
    EXPECT_EQ(dlg.Checked(), (std::vector<bool>{true, true}));
    return true;
  });
  EXPECT_TRUE(ran);
  EXPECT_TRUE(added);
  dm->Items().EvictCache();
  const auto values = dm->Items().GetItem(hot->Id)->Values.Items();
  // Hot already held two values from the fixture, so the two extracted values come third and
  // fourth.
  ASSERT_EQ(values.size(), 4u);
  EXPECT_EQ(values[2]->ValueType.Id(), hardness->Id);
  EXPECT_EQ(values[3]->ValueType.Get()->Symbol, "d");
  EXPECT_EQ(values[3]->Value, 120);
  EXPECT_EQ(values[3]->RecType, TRecType::EXP_CONDITION);

  // No key values: no dialog. Cancel: nothing added.
  EXPECT_FALSE(ShowExtractValuesDialog(TPluginKeyValues{}, hot, olga->Id, *dm, prompter, nullptr, [](TdlgExtractValues &) {
    ADD_FAILURE() << "dialog shown";
    return true;
  }));
  // A callback that returns false cancels the dialog, and the count stays at 4.
  EXPECT_FALSE(ShowExtractValuesDialog(kvs, hot, olga->Id, *dm, prompter, nullptr, [](TdlgExtractValues &) { return false; }));
  dm->Items().EvictCache();
  EXPECT_EQ(dm->Items().GetItem(hot->Id)->Values.Count(), 4u);
}

// Every viewer that hands out key values, on its demo files: each key value
// becomes a value of the item, its number and record type unchanged.
TEST_P(ExtractDialog, ExtractsTheKeyValuesOfEveryViewersDemoFiles) {
  LogIn(dbPowerUser);
  QorPluginManager plugins;
  for (const char *package : kKeyValuePackages) ASSERT_TRUE(plugins.LoadPackage(qortest::TreePath(package))) << package;
  std::map<QString, int> filesPerViewer;
  QDirIterator files(qortest::TreePath(QOR_VALUES_DEMO_DIR), QDir::Files, QDirIterator::Subdirectories);
  while (files.hasNext()) {
    const QString path = files.next();
    // The file's extension is lower-cased with a leading dot and compared with the viewer's
    // ';'-separated list.
    const QString ext = QLatin1Char('.') + QFileInfo(path).suffix().toLower();
    for (QObject *object : plugins.Plugins()) {
      auto *viewer = qobject_cast<IViewerPlugin *>(object);
      auto *provider = qobject_cast<IKeyValueProvider *>(object);
      // Only plugins that are both a viewer and a key value provider take part.
      if (!viewer || !provider) continue;
      const QStringList exts = viewer->GetParams().Ext.toLower().split(QLatin1Char(';'), Qt::SkipEmptyParts);
      if (!exts.contains(ext)) continue;
      ASSERT_TRUE(viewer->LoadFromFile(path)) << path.toStdString();
      const TPluginKeyValues kvs = provider->GetKeyValues();
      // Files without key values are skipped and not counted.
      if (kvs.isEmpty()) continue;
      ++filesPerViewer[viewer->GetCaption()];

      // Each file gets a new procedure, so its values come back in the same order as its key
      // values.
      const auto item = AddItem(QFileInfo(path).fileName(), TItemLevel::Proc, 0);
      const bool added = ShowExtractValuesDialog(kvs, item, olga->Id, *dm, prompter, nullptr, [&](TdlgExtractValues &dlg) {
        dlg.AskNewType = [](TExtractValuesLogic::TNewType &) { return true; };
        // Every line without a type gets a new one, whatever the proposal, and every line is
        // checked.
        for (int row = 0; row < dlg.clbValues->count(); ++row) {
          dlg.clbValues->setCurrentRow(row);
          if (dlg.lbValueType->currentRow() < 0) dlg.btnNewValueTypeClick();
          dlg.clbValues->item(row)->setCheckState(Qt::Checked);
        }
        return true;
      });
      EXPECT_TRUE(added) << path.toStdString();
      dm->Items().EvictCache();
      const auto values = dm->Items().GetItem(item->Id)->Values.Items();
      ASSERT_EQ(values.size(), size_t(kvs.size())) << path.toStdString();
      for (qsizetype i = 0; i < kvs.size(); ++i) {
        const auto type = values[size_t(i)]->ValueType.Get();
        ASSERT_TRUE(type);
        // Type titles match key value names case-insensitively, and prResult maps to TEST_RESULT
        // while anything else maps to EXP_CONDITION.
        EXPECT_EQ(type->Title.toLower(), kvs[i].Name.toLower()) << path.toStdString();
        EXPECT_EQ(values[size_t(i)]->Value, kvs[i].Value) << kvs[i].Name.toStdString();
        EXPECT_EQ(values[size_t(i)]->RecType, kvs[i].RecType == prResult ? TRecType::TEST_RESULT : TRecType::EXP_CONDITION);
        EXPECT_EQ(values[size_t(i)]->Description, kvs[i].Description);
      }
    }
  }
  // Files are counted per viewer caption; each package must have given key values for at least one
  // file.
  EXPECT_EQ(filesPerViewer.size(), std::size(kKeyValuePackages)) << "a viewer gave no key values";
}

QOR_BOTH_BACKENDS(ExtractDialog);

}  // namespace
}  // namespace valtest
