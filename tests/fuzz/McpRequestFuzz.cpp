// Every line an assistant sends goes through the request loop: any line must
// get a well-formed reply or none, never a crash.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "ToolFixture.h"
#include "unit_MCPRequestLoop.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static qormcp::test::ToolsFixture fixture;
  std::ostringstream diag;
  qormcp::TMCPRequestLoop loop(fixture.Registry, diag);
  std::istringstream lines(std::string(reinterpret_cast<const char *>(data), size));
  std::string line;
  while (std::getline(lines, line)) {
    const auto reply = loop.HandleLine(line);
    // Replies must themselves be valid JSON.
    if (reply) (void)qormcp::Json::parse(*reply);
  }
  return 0;
}
