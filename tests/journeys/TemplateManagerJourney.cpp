// The protocol-template manager through the real window, as a power user:
// re-importing the template folder with "Overwrite existing" never changes
// the form a filled-in protocol was made with; the editor's preview leaves
// the HTML file the content viewer shows as it was.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "Journey.h"
#include "JourneySteps.h"
#include "entities/Entities.h"
#include "files/frame_ContentViewer.h"
#include "mainwindow/frm_Main.h"
#include "mainwindow/unit_MainController.h"
#include "models/unit_FileTypeModel.h"
#include "models/unit_ItemModel.h"
#include "models/unit_UserModel.h"
#include "startup/unit_Session.h"
#include "unit_DataModel.h"
#include "settings/unit_Settings.h"

using journey::TJourney;

namespace template_manager_journey {

// The text of the page the content viewer's web view shows (its scripts are
// off, so it is read in the application's own world); empty on timeout.
QString shownText(TJourney &J) {
  // Without a web view there is nothing to read, so the empty string is returned just as on
  // timeout.
  QWebEngineView *view = J.WebView(J.Main().ContentViewer);
  if (!view) return {};
  // runJavaScript answers through a callback that can arrive after this function has returned on
  // timeout, so the slot lives in a shared pointer the callback co-owns rather than on this stack
  // frame.
  auto result = std::make_shared<std::optional<QVariant>>();
  view->page()->runJavaScript(QStringLiteral("document.body ? document.body.innerText : ''"),
                              QWebEngineScript::ApplicationWorld, [result](const QVariant &V) { *result = V; });
  // The second argument bounds the wait; the result is left unchecked because an unfilled slot
  // already yields the empty text below.
  J.WaitFor([&] { return result->has_value(); }, 10000);
  // An empty optional becomes an invalid QVariant, whose string is empty.
  return result->value_or(QVariant()).toString();
}

}  // namespace template_manager_journey

namespace tmj = template_manager_journey;

TEST(TemplateManagerJourney, OverwritingFromTheFolderGivesATemplateInUseANewVersion) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    // A template of the demo notebook that a protocol was filled in with.
    const auto used =
        J.Rows(QStringLiteral("SELECT t.Id, t.Name, t.FormSchema, t.Version FROM Templates t WHERE t.IsActive = 1 AND EXISTS "
                              "(SELECT 1 FROM LabEntries e WHERE e.TemplateId = t.Id) ORDER BY t.Id LIMIT 1"));
    // Everything below depends on a demo template that is active and has at least one filled-in
    // protocol.
    ASSERT_EQ(used.size(), 1) << "no demo protocol uses an active template";
    // The old Version, used[0][3], is kept for the check that the new row is numbered one higher.
    const QString id = used[0][0], name = used[0][1], schema = used[0][2];
    // Counted before the reimport so the end can show that no protocol was removed from or added
    // to this template.
    const qint64 protocols = J.Int(QStringLiteral("SELECT COUNT(*) FROM LabEntries WHERE TemplateId = ?"), {id});

    // The template folder holds a new form under the same title.
    const QString folder = J.Path(QStringLiteral("templates"));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/Lab")));
    // The form carries the template's own name as its title so the import meets the existing
    // template, while its single "Rewritten" section differs from the stored schema, giving the
    // overwrite something to change.
    const QString form = QStringLiteral(R"({"title": "%1", "sections": [{"title": "Rewritten", "rows": )"
                                        R"([{"fields": [{"name": "renamed", "type": "text"}]}]}]})")
                             .arg(name);
    QFile file(folder + QStringLiteral("/Lab/form.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(form.toUtf8());
    file.close();
    // Reimport reads from the templates folder set here, so this must come before the dialog
    // opens.
    J.Controller().Settings()->SetTemplatesDir(folder);

    TDataModel &dm = *J.Session().DataModel();
    // The power-user role is what the test name's "as a power user" refers to; the password is the
    // one typed at the next login.
    ASSERT_TRUE(dm.Users().AddUser(QStringLiteral("power"), QStringLiteral("Po"), QStringLiteral("Wer"),
                                   QStringLiteral("Pow-er-42!"), dbPowerUser));
    // As with each OnDialog and Expect call in these tests, the login answer is registered before
    // the Logout that brings up the prompt.
    J.LoginAs(QStringLiteral("power"), QStringLiteral("Pow-er-42!"));
    J.ChooseMenu({QStringLiteral("File"), QStringLiteral("Logout")});
    ASSERT_TRUE(J.WaitFor([&] { return J.Session().User() && J.Session().User()->Username == QLatin1String("power"); }));

    // Twice: the second run finds nothing new to keep.
    for (int run = 0; run < 2; ++run) {
      // Handlers are nested in the order the windows open: Reimport in the manager opens the
      // category dialog, whose Import with Overwrite ticked ends in the "Templates reimported."
      // message.
      J.OnDialog(QStringLiteral("edTemplates"), [&](QDialog &D) {
        J.OnDialog(QStringLiteral("dlgCategorySelect"), [&](QDialog &C) {
          J.Click(J.Find<QCheckBox>(QStringLiteral("chkOverwrite"), &C));
          J.ClickButton(&C, QStringLiteral("Import"));
        });
        J.ExpectInform(QStringLiteral("Templates reimported."));
        J.ClickButton(&D, QStringLiteral("Reimport"));
        J.ClickButton(&D, QStringLiteral("Close"));
      });
      J.ChooseMenu({QStringLiteral("Administration"), QStringLiteral("Templates...")});
      J.VerifyAllAnswered();
    }

    // Compared as std::string so that a mismatch prints both schemas readably.
    EXPECT_EQ(J.Text(QStringLiteral("SELECT FormSchema FROM Templates WHERE Id = ?"), {id}).toStdString(), schema.toStdString())
        << "the form the protocols were filled in with was changed";
    EXPECT_EQ(J.Int(QStringLiteral("SELECT COUNT(*) FROM LabEntries WHERE TemplateId = ?"), {id}), protocols);
    const auto versions =
        J.Rows(QStringLiteral("SELECT Version, IsActive, FormSchema FROM Templates WHERE ParentId = ? OR Id = ? "
                              "ORDER BY Version"),
               {id, id});
    // Exactly two rows: the original (now inactive) and one child holding the new form; with an
    // original Version of 3, the child must be Version 4 and active.
    ASSERT_EQ(versions.size(), 2);
    EXPECT_EQ(versions[0][1], QStringLiteral("0"));
    EXPECT_EQ(versions[1][0].toInt(), used[0][3].toInt() + 1);
    EXPECT_EQ(versions[1][1], QStringLiteral("1"));
    EXPECT_EQ(versions[1][2], form);
  });
  EXPECT_EQ(code, 0);
}

