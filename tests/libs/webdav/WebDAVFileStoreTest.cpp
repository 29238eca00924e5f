// The model's file-store interface over the WebDAV client.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

#include "FaultServer.h"
#include "unit_WebDAVFileStore.h"

TEST(WebDAVFileStore, RemovesByStorePathAndReportsRefusals) {
  FaultServer server([](const HttpRequest &r, FaultServer::Reply &reply) {
    if (r.method != "DELETE") return reply.send(405);
    if (r.target.find("locked") != std::string::npos) return reply.send(423);
    reply.send(r.target.find("gone") != std::string::npos ? 404 : 204);
  });
  TWebDAVClient dav(QString::fromStdString(server.url()), "", "");
  TWebDAVFileStore store(dav);
  EXPECT_EQ(store.Layout(), TStoreLayout::WebDAV);
  EXPECT_TRUE(store.RemoveFile("files/Projects/[00001]A/[0004]M/[0004]scan.csv"));
  EXPECT_TRUE(store.RemoveFile("previews/[1000]/gone.png"));
  EXPECT_FALSE(store.RemoveFile("previews/[1000]/locked.png"));
  ASSERT_EQ(server.requests().size(), 3u);
  EXPECT_EQ(server.requests()[0].target, "/files/Projects/%5B00001%5DA/%5B0004%5DM/%5B0004%5Dscan.csv");
}

// Moving many files into one folder makes that folder once; a folder gone
// since is made again before one more try.
TEST(WebDAVFileStore, MovesMakeEachTargetFolderOnceAndAgainWhenItWentAway) {
  bool folderGone = false;
  FaultServer server([&](const HttpRequest &r, FaultServer::Reply &reply) {
    if (r.method == "MKCOL") {
      folderGone = false;
      return reply.send(201);
    }
    if (r.method != "MOVE") return reply.send(405);
    reply.send(folderGone ? 409 : 201);
  });
  TWebDAVClient dav(QString::fromStdString(server.url()), "", "");
  TWebDAVFileStore store(dav);
  const auto count = [&](const char *method) {
    const std::vector<HttpRequest> seen = server.requests();
    return std::count_if(seen.begin(), seen.end(), [&](const HttpRequest &r) { return r.method == method; });
  };
  EXPECT_TRUE(store.MoveFile("a/x/1.dat", "b/y/1.dat"));
  const auto folders = count("MKCOL");
  EXPECT_GT(folders, 0);
  EXPECT_TRUE(store.MoveFile("a/x/2.dat", "b/y/2.dat"));
  EXPECT_TRUE(store.MoveFile("a/x/3.dat", "b/y/3.dat"));
  EXPECT_EQ(count("MKCOL"), folders);  // the same folder: no more MKCOLs
  EXPECT_EQ(count("MOVE"), 3);
  folderGone = true;
  EXPECT_TRUE(store.MoveFile("a/x/4.dat", "b/y/4.dat"));
  EXPECT_EQ(count("MKCOL"), 2 * folders);
  EXPECT_EQ(count("MOVE"), 5);
}

// A put that fails removes what it wrote and nothing else: a path that held
// bytes already (412 to "If-None-Match: *") is never deleted; bytes that
// landed but read back wrong are, and when the server will not remove them
// the store says that bytes of the put are left.
TEST(WebDAVFileStore, AFailedPutRemovesOnlyWhatItWrote) {
  struct Case {
    const char *name;
    int putStatus;
    bool readBackRight;
    bool deleted;
    int deleteStatus;
    bool left;
  };
  const Case cases[] = {
      {"something is stored there", 412, true, false, 204, false},
      {"the server refuses", 507, true, false, 204, false},
      {"what landed differs", 201, false, true, 204, false},
      {"what landed differs and stays", 201, false, true, 503, true},
  };
  QTemporaryDir dir;
  const QString source = dir.filePath("scan.dat");
  {
    QFile f(source);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("measured bytes");
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string stored;
    FaultServer server([&](const HttpRequest &r, FaultServer::Reply &reply) {
      if (r.method == "MKCOL") return reply.send(201);
      if (r.method == "PUT") {
        // Only where nothing is, until a PUT of this call was taken.
        EXPECT_EQ(r.header("if-none-match"), stored.empty() ? "*" : "");
        if (c.putStatus < 300) stored = r.body;
        return reply.send(c.putStatus);
      }
      if (r.method == "GET") return reply.send(200, c.readBackRight ? stored : stored + "?");
      if (r.method == "DELETE") return reply.send(c.deleteStatus);
      reply.send(405);
    });
    TWebDAVClient dav(QString::fromStdString(server.url()), "", "");
    TWebDAVFileStore store(dav);
    store.SetStopCheck([] { return false; });
    EXPECT_TRUE(store.Put(source, "files/a/[0007]scan.dat").isEmpty());
    EXPECT_FALSE(store.Failure().isEmpty());
    EXPECT_EQ(store.PutLeftBytes(), c.left);
    const std::vector<HttpRequest> seen = server.requests();
    const auto deletes = std::count_if(seen.begin(), seen.end(), [](const HttpRequest &r) { return r.method == "DELETE"; });
    EXPECT_EQ(deletes > 0, c.deleted);
    // Once a PUT of its own was taken, later attempts may send again over it.
    const auto puts = std::count_if(seen.begin(), seen.end(), [](const HttpRequest &r) { return r.method == "PUT"; });
    EXPECT_EQ(puts, c.putStatus == 412 ? 1 : 3);
  }
}
