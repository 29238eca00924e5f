#include "unit_MCPRequestLoop.h"

#include <QString>
#include <QUrl>

#include <istream>
#include <ostream>
#include "orm/ObjectManager.h"
#include "ConnectionModule.h"
#include "unit_ConflictHandler.h"
#include "unit_ServerConflict.h"
#include "unit_MCPLog.h"

namespace qormcp {

namespace {

// The loop's diagnostics quote a refused line only so far: a hostile line
// may be megabytes long.
std::string Excerpt(const std::string &line) {
  constexpr std::size_t kShown = 200;
  if (line.size() <= kShown) return line;
  return line.substr(0, kShown) + "... (" + std::to_string(line.size()) + " bytes)";
}

bool IsUploadCall(const TMCPRequest &req) {
  if (req.Method != "tools/call" || !req.Params) return false;
  const auto name = req.Params->find("name");
  return name != req.Params->end() && name->is_string() && name->get_ref<const std::string &>() == "upload_file";
}

enum class TLineRead { Line, TooLong, End };

// One line without its break, read in blocks; past maxBytes nothing more of
// it is kept, the rest is skipped up to the next break.
TLineRead ReadLine(std::istream &in, std::string &line, std::size_t maxBytes) {
  line.clear();
  char block[64 * 1024];
  bool any = false, tooLong = false;
  for (;;) {
    in.getline(block, sizeof block);
    const auto got = static_cast<std::size_t>(in.gcount());
    const bool end = in.eof();
    const bool full = !end && in.fail();  // the block filled before a break came
    if (full) in.clear();
    // gcount counts the break it took; the block does not hold it.
    const std::size_t kept = (end || full) ? got : got - 1;
    if (got > 0) any = true;
    if (!tooLong) {
      if (line.size() + kept > maxBytes) {
        tooLong = true;
        line.clear();
        line.shrink_to_fit();
      } else {
        line.append(block, kept);
      }
    }
    if (end) return !any ? TLineRead::End : tooLong ? TLineRead::TooLong : TLineRead::Line;
    if (!full) return tooLong ? TLineRead::TooLong : TLineRead::Line;
  }
}

}  // namespace

std::optional<std::string> TMCPRequestLoop::HandleLine(const std::string &line) {
  TMCPRequest req;
  switch (TMCPProtocol::ParseRequest(line, req)) {
    case TParseStatus::Blank:
      return std::nullopt;
    case TParseStatus::NotJson:
      FDiag << "QOR MCP Server: failed to parse request: " << Excerpt(line) << std::endl;
      return TMCPProtocol::MakeError(std::nullopt, kParseError, "Parse error");
    case TParseStatus::Response:
      if (Answered(req)) return std::nullopt;
      // Not the answer we wait for; answering it could start an endless exchange.
      FDiag << "QOR MCP Server: ignoring response without request: " << Excerpt(line) << std::endl;
      return std::nullopt;
    case TParseStatus::InvalidRequest:
      FDiag << "QOR MCP Server: failed to parse request: " << Excerpt(line) << std::endl;
      return TMCPProtocol::MakeError(req.Id ? *req.Id : TRequestId(), kInvalidRequest, "Invalid Request");
    case TParseStatus::Ok:
      break;
  }
  if (req.IsNotification) {  // whatever the method: no tool runs
    Notified(req.Method);
    return std::nullopt;
  }
  const TRequestId &id = *req.Id;

  if (req.Method == "initialize") {
    if (req.Params) {
      const auto caps = req.Params->find("capabilities");
      FClientHasRoots = caps != req.Params->end() && caps->is_object() && caps->contains("roots") && (*caps)["roots"].is_object();
    }
    return TMCPProtocol::MakeInitializeResult(id);
  }
  if (req.Method == "ping") return TMCPProtocol::MakeResult(id, nullptr);
  if (req.Method == "tools/list") {
    Json tools = FRegistry.GetToolsList();
    return TMCPProtocol::MakeToolsListResult(id, &tools);
  }
  if (req.Method == "tools/call") {
    // An upload reads only from the client's roots: it waits while they are asked for.
    if (!FRootsAsked.empty() && IsUploadCall(req)) {
      FWaiting.push_back(line);
      return std::nullopt;
    }
    return CallTool(req);
  }
  return TMCPProtocol::MakeError(id, kMethodNotFound, "Method not found");
}

std::vector<std::string> TMCPRequestLoop::TakeQueued() {
  std::vector<std::string> out;
  out.swap(FQueued);
  return out;
}

void TMCPRequestLoop::Notified(const std::string &method) {
  if (!FClientHasRoots) return;
  if (method == "notifications/initialized" || method == "notifications/roots/list_changed") AskForRoots();
}

void TMCPRequestLoop::AskForRoots() {
  FRootsAsked = "qor-roots-" + std::to_string(++FRequestsSent);
  FQueued.push_back(TMCPProtocol::MakeRequest(FRootsAsked, "roots/list"));
}

bool TMCPRequestLoop::Answered(const TMCPRequest &res) {
  const Json &msg = res.RawJSON;
  const auto id = msg.find("id");
  if (FRootsAsked.empty() || id == msg.end() || !id->is_string() || id->get_ref<const std::string &>() != FRootsAsked)
    return false;
  FRootsAsked.clear();
  const auto result = msg.find("result");
  const Json *roots = nullptr;
  if (result != msg.end() && result->is_object())
    if (const auto r = result->find("roots"); r != result->end() && r->is_array()) roots = &*r;
  if (!roots) {
    const auto error = msg.find("error");
    const std::string why =
        error != msg.end() && error->is_object() && error->contains("message") && (*error)["message"].is_string()
            ? (*error)["message"].get<std::string>()
            : std::string("no list of roots in the answer");
    FDiag << "QOR MCP Server: the client did not list its roots (" << Excerpt(why) << "); uploads read from the home folder."
          << std::endl;
    SetRoots(std::nullopt);
  } else {
    // Only local folders can be read from; other roots share nothing here,
    // and an empty list shares nothing at all.
    std::vector<std::string> folders;
    for (const Json &root : *roots) {
      const auto uri = root.is_object() ? root.find("uri") : root.end();
      if (!root.is_object() || uri == root.end() || !uri->is_string()) continue;
      const QUrl url(QString::fromStdString(uri->get<std::string>()));
      if (url.isLocalFile() && !url.toLocalFile().isEmpty()) folders.push_back(url.toLocalFile().toStdString());
    }
    SetRoots(std::move(folders));
  }
  // The uploads that waited run now, in the order they came.
  while (!FWaiting.empty() && FRootsAsked.empty()) {
    const std::string call = std::move(FWaiting.front());
    FWaiting.pop_front();
    if (auto reply = HandleLine(call)) FQueued.push_back(std::move(*reply));
  }
  return true;
}

void TMCPRequestLoop::SetRoots(std::optional<std::vector<std::string>> roots) {
  FRegistry.Context().ClientRoots = std::move(roots);
}

std::string TMCPRequestLoop::CallTool(const TMCPRequest &req) {
  const TRequestId &id = *req.Id;
  try {
    if (!req.Params || !req.Params->contains("name")) throw EToolError("Missing params.name");
    const Json &nameValue = (*req.Params)["name"];
    if (!nameValue.is_string()) throw EToolError("Invalid params.name: expected a string");
    const std::string name = nameValue.get<std::string>();
    const Json *args = nullptr;
    if (auto it = req.Params->find("arguments"); it != req.Params->end() && it->is_object()) args = &*it;
    if (!FRegistry.HasTool(name)) return TMCPProtocol::MakeError(id, kMethodNotFound, "Tool not found: " + name);
    // The result is written straight into the reply's text.
    std::string reply;
    const auto call = [&] {
      reply = TMCPProtocol::ToolResultHead(id);
      FRegistry.ExecuteText(name, args, reply, true);
    };
    // A tool that adds or creates is run again, whole and on fresh reads,
    // when the server gave it up for another writer's at the same moment.
    const bool again = FRegistry.RunsAgain(name);
    const auto run = [&] {
      if (again)
        RunAgainOnServerConflict(call, FPause);
      else
        call();
    };
    try {
      run();
    } catch (const std::exception &e) {
      if (!TConnectionModule::IsConnectionLostError(e)) throw;
      qor::log::Caught(lcMcp, QStringLiteral("Tool call"));
      // Connected again now (a cluster's node that stopped or is not ready:
      // the next connection reaches one that is), not at the next call.
      if (FRegistry.Context().BeforeCall) FRegistry.Context().BeforeCall();
      // The server refused the work before any of it was done: an adding
      // tool runs again; any other is told, as what it wrote is not known.
      const auto *refused = dynamic_cast<const qor::db::EDatabaseError *>(&e);
      if (!again || !refused || (refused->code() != 1047 && refused->code() != 1053))
        throw EToolError(
            "Lost connection to the database server during this call; it is connected again. Nothing of the call's "
            "change is kept unless reading it shows it stored: check, then call the tool again.");
      run();
    }
    reply += TMCPProtocol::ToolResultTail();
    return reply;
  } catch (const EOptimisticLock &e) {
    qor::log::Caught(lcMcp, QStringLiteral("Tool call"));
    return TMCPProtocol::MakeToolError(id, ConflictText(FRegistry.Context().Manager, e).toStdString());
  } catch (const qor::db::EDatabaseError &e) {
    qor::log::Caught(lcMcp, QStringLiteral("Tool call"));
    // A server's conflict met anywhere in the call (a read included) is told
    // as every other conflict; the call's unit of work was rolled back.
    if (e.isConflict()) return TMCPProtocol::MakeToolError(id, ConflictText(FRegistry.Context().Manager, EOptimisticLock(QString(), 0, e)).toStdString());
    return TMCPProtocol::MakeToolError(id, e.what());
  } catch (const std::exception &e) {
    qor::log::Caught(lcMcp, QStringLiteral("Tool call"));
    return TMCPProtocol::MakeToolError(id, e.what());
  }
}

void TMCPRequestLoop::Run(std::istream &in, std::ostream &out) {
  const auto send = [&out](const std::string &line) {
    out << line << '\n';
    out.flush();
    if (!out) throw std::runtime_error("Cannot write to standard output");
  };
  std::string line;
  for (;;) {
    const TLineRead read = ReadLine(in, line, FMaxLineBytes);
    if (read == TLineRead::End) break;
    if (read == TLineRead::TooLong) {
      FDiag << "QOR MCP Server: refused a request line longer than " << FMaxLineBytes << " bytes" << std::endl;
      send(TMCPProtocol::MakeError(std::nullopt, kInvalidRequest,
                                   "Invalid Request: the request is longer than " + std::to_string(FMaxLineBytes) + " bytes"));
      continue;
    }
    if (auto reply = HandleLine(line)) send(*reply);
    for (const std::string &queued : TakeQueued()) send(queued);
  }
  // The client left without listing its roots: the uploads that waited for
  // them are refused, not run under some other rule.
  for (const std::string &call : FWaiting) {
    TMCPRequest req;
    TMCPProtocol::ParseRequest(call, req);
    send(TMCPProtocol::MakeToolError(*req.Id, "Upload refused: the client did not answer the request for its roots."));
  }
  FWaiting.clear();
}

}  // namespace qormcp
