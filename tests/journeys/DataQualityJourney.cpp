// The data-quality report through the real window: the main window's command
// works on the user's last place only while the user may read its project.
#include <QAbstractItemView>
#include <QLabel>

#include <gtest/gtest.h>

#include "Journey.h"
#include "entities/Entities.h"
#include "models/unit_ProjectPermissionModel.h"
#include "models/unit_UserModel.h"
#include "startup/unit_Session.h"
#include "unit_DataModel.h"

using journey::TJourney;

TEST(DataQualityJourney, AReaderWhoseShareEndedGetsNoReportOfTheProject) {
  TJourney J;
  const int code = J.RunDemoNotebook([&] {
    TDataModel &dm = *J.Session().DataModel();
    const qint32 admin = J.Session().User()->Id;
    const auto place = J.Rows(QStringLiteral("SELECT p.Id, f.Id, f.Title FROM Projects p JOIN Folders f ON f.ProjectID = p.Id "
                                             "WHERE p.IsArchived = 0 AND EXISTS (SELECT 1 FROM Items i WHERE i.FolderID = f.Id "
                                             "AND i.IsDeleted = 0) ORDER BY p.Id, f.Id LIMIT 1"));
    ASSERT_EQ(place.size(), 1);
    const auto reader = dm.Users().AddUser(QStringLiteral("reader"), QStringLiteral("Rea"), QStringLiteral("Der"),
                                           QStringLiteral("Rea-der-42!"), dbUser);
    ASSERT_TRUE(reader);
    dm.ProjectPermissions().GrantAccess(dm.Manager().Find<TProject>(place[0][0].toInt()), reader, alReadOnly, admin);
    // The place the reader's last session ended on, as the program keeps it.
    J.Database()->exec(QStringLiteral("INSERT INTO UsersHistory (IserId, LastProject, LastFolder, LastItem, LastItemChildren) "
                                      "VALUES (%1, %2, %3, 0, 0)")
                           .arg(reader->Id)
                           .arg(place[0][0], place[0][1]));
    const auto login = [&] {
      J.LoginAs(QStringLiteral("reader"), QStringLiteral("Rea-der-42!"));
      J.ChooseMenu({QStringLiteral("File"), QStringLiteral("Logout")});
      ASSERT_TRUE(J.WaitFor([&] { return J.Session().User() && J.Session().User()->Username == QLatin1String("reader"); }));
    };

    // With the share: the report of that folder.
    login();
    J.OnDialog(QStringLiteral("dlgAuditReport"), [&](QDialog &D) {
      EXPECT_TRUE(J.Find<QLabel>(QStringLiteral("lblTarget"), &D)->text().endsWith(place[0][2]));
      J.ClickButton(&D, QStringLiteral("Close"));
    });
    J.ChooseMenu({QStringLiteral("Project"), QStringLiteral("Data Quality Check...")});
    J.VerifyAllAnswered();

    // The owner ends the share; the reader's next session names nothing of the project.
    TDataModel &now = *J.Session().DataModel();  // the reader's session has a data model of its own
    now.ProjectPermissions().RevokeAccess(now.Manager().Find<TProject>(place[0][0].toInt()), now.Manager().Find<TUser>(reader->Id),
                                          admin);
    login();
    J.ExpectInform(QStringLiteral("Please select a project first."));
    J.ChooseMenu({QStringLiteral("Project"), QStringLiteral("Data Quality Check...")});
    J.VerifyAllAnswered();
  });
  EXPECT_EQ(code, 0);
}