TEST(TemplateManagerJourney, TheEditorsPreviewLeavesTheShownHtmlFileShown) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    TDataModel &dm = *J.Session().DataModel();
    const qint32 user = J.Session().User()->Id;
    // Level 0 rows without a signature are taken as the procedure to hang the HTML file on.
    const auto procedure = J.Rows(QStringLiteral("SELECT ID, ProjectID, FolderID FROM Items WHERE Level = 0 AND IsDeleted = 0 "
                                                 "AND NOT EXISTS (SELECT 1 FROM Signatures s WHERE s.ItemId = Items.ID) "
                                                 "ORDER BY ID LIMIT 1"));
    ASSERT_EQ(procedure.size(), 1);
    journey::ShowPlace(J, procedure[0][1].toInt(), procedure[0][2].toInt());
    auto html = dm.FileTypes().GetFileTypeByExt(QStringLiteral(".html"));
    // The demo notebook may lack an .html type, so one is added only when the lookup finds none.
    if (!html) html = dm.FileTypes().AddFileType(QStringLiteral(".html"), QStringLiteral("Web page"));
    const auto page = dm.Items().AddFile(html, QStringLiteral("run sheet"), user, dm.Items().GetItem(procedure[0][0].toInt()));
    ASSERT_TRUE(page);
    // The stored name may contain backslashes; they are turned into slashes before joining it
    // under the storage root.
    const QString stored =
        QDir(J.StorageRoot()).filePath(dm.GetFileName(page->Id).replace(QLatin1Char('\\'), QLatin1Char('/')));
    // The item's folder may not exist yet for a freshly added file.
    QDir().mkpath(QFileInfo(stored).absolutePath());
    QFile f(stored);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<html><body><p>Run sheet of the anneal</p></body></html>");
    f.close();
    // F5 reloads the item view so the new "run sheet" row can be found and clicked.
    J.Key(&J.ItemView(), Qt::Key_F5);
    ASSERT_TRUE(J.WaitFor([&] { return J.FindRow(J.ItemView(), QStringLiteral("run sheet")).isValid(); }));
    J.ClickRow(J.ItemView(), J.FindRow(J.ItemView(), QStringLiteral("run sheet")));
    ASSERT_TRUE(J.WaitFor([&] { return tmj::shownText(J).contains(QLatin1String("Run sheet of the anneal")); }, 30000));

    // A new template's editor shows its preview, and is cancelled.
    J.OnDialog(QStringLiteral("edTemplates"), [&](QDialog &D) {
      J.OnDialog(QStringLiteral("dlgTemplateEditor"), [&](QDialog &E) {
        // The preview is a page of its own, not the file.
        EXPECT_TRUE(J.WaitFor(
            [&] {
              QWebEngineView *view = J.WebView(&E);
              // A non-empty URL that is not a local file shows the preview is a page of its own,
              // not the stored HTML file.
              return view && !view->url().isLocalFile() && !view->url().isEmpty();
            },
            10000))
            << "the editor shows no preview";
        J.ClickButton(&E, QStringLiteral("Cancel"));
      });
      J.ClickButton(&D, QStringLiteral("Add"));
      J.ClickButton(&D, QStringLiteral("Close"));
    });
    J.ChooseMenu({QStringLiteral("Administration"), QStringLiteral("Templates...")});
    J.VerifyAllAnswered();
    // The viewer must still hold the same file after the editor is cancelled, and then still show
    // its text.
    EXPECT_EQ(J.Main().ContentViewer->CurrentFileId(), page->Id);
    EXPECT_TRUE(J.WaitFor([&] { return tmj::shownText(J).contains(QLatin1String("Run sheet of the anneal")); }, 10000))
        << "the viewer of the selected file shows: " << tmj::shownText(J).toStdString();
  });
  EXPECT_EQ(code, 0);
}
