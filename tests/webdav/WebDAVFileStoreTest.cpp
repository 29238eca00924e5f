// The model's file-store interface over the WebDAV client.
#include <gtest/gtest.h>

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
