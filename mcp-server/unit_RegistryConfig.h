#pragma once
// The server's settings: read-only from the store the desktop writes, with no
// defaults and nothing written back.
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace qormcp {

class EConfigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TMCPConnection {
  std::string Server, Port, Database, User, Password, ClientLib, DriverFolder;
  std::string CAFile;  // the database server's CA, as the desktop uses it
  std::string CertSHA256;  // the database server's certificate the desktop's user accepted
  std::string AcceptedNoTls;  // "host:port" the desktop's user accepted as offering no TLS
};

struct TMCPConfig {
  TMCPConnection Connection;
  std::string StorageRoot;
  std::string PluginsDir;
  std::string WebDAVUrl;
  std::string WebDAVUser;
  std::string WebDAVPassword;
  std::string WebDAVCAFile;  // extra trusted certificates, as the desktop uses them
  std::string LastUsername;
};

// Read access by name to the desktop's settings values.
class IMCPSettingsSource {
 public:
  virtual ~IMCPSettingsSource() = default;
  virtual bool StoreExists() = 0;
  // nullopt when the value does not exist.
  virtual std::optional<std::string> Read(const std::string &name) = 0;
  // A protected password in clear text; a plain value comes back unchanged,
  // one that cannot be opened gives empty text.
  virtual std::string DecryptPassword(const std::string &stored) = 0;
};

// libraryDir: the programs' library folder; plug-ins are looked for in its
// "Plugins/". Throws EConfigError on a missing store or a mode other than remote.
TMCPConfig LoadRegistryConfig(IMCPSettingsSource &source, const std::string &libraryDir);

}  // namespace qormcp
