// bcrypt through libxcrypt: published vectors, key preparation, stored form.
#include <gtest/gtest.h>

#include "Bcrypt.h"

namespace {

// Each pair must verify, and must report that it needs rehashing because its cost of 5 is below
// the minimum.
TEST(Bcrypt, PublishedVectorsOfEveryVersionVerify) {
  struct Case {
    const char *password, *hash;
  } cases[] = {
      {"U*U", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW"},
      {"U*U*", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.VGOzA784oUp/Z0DY336zx7pLYAy0lwK"},
      {"U*U*U", "$2a$05$XXXXXXXXXXXXXXXXXXXXXOAcXxm9kjPGEMsLznoKqmqw7tc8WCx4a"},
      {"", "$2a$05$CCCCCCCCCCCCCCCCCCCCC.7uG0VCzI2bS7j6ymqJi9CdcdxiRTWNy"},
      {"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789chars after 72 are ignored",
       "$2a$05$abcdefghijklmnopqrstuu5s2v8.iXieOjg/.AySBTTZIIVFJeBui"},
      {"U*U", "$2b$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW"},
      {"U*U", "$2y$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW"},
  };
  for (const auto &c : cases) {
    bool rehash = false;
    EXPECT_TRUE(TBCrypt::CheckPassword(QString::fromUtf8(c.password), c.hash, rehash)) << c.hash;
    EXPECT_TRUE(rehash) << "cost 5 is below the minimum";
    // Prefixing "x" changes the password, so the same stored hash must now reject it.
    EXPECT_FALSE(TBCrypt::CheckPassword("x" + QString::fromUtf8(c.password), c.hash)) << c.hash;
  }
}

// Unicode width forms fold before hashing, case does not, and only the first 72 UTF-8 bytes of the
// key count.
TEST(Bcrypt, KeyIsFoldedAndCutAt72Bytes) {
  const QString hash = TBCrypt::HashPassword("ABC", 4);
  EXPECT_TRUE(TBCrypt::CheckPassword(QString::fromUtf8("ＡＢＣ"), hash));  // full-width forms fold
  EXPECT_FALSE(TBCrypt::CheckPassword("abc", hash));

  // 72 'p' characters fill the whole key, so whatever tail follows is cut off and any tail
  // matches.
  const QString base(72, QLatin1Char('p'));
  const QString longHash = TBCrypt::HashPassword(base + "tail one", 4);
  EXPECT_TRUE(TBCrypt::CheckPassword(base + "other tail", longHash));
  // With 71 characters the key differs from the stored one, so this check fails.
  EXPECT_FALSE(TBCrypt::CheckPassword(base.left(71), longHash));
  // The cut counts UTF-8 bytes, not characters.
  EXPECT_EQ(TBCrypt::PrepareKey(QString(40, QChar(0x00e9))).size(), 72);
}

TEST(Bcrypt, NewHashesAreVersion2aAndNeverBelowCost11) {
  // An explicit cost of 4 is kept as given, and the stored form is 60 characters long.
  const QString low = TBCrypt::HashPassword("secret", 4);
  EXPECT_EQ(low.size(), 60);
  EXPECT_TRUE(low.startsWith("$2a$04$"));
  EXPECT_NE(TBCrypt::HashPassword("secret", 4), low);  // a new salt every time
  // With the override cleared, the default cost applies; it is read from positions 4–5, so
  // "$2a$11$..." gives 11.
  TBCrypt::CostOverride = 0;
  const QString normal = TBCrypt::HashPassword("secret");
  EXPECT_TRUE(normal.startsWith("$2a$"));
  EXPECT_GE(normal.mid(4, 2).toInt(), 11);
  EXPECT_TRUE(TBCrypt::CheckPassword("secret", normal));
}

// Each malformed or unsupported form must make CheckPassword throw this message, and HashProblem
// must describe it.
TEST(Bcrypt, NonBcryptStringsRaise) {
  for (const char *bad : {"plain", "", "$2a$05$short", "$3a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW",
                          "$2a$00$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW",
                          // forms the hash library cannot check
                          "$2$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW",
                          "$2a$03$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW",
                          "$2a$5$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW"}) {
    // Reaching ADD_FAILURE means CheckPassword returned instead of throwing.
    try {
      TBCrypt::CheckPassword("x", bad);
      ADD_FAILURE() << "accepted " << bad;
    } catch (const EBcryptError &e) {
      EXPECT_STREQ(e.what(), "Invalid base64 hash string");
    }
    EXPECT_FALSE(TBCrypt::HashProblem(bad).isEmpty()) << bad;
  }
  // A well-formed "$2b$" string at cost 31 gets no problem reported.
  EXPECT_EQ(TBCrypt::HashProblem("$2b$31$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW"), QString());
}

}  // namespace
