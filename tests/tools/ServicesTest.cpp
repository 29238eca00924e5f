// The test services the scripts start are really there: a failure here points
// at tools/services, not at the code under test.
#include <gtest/gtest.h>

#include "TestServices.h"

TEST(TestServices, MariaDbIsDescribedWhenStarted) {
  QOR_REQUIRE_MARIADB(db);
  EXPECT_EQ(db.host, "127.0.0.1");
  EXPECT_GT(db.port, 0);
  EXPECT_FALSE(db.user.empty());
  EXPECT_FALSE(db.password.empty());
}

TEST(TestServices, WebDavIsDescribedWhenStarted) {
  QOR_REQUIRE_WEBDAV(dav);
  EXPECT_EQ(dav.url.rfind("http://127.0.0.1:", 0), 0u);
  EXPECT_FALSE(dav.user.empty());
}
