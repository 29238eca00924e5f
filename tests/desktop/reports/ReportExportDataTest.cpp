// The report data the export dialog gathers from a notebook: tags, comments,
// the latest signature with its check, templates, logo and storage root.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "Bcrypt.h"
#include "TemplateTestSupport.h"
#include "models/unit_CommentModel.h"
#include "models/unit_ItemModel.h"
#include "models/unit_SignatureModel.h"
#include "models/unit_TagModel.h"
#include "reports/unit_ReportExportLogic.h"
#include "settings/unit_Settings.h"
#include "unit_FileStore.h"

using namespace qortest;

namespace {
// A user who signs with "pw", and an item of a project of hers.
std::pair<std::shared_ptr<TUser>, std::shared_ptr<TItem>> signerAndItem(Notebook &nb) {
  auto user = nb.user(QStringLiteral("jdoe"));
  user->Password = TBCrypt::HashPassword(QStringLiteral("pw"), 4);
  nb.m().Save(user);
  auto project = nb.project(QStringLiteral("P"), user);
  return {user, nb.item(QStringLiteral("Proc"), project->Id)};
}
}  // namespace

TEST(ReportExportData, ItemsBringTheirTagsCommentsSignatureAndTemplates) {
  Notebook nb(Backend::SQLite);
  const auto signer = signerAndItem(nb);
  const auto user = signer.first;
  auto proc = signer.second;
  proc->Level = TItemLevel::Proc;
  nb.m().Save(proc);
  auto child = nb.item(QStringLiteral("Child"), proc->ProjectID, proc->Id);
  auto form = nb.formTemplate(QStringLiteral("Form"), QStringLiteral(R"({"sections":[]})"));
  nb.protocol(child, QStringLiteral("Run"), form->Id);
  nb.protocol(child, QStringLiteral("Gone"), 4040);
  auto t = nb.dm->Tags().AddTag(QStringLiteral("hot"), QStringLiteral("#0000FF"), user->Id);
  nb.dm->Tags().AssignTag(proc->Id, t->Id);
  nb.dm->Comments().AddComment(proc->Id, user->Id, QStringLiteral("jdoe"), QStringLiteral("fine"));
  ASSERT_TRUE(nb.dm->Signatures().SignItem(proc, user, QStringLiteral("pw"), QStringLiteral("Approved"), QString()));

  const TempDir dir;
  TSettings settings(path(dir, QStringLiteral("Settings.ini")));
  settings.SetReportLogoPath(QStringLiteral("/logos/lab.png"));
  settings.SetStorageRoot(path(dir, QStringLiteral("store")));
  const TReportExportSource source = TReportExportLogic::MakeSource(*nb.dm, &settings, proc, {child, proc});
  ASSERT_EQ(source.Lines.size(), 2u);
  EXPECT_EQ(source.Lines[1].Caption, QStringLiteral("  Child"));
  EXPECT_EQ(source.LogoPath, QStringLiteral("/logos/lab.png"));

  const auto data = source.ItemData({proc, child});
  ASSERT_EQ(data.size(), 2u);
  ASSERT_EQ(data[0].Tags.size(), 1u);
  EXPECT_EQ(data[0].Tags[0]->Name, QStringLiteral("hot"));
  ASSERT_EQ(data[0].Comments.size(), 1u);
  EXPECT_EQ(data[0].Comments[0]->Text, QStringLiteral("fine"));
  EXPECT_TRUE(data[0].HasSignature);
  EXPECT_TRUE(data[0].IntegrityOk);
  EXPECT_FALSE(data[1].HasSignature);
  EXPECT_FALSE(data[1].IntegrityOk);
  EXPECT_TRUE(data[1].Tags.empty());
  EXPECT_EQ(data[1].StorageRoot, settings.StorageRoot());
  // The known template is there under its id; the missing one is not.
  ASSERT_NE(data[1].Templates, nullptr);
  EXPECT_EQ(data[1].Templates->size(), 1u);
  EXPECT_EQ(data[1].Templates->at(form->Id)->Name, QStringLiteral("Form"));
  // The report shows the signature's check.
  const QString html = TReportExportLogic::ReportHtml(data, {});
  EXPECT_TRUE(html.contains(QStringLiteral("&#10003; Verified")));
  // And what the signature covers.
  EXPECT_TRUE(html.contains(QStringLiteral("each value's type and role"))) << html.toStdString();

  // An edit behind the signature's back shows as a failed check.
  nb.db->raw()->exec(QStringLiteral("UPDATE Items SET Title = 'edited' WHERE ID = ?"), {qint64(proc->Id)});
  EXPECT_FALSE(source.ItemData({proc})[0].IntegrityOk);
}

// A signed item's file picture goes into the report only while it is the one
// signed: a picture put in its place afterwards is left out, and the report
// says why.
TEST(ReportExportData, ASignedItemShowsOnlyTheSignedPictureOfItsFile) {
  Notebook nb(Backend::SQLite);
  const auto signer = signerAndItem(nb);
  const auto user = signer.first;
  auto proc = signer.second;
  auto file = nb.dm->Items().AddFile(nb.fileType(QStringLiteral(".png")), QStringLiteral("scan"), user->Id, proc);
  ASSERT_TRUE(file);

  const TempDir dir;
  const QString root = path(dir, QStringLiteral("store")) + QLatin1Char('/');
  const QString picture = root + StoredPreviewPath(TStoreLayout::Local, proc->Id, file->Id);
  const auto writePicture = [&](const QByteArray &Bytes) {
    QDir().mkpath(QFileInfo(picture).absolutePath());
    QFile f(picture);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(Bytes);
  };
  writePicture("the signed picture");
  TLocalFileStore store(root);
  const auto digests = ReadFileDigests(StoredFileRefs(nb.m(), *proc, TStoreLayout::Local), store, true);
  ASSERT_TRUE(digests);
  ASSERT_TRUE(nb.dm->Signatures().SignItem(proc, user, QStringLiteral("pw"), QStringLiteral("Approved"), QString(), *digests));

  TSettings settings(path(dir, QStringLiteral("Settings.ini")));
  settings.SetStorageRoot(root);
  const TReportExportSource source = TReportExportLogic::MakeSource(*nb.dm, &settings, proc, {proc});
  const auto html = [&] { return TReportExportLogic::ReportHtml(source.ItemData({proc}), {}); };
  const QString shown = QString::fromLatin1(QByteArray("the signed picture").toBase64());
  const QString forged = QString::fromLatin1(QByteArray("a forged picture").toBase64());
  EXPECT_TRUE(html().contains(shown));

  writePicture("a forged picture");
  const QString after = html();
  EXPECT_FALSE(after.contains(forged));
  EXPECT_FALSE(after.contains(shown));
  EXPECT_TRUE(after.contains(QStringLiteral("made from the signed bytes")));
}
