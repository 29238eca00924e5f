/*
 * Builds the server's configuration from the desktop's settings, refusing anything but remote mode
 * and otherwise taking the values as stored.
 */
#include "unit_RegistryConfig.h"

#include <charconv>

namespace qormcp {

namespace {

int ReadInteger(IMCPSettingsSource &source, const std::string &name) {
  auto text = source.Read(name);
  if (!text) throw EConfigError("Settings value \"" + name + "\" not found");
  int value = 0;
  const char *first = text->data(), *last = first + text->size();
  // The whole text must parse, so "1 ", "+1", "" and values beyond the range of int all fail.
  auto [ptr, ec] = std::from_chars(first, last, value);
  if (text->empty() || ec != std::errc() || ptr != last)
    throw EConfigError("Settings value \"" + name + "\" is not an integer: \"" + *text + "\"");
  return value;
}

}  // namespace

TMCPConfig LoadRegistryConfig(IMCPSettingsSource &source, const std::string &libraryDir) {
  if (!source.StoreExists()) throw EConfigError("QOR3 settings not found in registry");
  // The store check and DBMode come first, so no other value is read when either fails.
  if (ReadInteger(source, "DBMode") != 1) throw EConfigError("QOR3 is not configured for remote MySQL (DBMode <> 1)");

  // Missing values other than DBMode become empty text, with no error.
  auto text = [&](const char *name) { return source.Read(name).value_or(std::string()); };
  TMCPConfig c;
  c.Connection.Server = text("RemoteServer");
  c.Connection.Port = text("RemotePort");
  c.Connection.Database = text("RemoteDatabase");
  c.Connection.User = text("RemoteUser");
  // Passwords pass through DecryptPassword, and one that cannot be opened leaves empty text.
  c.Connection.Password = source.DecryptPassword(text("RemotePassword"));
  c.Connection.ClientLib = text("RemoteClientLib");
  c.Connection.DriverFolder = text("RemoteDriverFolder");
  c.Connection.CAFile = text("RemoteCAFile");
  c.Connection.CertSHA256 = text("RemoteCertSHA256");
  c.Connection.AcceptedNoTls = text("RemoteAcceptedNoTLS");
  c.StorageRoot = text("StorageRoot");
  c.PluginsDir = libraryDir;
  // A slash is added only when missing: "lib" and "lib/" both give "lib/Plugins/", and an empty
  // folder gives "Plugins/".
  if (!c.PluginsDir.empty() && c.PluginsDir.back() != '/') c.PluginsDir += '/';
  c.PluginsDir += "Plugins/";
  c.WebDAVUrl = text("WebDAVUrl");
  c.WebDAVUser = text("WebDAVUser");
  c.WebDAVPassword = source.DecryptPassword(text("WebDAVPassword"));
  c.WebDAVCAFile = text("WebDAVCAFile");
  c.LastUsername = text("Login.LastUsername");
  return c;
}

}  // namespace qormcp
