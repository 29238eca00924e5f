// A package from elsewhere brings a protocol whose rich-text fields carry
// script. Imported through the window into a demo project, the protocol is
// shown in the content viewer and opened in the protocol editor: nothing of
// it runs (the test's flag in the page stays), nothing of it can take the
// form over, and saving it stores the data as it came.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include "Journey.h"
#include "WebPageProbes.h"
#include "entities/unit_Types.h"
#include "itemtree/frame_ItemTree.h"
#include "mainwindow/frm_Main.h"

using journey::TJourney;
using qortest::Flag;
using qortest::kFlagSet;

namespace {

QString Compact(const QJsonObject &o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }
QJsonObject Parse(const QString &text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }

// The package: a form template (its title tries a trick of its own) and an
// item with a harmless protocol and the hostile one.
QString WritePackage(const TJourney &J) {
  const int fields = int(qortest::HostileRichTextValues().size());
  const QString schema =
      qortest::RichTextSchema(fields, QStringLiteral("Imported <img src=x onerror=\"window.__qorFlag='hit'\">form"));
  auto entry = [](const char *title, const QJsonObject &data) {
    return QJsonObject{{"title", title},
                       {"formData", Compact(data)},
                       {"templateOriginalId", 1},
                       {"protocolType", int(ptExperiment)},
                       {"validationStatus", int(vsDraft)}};
  };
  const QJsonObject package{
      {"templates", QJsonArray{QJsonObject{{"originalId", 1}, {"name", "Imported form"}, {"formSchema", schema}}}},
      {"items", QJsonArray{QJsonObject{{"title", "Imported run"},
                                       {"level", int(TItemLevel::Proc)},
                                       {"type", 0},
                                       {"entries", QJsonArray{entry("Harmless protocol", QJsonObject{{"plain", "fine"}}),
                                                              entry("Hostile protocol", qortest::HostileFormData())}}}}}};
  const QString path = J.Path(QStringLiteral("hostile.qorpkg"));
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QJsonDocument(package).toJson());
  return path;
}

// The web view of the protocol frame below Parent, once it shows a page
// whose text holds Text and which has filled its form.
QWebEngineView *ProtocolView(TJourney &J, QWidget *Parent, const QString &Text) {
  QWebEngineView *view = nullptr;
  EXPECT_TRUE(J.WaitFor([&] {
    auto *frame = Parent->findChild<QWidget *>(QStringLiteral("frameProtocolViewer"));
    view = frame ? frame->findChild<QWebEngineView *>() : nullptr;
    return view && view->isVisible() && view->page();
  })) << "no protocol view";
  if (!view) return nullptr;
  EXPECT_TRUE(qortest::WaitForJs(view->page(), QStringLiteral("window.__qorPage!==undefined && "
                                                              "document.body.innerText.indexOf('%1')>=0")
                                                   .arg(Text)))
      << "the page does not show " << Text.toStdString();
  return view;
}

}  // namespace

TEST(ProtocolPageJourney, ImportedProtocolWithScriptInItsRichTextRunsNothingAndSavesAsItCame) {
  TJourney J;
  const QString package = WritePackage(J);
  const int code = J.RunDemoNotebook([&] {
    QAbstractItemView &projects = J.ProjectView();
    ASSERT_TRUE(J.WaitFor([&] { return projects.model() && projects.model()->rowCount() > 0; }));
    const QModelIndex project = projects.model()->index(0, 0);
    J.ClickRow(projects, project);
    // The import dialog.
    J.OnDialog(QStringLiteral("dlgPackageImport"), [&](QDialog &D) {
      // "Browse...": the file dialog, where the package's path is typed.
      J.OnDialog(QStringLiteral("QFileDialog"), [&](QDialog &F) { J.AcceptFileDialog(F, package); });
      J.Click(J.Find<QPushButton>(QStringLiteral("btnBrowse"), &D));
      EXPECT_EQ(J.Find<QLineEdit>(QStringLiteral("edtFile"), &D)->text(), package);
      J.Click(J.Find<QPushButton>(QStringLiteral("btnImport"), &D));
    });
    J.ExpectInform(QStringLiteral("Import complete"));
    J.ChooseMenu({QStringLiteral("File"), QStringLiteral("Import Package...")});
    ASSERT_EQ(J.Int("SELECT COUNT(*) FROM LabEntries WHERE Title = 'Hostile protocol'"), 1);

    // The imported item shows once the project is chosen again. (Entries
    // show their title in the second column.)
    J.ClickRow(projects, projects.model()->index(1, 0));
    J.ClickRow(projects, project);
    QAbstractItemView &items = J.ItemView();
    ASSERT_TRUE(J.WaitFor([&] { return J.FindRow(items, QStringLiteral("Hostile protocol"), 1).isValid(); }))
        << "the imported protocol is not in the item tree";

    // The content viewer: a first protocol makes the page, which gets the flag.
    J.ClickRow(items, J.FindRow(items, QStringLiteral("Harmless protocol"), 1));
    QWebEngineView *view = ProtocolView(J, &J.Main(), QStringLiteral("Harmless protocol"));
    ASSERT_NE(view, nullptr);
    qortest::PlantFlag(view->page());

    J.ClickRow(items, J.FindRow(items, QStringLiteral("Hostile protocol"), 1));
    view = ProtocolView(J, &J.Main(), QStringLiteral("Hostile protocol"));
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(Flag(view->page()), QString::fromLatin1(kFlagSet)) << "the test's flag must be in the page";
    qortest::Provoke(view);
    EXPECT_EQ(Flag(view->page()), QString::fromLatin1(kFlagSet)) << "script of the data ran in the viewer";
    EXPECT_EQ(qortest::ActiveThings(view->page()), 0);
    EXPECT_TRUE(qortest::RunJs(view->page(), QStringLiteral("document.body.innerText.indexOf('plain script link')>=0")).toBool())
        << "the harmless part of the rich text shows";

    // The protocol editor, opened by a double click on the protocol.
    J.OnDialog(QStringLiteral("edProtocols"), [&](QDialog &D) {
      QWebEngineView *editor = ProtocolView(J, &D, QStringLiteral("Imported"));
      ASSERT_NE(editor, nullptr);
      ASSERT_TRUE(
          qortest::WaitForJs(editor->page(), QStringLiteral("!!document.querySelector('.rt-editor[contenteditable=true]')")))
          << "the editor shows no editable form";
      EXPECT_EQ(Flag(editor->page()), QString::fromLatin1(kFlagSet));
      qortest::Provoke(editor);
      EXPECT_EQ(Flag(editor->page()), QString::fromLatin1(kFlagSet)) << "script of the data ran in the editor";
      EXPECT_EQ(qortest::ActiveThings(editor->page()), 0);
      J.Click(J.Find<QPushButton>(QStringLiteral("btnSave"), &D));
    });
    // The editor, then the stored data: saved (a new version), as it came,
    // not as a script chose.
    const QString version = QStringLiteral("SELECT Version FROM LabEntries WHERE Title = 'Hostile protocol'");
    const qint64 before = J.Int(version);
    J.DoubleClickRow(items, J.FindRow(items, QStringLiteral("Hostile protocol"), 1));
    EXPECT_GT(J.Int(version), before) << "the protocol was not saved";
    EXPECT_EQ(Parse(J.Text("SELECT FormData FROM LabEntries WHERE Title = 'Hostile protocol'")), qortest::HostileFormData());
  });
  EXPECT_EQ(code, 0);
}
