// A partial fetch runs under the wait cursor, which comes back afterwards,
// also when the fetch fails.
#include <gtest/gtest.h>

#include <QCursor>
#include <QFile>
#include <QGuiApplication>

#include <optional>

#include "TempDir.h"
#include "files/unit_FileOpenRoad.h"

namespace {

// Checks TFileOpenRoad against a recording display that accepts partial files and collects every
// path passed to DisplayFile. The test replaces the road's FetchPartial with a lambda that samples
// the override cursor on each call, then either writes a short file or throws.
struct TShownFiles : IFileDisplay {
  QStringList Shown;
  bool AcceptsPartial(const QString &) override { return true; }
  void DisplayFile(const QString &Path, qint32) override { Shown << Path; }
  void ShowPartialNotice(const QString &) override {}
  std::function<void()> PrepareDisplay(const QString &) override { return {}; }
  void ShowDownloadProgress(const QString &) override {}
  void UpdateDownloadProgress(int) override {}
  void ShowDashboard() override {}
  void ShowMessage(const QString &) override {}
};

// Yields nullopt when no override cursor is set, so an empty result means every pushed cursor was
// popped.
std::optional<Qt::CursorShape> overrideShape() {
  const QCursor *c = QGuiApplication::overrideCursor();
  return c ? std::optional<Qt::CursorShape>(c->shape()) : std::nullopt;
}

TEST(PartialFetch, RunsUnderTheWaitCursor) {
  qortest::TempDir dir;
  TShownFiles display;
  TFileOpenPorts ports;
  ports.Display = &display;
  ports.Setup = [] {
    TFileOpenSetup s;
    s.Remote = true;
    s.WebDAVUrl = "http://127.0.0.1:9/qor/";
    return s;
  };
  ports.FileRef = [](qint32 Id) { return TStoredFileRef{"", QStringLiteral("files/scan%1.mit").arg(Id), ""}; };
  TFileOpenRoad road(ports);
  std::vector<std::optional<Qt::CursorShape>> during;
  const QString copy = QString::fromStdString(dir.file("scan.mit").string());
  // The cursor is sampled before anything else, so the failing call still records a shape.
  road.FetchPartial = [&](const TFileOpenSetup &, const QString &, qint64, qint32 FileId, bool &Truncated) -> QString {
    during.push_back(overrideShape());
    // File id 2 stands for an unreachable store.
    if (FileId == 2) throw std::runtime_error("store unreachable");
    QFile f(copy);
    f.open(QIODevice::WriteOnly);
    f.write("head");
    // Truncated reports the written copy as incomplete.
    Truncated = true;
    return copy;
  };
  // With no cursor beforehand, a leftover cursor at the end can only come from the clicks.
  ASSERT_FALSE(overrideShape());
  road.ImageClick(1);
  EXPECT_EQ(display.Shown, QStringList{copy});
  // The exception has to leave ImageClick, and the final check still expects no override cursor.
  EXPECT_THROW(road.ImageClick(2), std::exception);
  ASSERT_EQ(during.size(), 2u);
  for (const auto &shape : during) EXPECT_EQ(shape, Qt::WaitCursor);
  EXPECT_FALSE(overrideShape()) << "restored after the fetch and after its failure";
}

}  // namespace
