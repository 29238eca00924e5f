// Protected values open only with this user's key and never come back as clear text on failure.
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include "SettingsFixture.h"
#include "settings/unit_ConfigPaths.h"
#include "settings/unit_IniWorker.h"
#include "settings/unit_ProtectedValue.h"
#include "settings/unit_StoredLogin.h"

class ProtectedValueTest : public SettingsFixture {};

namespace {
// Returns only the permission bits; the stat result is not checked, so a path that cannot be read
// yields 0 from the zeroed struct and fails any mode comparison.
mode_t modeOf(const QString &p) {
  struct stat st {};
  ::stat(QFile::encodeName(p).constData(), &st);
  return st.st_mode & 0777;
}
}  // namespace

// The first encryption in this test creates the key file, which must be owner read/write only and
// 32 bytes long; its mode is checked through modeOf below.
TEST_F(ProtectedValueTest, RoundTripAndKeyFileCreatedPrivate) {
  // The cases are one character, non-ASCII text, a long text and a clear text equal to the stored
  // prefix itself, which must still come back unchanged.
  for (const QString &text : {QString("a"), QString("pässwörd ✓"), QString(5000, 'x'), QString("DPAPI:")}) {
    const QString stored = EncryptDPAPIValue(text);
    EXPECT_TRUE(stored.startsWith("DPAPI:"));
    EXPECT_EQ(DecryptDPAPIValue(stored), text);
    EXPECT_NE(EncryptDPAPIValue(text), stored) << "fresh nonce each time";
  }
  EXPECT_EQ(EncryptDPAPIValue(""), "");
  EXPECT_EQ(DecryptDPAPIValue(""), "");
  EXPECT_EQ(modeOf(ProtectionKeyPath()), 0600u);
  EXPECT_EQ(QFileInfo(ProtectionKeyPath()).size(), 32);
}

TEST_F(ProtectedValueTest, ValuesThatCannotBeOpenedReadAsEmpty) {
  const QString stored = EncryptDPAPIValue("secret");
  QString broken = stored;
  // Index 10 lies inside the Base64 payload after the six-character prefix, so one changed
  // character must make the value unreadable rather than decode to other text.
  broken[10] = broken[10] == 'A' ? 'B' : 'A';
  QString wrapped = stored;
  wrapped.insert(20, "\r\n");  // line breaks in the Base64 text are ignored
  const struct {
    QString stored;
    QString expected;
  } cases[] = {
      {wrapped, "secret"}, {"plain text", "plain text"},
      {broken, ""},        {"DPAPI:!!not base64!!", ""},
      {"DPAPI:", ""},      {"DPAPI:" + QString(QByteArray(40, '\0').toBase64()), ""},
  };
  // Text without the prefix passes through as it is, while a prefixed value that cannot be decoded
  // or opened reads as empty, never as the stored text.
  for (const auto &c : cases) EXPECT_EQ(DecryptDPAPIValue(c.stored), c.expected) << c.stored.toStdString();

  // Another user's key (or a lost one): nothing opens.
  QFile::remove(ProtectionKeyPath());
  EXPECT_EQ(DecryptDPAPIValue(stored), "");
  EXPECT_FALSE(QFileInfo::exists(ProtectionKeyPath())) << "reading must not create a key";
  // Encrypting creates a fresh key, and that key still cannot open the value sealed under the
  // removed one.
  EncryptDPAPIValue("x");
  EXPECT_EQ(DecryptDPAPIValue(stored), "");
}

TEST_F(ProtectedValueTest, RememberedLoginIsKeptProtectedInItsOwnFile) {
  QString user, password;
  EXPECT_FALSE(TStoredLogin::ReadStoredLogin(TStoredLogin::DesktopTarget, user, password));
  TStoredLogin::WriteStoredLogin(TStoredLogin::DesktopTarget, "alice", "pw=1,2", "DB User");
  const QString file = TStoredLogin::StoredLoginPath(TStoredLogin::DesktopTarget);
  // The login file lives under the runtime folder that the fixture points XDG_RUNTIME_DIR at.
  EXPECT_TRUE(file.startsWith(path("run")));
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_FALSE(slurp(file).contains("pw=1,2"));
  ASSERT_TRUE(TStoredLogin::ReadStoredLogin(TStoredLogin::DesktopTarget, user, password));
  EXPECT_EQ(user, "alice");
  EXPECT_EQ(password, "pw=1,2");

  // A secret put there in clear by someone else is not taken.
  TIniWorker(file, "Credential").WriteValue("Secret", "typed");
  EXPECT_FALSE(TStoredLogin::ReadStoredLogin(TStoredLogin::DesktopTarget, user, password));
  TStoredLogin::DeleteStoredLogin(TStoredLogin::DesktopTarget);
  EXPECT_FALSE(QFileInfo::exists(file));
}
