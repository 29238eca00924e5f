#include <gtest/gtest.h>

#include "QtTestHelpers.h"
#include "TempDir.h"
#include "ViewerPackageCheck.h"
#include "frame_FileViewer.h"
#include "unit_FilePlugin.h"

#include <QLabel>
#include <QLocale>
#include <QPushButton>

namespace {
QString LabelText(QWidget* frame, const char* name) {
  auto* label = frame->findChild<QLabel*>(QString::fromLatin1(name));
  return label ? label->text() : QStringLiteral("<no %1>").arg(QString::fromLatin1(name));
}
}  // namespace

TEST(FileViewerPackage, RegistersClaimingNoExtension) {
  ExpectPackageRegisters(PACKAGE_FILE, {"File Viewer", "", false, false, false, false});
}

TEST(FileViewer, ShowsFactsOfAnyFileAndKeepsThemForAMissingOne) {
  qortest::TempDir dir;
  TQORFileViewerPlugin plugin;
  QWidget* frame = plugin.GetFrame();
  EXPECT_FALSE(frame->findChild<QPushButton*>(QStringLiteral("btnOpenExternal"))->isEnabled());

  // A zip archive under an extension nobody knows: the content names the type.
  QByteArray bytes("PK\x03\x04", 4);
  bytes.append(QByteArray(1996, 'z'));
  const QString file = qortest::writeFile(dir, "run 7 #2.xyzdata", bytes);
  ASSERT_TRUE(plugin.LoadFromFile(file));
  EXPECT_EQ(plugin.Facts().Size, 2000);
  EXPECT_EQ(plugin.Facts().MimeType, QStringLiteral("application/zip"));

  EXPECT_EQ(LabelText(frame, "lblFileName"), QStringLiteral("run 7 #2.xyzdata"));
  EXPECT_TRUE(LabelText(frame, "lblFileSize").contains(QLocale().toString(2000)));
  EXPECT_TRUE(LabelText(frame, "lblFileType").contains(QStringLiteral("application/zip")));
  EXPECT_FALSE(LabelText(frame, "lblModified").isEmpty());
  EXPECT_TRUE(frame->findChild<QPushButton*>(QStringLiteral("btnOpenExternal"))->isEnabled());

  EXPECT_FALSE(plugin.LoadFromFile(QString::fromStdString(dir.file("absent.bin").string())));
  EXPECT_FALSE(plugin.LoadFromFile(QString::fromStdString(dir.path().string())));
  EXPECT_EQ(LabelText(frame, "lblFileName"), QStringLiteral("run 7 #2.xyzdata"));

  // "Open with the default application" takes the host's road (which opens
  // a remote file whole and sends its edits back), not a road of its own.
  EXPECT_EQ(FilesOpenedByTheOpenButton(frame), QStringList{file});
}
