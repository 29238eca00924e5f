/*
 * Writes and reads the encrypted configuration file. SaveToFile turns the remote settings of a
 * TNCWParams into a compact JSON object in insertion order, encrypts it with TCryptoAES and stores
 * magic plus block through QSaveFile. LoadFromFile checks size and magic, decrypts, validates the
 * text and JSON, and fills a TNCWParams set to ctRemote and rdbMySQL. Every loading failure
 * reaches the caller as EManagedConfig.
 */
#include "unit_ManagedConfig.h"

#include <QFile>
#include <QSaveFile>

#include <nlohmann/json.hpp>

#include "unit_CryptoAES.h"
#include "unit_SettingsLog.h"

namespace {

constexpr char kMagic[] = "QOR3";
constexpr int kMagicSize = 4;
// A configuration is a few hundred bytes; refuse to read anything absurd.
constexpr qint64 kMaxFileSize = 1 << 20;

std::string utf8(const QString &s) { return s.toStdString(); }

}  // namespace

void TManagedConfig::SaveToFile(const TNCWParams &Params, const QString &FileName, const QString &Password) {
  nlohmann::ordered_json j;
  j["Server"] = utf8(Params.Connection.Server);
  j["Port"] = utf8(Params.Connection.Port);
  j["Database"] = utf8(Params.Connection.Database);
  j["User"] = utf8(Params.Connection.User);
  j["Password"] = utf8(Params.Connection.Password);
  j["StorageRoot"] = utf8(Params.StorageRoot);
  j["WebDAVUrl"] = utf8(Params.WebDAVUrl);
  j["WebDAVUser"] = utf8(Params.WebDAVUser);
  j["WebDAVPassword"] = utf8(Params.WebDAVPassword);
  const std::string text = j.dump();
  const QByteArray block = TCryptoAES::Encrypt(QByteArray::fromStdString(text), Password);

  QSaveFile f(FileName);
  // The steps are checked in order and any failure throws; QSaveFile replaces the target only on a
  // successful commit, so an existing file survives a failed write.
  if (!f.open(QIODevice::WriteOnly) || f.write(kMagic, kMagicSize) != kMagicSize || f.write(block) != block.size() || !f.commit())
    throw EManagedConfig("Could not write " + FileName.toStdString() + ": " + f.errorString().toStdString());
}

constexpr const char *kDecryptionFailed = "Decryption failed. Wrong password or corrupt file.";

bool TManagedConfig::LoadFromFile(const QString &FileName, const QString &Password, TNCWParams &Params) {
  // Params is reset first, so after any throw the caller holds defaults, never a mix of old and
  // new values.
  Params = TNCWParams();
  QFile f(FileName);
  if (!f.exists()) throw EManagedConfig("Configuration file not found.");
  if (!f.open(QIODevice::ReadOnly))
    throw EManagedConfig("Could not read " + FileName.toStdString() + ": " + f.errorString().toStdString());
  // The size is checked before reading so a huge file is never loaded; 5 bytes is the least that
  // holds the magic plus something to decrypt, and the second check covers a file that shrank
  // before the read.
  if (f.size() < kMagicSize + 1 || f.size() > kMaxFileSize) throw EManagedConfig("Configuration file is too small or corrupt.");
  const QByteArray data = f.readAll();
  if (data.size() < kMagicSize + 1) throw EManagedConfig("Configuration file is too small or corrupt.");
  if (!data.startsWith(QByteArray(kMagic, kMagicSize))) throw EManagedConfig("Not a valid QOR configuration file.");

  QByteArray plain;
  try {
    plain = TCryptoAES::Decrypt(data.mid(kMagicSize), Password);
  } catch (const ECryptoAES &) {
    qor::log::Caught(lcSettings, QStringLiteral("Decrypting a configuration file"));
    throw EManagedConfig(kDecryptionFailed);
  }

  // The format carries no checksum: about one wrong password in 256 still leaves a valid padding. What it yields
  // then is random bytes, never UTF-8 text, so that is still the password's or the file's fault, not the data's.
  if (QString::fromUtf8(plain).toUtf8() != plain) throw EManagedConfig(kDecryptionFailed);
  // Parsing without exceptions yields a discarded value for invalid JSON, which is_object rejects.
  const auto j = nlohmann::json::parse(plain.constData(), plain.constData() + plain.size(), nullptr, false);
  if (!j.is_object()) throw EManagedConfig("Configuration data is invalid.");
  auto text = [&j](const char *key) -> QString {
    const auto it = j.find(key);
    if (it == j.end()) return QString();
    // Non-string values are taken as their JSON text, so a numeric Port 3306 reads as "3306"; a
    // missing key gives a null string.
    return QString::fromStdString(it->is_string() ? it->get<std::string>()
                                                  : it->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  };
  Params.DBMode = ctRemote;
  Params.RemoteDBType = rdbMySQL;
  Params.Connection.Server = text("Server");
  Params.Connection.Port = text("Port");
  if (Params.Connection.Port.isEmpty()) Params.Connection.Port = "3306";
  Params.Connection.Database = text("Database");
  Params.Connection.User = text("User");
  Params.Connection.Password = text("Password");
  Params.Connection.ClientLib.clear();  // the linked client library is used
  Params.Connection.DriverFolder.clear();
  Params.StorageRoot = text("StorageRoot");
  Params.WebDAVUrl = text("WebDAVUrl");
  Params.WebDAVUser = text("WebDAVUser");
  Params.WebDAVPassword = text("WebDAVPassword");
  // Server and Database are required; Params is reset again so the fields already filled do not
  // reach the caller.
  if (Params.Connection.Server.isEmpty() || Params.Connection.Database.isEmpty()) {
    Params = TNCWParams();
    throw EManagedConfig("Configuration data is invalid.");
  }
  return true;
}
