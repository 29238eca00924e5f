// The model's file-store interface over the WebDAV client.
#include <gtest/gtest.h>

#include <algorithm>

#include "FaultServer.h"
#include "unit_WebDAVFileStore.h"

TEST(WebDAVFileStore, RemovesByStorePathAndReportsRefusals) {
  // The server refuses every method except DELETE, answers 423 for "locked" targets and 404 for
  // "gone" ones, and 204 otherwise.
  FaultServer server([](const HttpRequest &r, FaultServer::Reply &reply) {
    if (r.method != "DELETE") return reply.send(405);
    if (r.target.find("locked") != std::string::npos) return reply.send(423);
    reply.send(r.target.find("gone") != std::string::npos ? 404 : 204);
  });
  TWebDAVClient dav(QString::fromStdString(server.url()), "", "");
  TWebDAVFileStore store(dav);
  EXPECT_EQ(store.Layout(), TStoreLayout::WebDAV);
  EXPECT_TRUE(store.RemoveFile("files/Projects/[00001]A/[0004]M/[0004]scan.csv"));
  // A 404 counts as removed, since the file is already absent. Only the 423 refusal makes
  // RemoveFile return false.
  EXPECT_TRUE(store.RemoveFile("previews/[1000]/gone.png"));
  EXPECT_FALSE(store.RemoveFile("previews/[1000]/locked.png"));
  ASSERT_EQ(server.requests().size(), 3u);
  // The store path is sent below the server root with square brackets percent-encoded as %5B and
  // %5D.
  EXPECT_EQ(server.requests()[0].target, "/files/Projects/%5B00001%5DA/%5B0004%5DM/%5B0004%5Dscan.csv");
}

// Moving many files into one folder makes that folder once; a folder gone
// since is made again before one more try.
TEST(WebDAVFileStore, MovesMakeEachTargetFolderOnceAndAgainWhenItWentAway) {
  bool folderGone = false;
  // A MOVE gets 409 while folderGone is set, and any MKCOL clears it, so one round of folder
  // making lets the next MOVE through.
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
  // The 409 makes the store issue the same MKCOLs again and retry once. That makes five MOVEs:
  // three, the refused one and the retry.
  EXPECT_EQ(count("MKCOL"), 2 * folders);
  EXPECT_EQ(count("MOVE"), 5);
}
