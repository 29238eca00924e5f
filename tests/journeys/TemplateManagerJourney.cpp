// The protocol-template manager through the real window, as a power user:
// re-importing the template folder with "Overwrite existing" never changes
// the form a filled-in protocol was made with.
#include <QCheckBox>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "Journey.h"
#include "entities/Entities.h"
#include "mainwindow/unit_MainController.h"
#include "models/unit_UserModel.h"
#include "startup/unit_Session.h"
#include "unit_DataModel.h"
#include "unit_Settings.h"

using journey::TJourney;

TEST(TemplateManagerJourney, OverwritingFromTheFolderGivesATemplateInUseANewVersion) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    // A template of the demo notebook that a protocol was filled in with.
    const auto used =
        J.Rows(QStringLiteral("SELECT t.Id, t.Name, t.FormSchema, t.Version FROM Templates t WHERE t.IsActive = 1 AND EXISTS "
                              "(SELECT 1 FROM LabEntries e WHERE e.TemplateId = t.Id) ORDER BY t.Id LIMIT 1"));
    ASSERT_EQ(used.size(), 1) << "no demo protocol uses an active template";
    const QString id = used[0][0], name = used[0][1], schema = used[0][2];
    const qint64 protocols = J.Int(QStringLiteral("SELECT COUNT(*) FROM LabEntries WHERE TemplateId = ?"), {id});

    // The template folder holds a new form under the same title.
    const QString folder = J.Path(QStringLiteral("templates"));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/Lab")));
    const QString form = QStringLiteral(R"({"title": "%1", "sections": [{"title": "Rewritten", "rows": )"
                                        R"([{"fields": [{"name": "renamed", "type": "text"}]}]}]})")
                             .arg(name);
    QFile file(folder + QStringLiteral("/Lab/form.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(form.toUtf8());
    file.close();
    J.Controller().Settings()->SetTemplatesDir(folder);

    TDataModel &dm = *J.Session().DataModel();
    ASSERT_TRUE(dm.Users().AddUser(QStringLiteral("power"), QStringLiteral("Po"), QStringLiteral("Wer"),
                                   QStringLiteral("Pow-er-42!"), dbPowerUser));
    J.ExpectAsk(QStringLiteral("Keep your credentials?"), IPrompter::No);
    J.LoginAs(QStringLiteral("power"), QStringLiteral("Pow-er-42!"));
    J.ChooseMenu({QStringLiteral("File"), QStringLiteral("Logout")});
    ASSERT_TRUE(J.WaitFor([&] { return J.Session().User() && J.Session().User()->Username == QLatin1String("power"); }));

    // Twice: the second run finds nothing new to keep.
    for (int run = 0; run < 2; ++run) {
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

    EXPECT_EQ(J.Text(QStringLiteral("SELECT FormSchema FROM Templates WHERE Id = ?"), {id}).toStdString(), schema.toStdString())
        << "the form the protocols were filled in with was changed";
    EXPECT_EQ(J.Int(QStringLiteral("SELECT COUNT(*) FROM LabEntries WHERE TemplateId = ?"), {id}), protocols);
    const auto versions =
        J.Rows(QStringLiteral("SELECT Version, IsActive, FormSchema FROM Templates WHERE ParentId = ? OR Id = ? "
                              "ORDER BY Version"),
               {id, id});
    ASSERT_EQ(versions.size(), 2);
    EXPECT_EQ(versions[0][1], QStringLiteral("0"));
    EXPECT_EQ(versions[1][0].toInt(), used[0][3].toInt() + 1);
    EXPECT_EQ(versions[1][1], QStringLiteral("1"));
    EXPECT_EQ(versions[1][2], form);
  });
  EXPECT_EQ(code, 0);
}
