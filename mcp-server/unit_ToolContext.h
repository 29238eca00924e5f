#pragma once
// What every tool handler is given: the data layer, the storage settings, the
// file store and plug-in host, and who acts.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class TObjectManager;
class TWebDAVClient;

namespace qormcp {

class IWriteGateSource;
class IToolData;
class IFileToolData;
class TPluginHost;

struct TToolContext {
  TObjectManager *Manager = nullptr;  // the data model's object manager
  IToolData *Data = nullptr;          // the reading tools' queries over Manager
  std::string StorageRoot;
  TPluginHost *PluginHost = nullptr;  // the viewers, as file parsers
  IFileToolData *Files = nullptr;     // the file tools' rows
  TWebDAVClient *DAV = nullptr;
  // The acting user's key, resolved at start-up; the gates read the row again
  // for every call, so a user archived or demoted meanwhile loses rights at once.
  std::optional<std::int64_t> UserId;
  // Fresh rows for the write gates.
  IWriteGateSource *Gates = nullptr;
  // Runs after every tool call, successful or not (drops what the call cached).
  std::function<void()> AfterCall;
  // The local folders the client declared as its roots (where an upload may
  // read from; an empty list: nowhere); nullopt while it declares none (then
  // the user's home folder outside hidden folders). Set by the request loop.
  std::optional<std::vector<std::string>> ClientRoots;
  // Runs before every tool call (opens a lost database connection again); what
  // it throws fails the call.
  std::function<void()> BeforeCall;
};

}  // namespace qormcp
