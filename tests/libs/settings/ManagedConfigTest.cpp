// The encrypted connection-configuration file: round trip, refusals, and an
// independently made file (openssl command line) as a known answer.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include "SettingsFixture.h"
#include "settings/unit_CryptoAES.h"
#include "settings/unit_ManagedConfig.h"

class ManagedConfigTest : public SettingsFixture {
 protected:
  static TNCWParams sample() {
    TNCWParams p;
    p.DBMode = ctLocal;  // loading always gives remote
    p.Connection = {"db.lab", "3310", "qor", "bob", "pw \"quoted\", ü", "ignored.so", "/ignored/"};
    p.StorageRoot = "/srv/qor/";
    p.WebDAVUrl = "https://dav.lab/store";
    p.WebDAVUser = "bobdav";
    p.WebDAVPassword = "dav#pw";
    return p;
  }
  QString writeBytes(const char *name, const QByteArray &bytes) {
    const QString file = path(name);
    QFile f(file);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return file;
  }
  static std::string loadError(const QString &file, const QString &password) {
    TNCWParams p;
    try {
      TManagedConfig::LoadFromFile(file, password, p);
    } catch (const EManagedConfig &e) {
      EXPECT_TRUE(p.Connection.Server.isEmpty()) << "record not cleared";
      return e.what();
    }
    return "no error";
  }
};

TEST_F(ManagedConfigTest, SavedFileLoadsBackWithTheSamePassword) {
  const QString a = path("a.qorconfig"), b = path("b.qorconfig");
  TManagedConfig::SaveToFile(sample(), a, "secret6");
  TManagedConfig::SaveToFile(sample(), b, "secret6");
  EXPECT_NE(slurp(a).toLatin1(), slurp(b).toLatin1()) << "salt and IV must be fresh";

  for (const QString &file : {a, b}) {
    TNCWParams p;
    ASSERT_TRUE(TManagedConfig::LoadFromFile(file, "secret6", p));
    EXPECT_EQ(p.DBMode, ctRemote);
    EXPECT_EQ(p.RemoteDBType, rdbMySQL);
    EXPECT_EQ(p.Connection.Server, "db.lab");
    EXPECT_EQ(p.Connection.Port, "3310");
    EXPECT_EQ(p.Connection.Database, "qor");
    EXPECT_EQ(p.Connection.User, "bob");
    EXPECT_EQ(p.Connection.Password, "pw \"quoted\", ü");
    EXPECT_EQ(p.Connection.ClientLib, "");
    EXPECT_EQ(p.Connection.DriverFolder, "");
    EXPECT_EQ(p.StorageRoot, "/srv/qor/");
    EXPECT_EQ(p.WebDAVUrl, "https://dav.lab/store");
    EXPECT_EQ(p.WebDAVUser, "bobdav");
    EXPECT_EQ(p.WebDAVPassword, "dav#pw");
  }
}

TEST_F(ManagedConfigTest, DamagedOrForeignFilesAreRefusedWithTheirMessage) {
  const QString good = path("good.qorconfig");
  TManagedConfig::SaveToFile(sample(), good, "secret6");
  QByteArray flipped;
  {
    QFile f(good);
    f.open(QIODevice::ReadOnly);
    flipped = f.readAll();
    // The last byte of the block before the last one: in CBC it flips the padding byte itself, so the damage is
    // always seen. Flipping the last block instead garbles it at random and, about once in 256, leaves a valid pad.
    const qsizetype at = flipped.size() - 1 - 16;
    ASSERT_GT(at, 4 + 16 + 16);
    flipped[at] = static_cast<char>(flipped[at] ^ 0x55);
  }
  auto withJson = [](const char *json) { return QByteArray("QOR3") + TCryptoAES::Encrypt(QByteArray(json), "pw1234"); };
  const struct {
    const char *name;
    QByteArray bytes;  // empty name: file absent
    const char *password;
    std::string expected;
  } cases[] = {
      {"", {}, "x", "Configuration file not found."},
      {"four", "QOR3", "x", "Configuration file is too small or corrupt."},
      {"five", "QOR3x", "x", "Decryption failed. Wrong password or corrupt file."},
      {"thirtysix", QByteArray("QOR3") + QByteArray(32, 'z'), "x", "Decryption failed. Wrong password or corrupt file."},
      {"magic", QByteArray("QOR2") + QByteArray(64, 'z'), "x", "Not a valid QOR configuration file."},
      {"flipped", flipped, "secret6", "Decryption failed. Wrong password or corrupt file."},
      // What a wrong password yields when its padding happens to be valid: bytes that are no text
      {"random", withJson("\x9c\xff{\x80\xc3(\x01\xfe\xb7\x12\xe9\x85\xa0\x3f\xd1\x07"), "pw1234",
       "Decryption failed. Wrong password or corrupt file."},
      {"notjson", withJson("Server=db"), "pw1234", "Configuration data is invalid."},
      {"array", withJson("[\"Server\"]"), "pw1234", "Configuration data is invalid."},
      {"noserver", withJson(R"({"Server":"","Database":"d"})"), "pw1234", "Configuration data is invalid."},
      {"nodb", withJson(R"({"Server":"s"})"), "pw1234", "Configuration data is invalid."},
  };
  for (const auto &c : cases) {
    const QString file = *c.name ? writeBytes(c.name, c.bytes) : path("absent.qorconfig");
    EXPECT_EQ(loadError(file, c.password), c.expected) << c.name;
  }
  EXPECT_EQ(loadError(good, "wrong-password"), "Decryption failed. Wrong password or corrupt file.");
}

TEST_F(ManagedConfigTest, MissingPortAndNonStringValues) {
  const QString file = writeBytes(
      "odd", QByteArray("QOR3") + TCryptoAES::Encrypt(R"({"Server":"s","Database":"d","User":7,"WebDAVUrl":null})", "pw"));
  TNCWParams p;
  ASSERT_TRUE(TManagedConfig::LoadFromFile(file, "pw", p));
  EXPECT_EQ(p.Connection.Port, "3306");
  EXPECT_EQ(p.Connection.User, "7");
  EXPECT_EQ(p.WebDAVUrl, "null");
  EXPECT_EQ(p.WebDAVPassword, "");
}

TEST_F(ManagedConfigTest, CryptoRefusesShortData) {
  try {
    TCryptoAES::Decrypt(QByteArray(32, 'a'), "pw");
    FAIL() << "no exception";
  } catch (const ECryptoAES &e) {
    EXPECT_STREQ(e.what(), "Encrypted data is too short");
  }
}

TEST_F(ManagedConfigTest, FileMadeByTheOpensslCommandLineLoads) {
  const QString known = qEnvironmentVariable("QOR_SETTINGS_TEST_DATA") + "/known.qorconfig";
  TNCWParams p;
  ASSERT_TRUE(TManagedConfig::LoadFromFile(known, "Lab-Passw0rd ü", p));
  EXPECT_EQ(p.Connection.Server, "db.lab.example");
  EXPECT_EQ(p.Connection.Port, "3306");
  EXPECT_EQ(p.Connection.Database, "qor_lab");
  EXPECT_EQ(p.Connection.Password, "päss=,\"x");
  EXPECT_EQ(p.StorageRoot, "/srv/qor/");
  EXPECT_EQ(p.WebDAVUrl, "https://dav.lab.example/store");
  EXPECT_EQ(p.WebDAVPassword, "dav#1");
  EXPECT_EQ(loadError(known, "Lab-Passw0rd u"), "Decryption failed. Wrong password or corrupt file.");
}

// The other direction: our file opens with the openssl command line when it is installed.
TEST_F(ManagedConfigTest, OpensslCommandLineReadsOurFile) {
  const QString openssl = QStandardPaths::findExecutable("openssl");
  if (openssl.isEmpty()) GTEST_SKIP() << "openssl command line not installed";
  const QString file = path("ours.qorconfig");
  TManagedConfig::SaveToFile(sample(), file, "pässword");
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray data = f.readAll();
  const QByteArray salt = data.mid(4, 16).toHex(), iv = data.mid(20, 16).toHex();

  QProcess kdf;
  kdf.start(openssl, {"kdf", "-keylen", "32", "-kdfopt", "digest:SHA256", "-kdfopt", "pass:pässword", "-kdfopt",
                      "hexsalt:" + QString::fromLatin1(salt), "-kdfopt", "iter:100000", "PBKDF2"});
  ASSERT_TRUE(kdf.waitForFinished(30000));
  const QString key = QString::fromLatin1(kdf.readAllStandardOutput()).remove(':').trimmed();
  if (kdf.exitCode() != 0 || key.size() != 64) GTEST_SKIP() << "this openssl has no kdf command";

  QProcess dec;
  dec.start(openssl, {"enc", "-d", "-aes-256-cbc", "-K", key, "-iv", QString::fromLatin1(iv)});
  ASSERT_TRUE(dec.waitForStarted());
  dec.write(data.mid(36));
  dec.closeWriteChannel();
  ASSERT_TRUE(dec.waitForFinished(30000));
  ASSERT_EQ(dec.exitCode(), 0) << dec.readAllStandardError().toStdString();
  EXPECT_EQ(dec.readAllStandardOutput(),
            R"({"Server":"db.lab","Port":"3310","Database":"qor","User":"bob","Password":"pw \"quoted\", ü",)"
            R"("StorageRoot":"/srv/qor/","WebDAVUrl":"https://dav.lab/store","WebDAVUser":"bobdav","WebDAVPassword":"dav#pw"})");
}
