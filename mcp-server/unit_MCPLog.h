#pragma once
// The MCP server's logging category ("qor.mcp"), and the tee that copies its
// standard-error diagnostics into the program's log file.
#include <QLoggingCategory>

#include <streambuf>
#include <string>

#include "log/QorLog.h"

Q_DECLARE_LOGGING_CATEGORY(lcMcp)

namespace qormcp {

// Passes everything on to Target and writes each complete line to the log
// file as well (a line beginning "Fatal:" as critical, one with "ERROR" or
// "failed" as a warning, others as information).
class TLogTee : public std::streambuf {
 public:
  explicit TLogTee(std::streambuf *Target) : FTarget(Target) {}
  ~TLogTee() override;
  std::streambuf *Target() const { return FTarget; }

 protected:
  int_type overflow(int_type Ch) override;
  std::streamsize xsputn(const char *Data, std::streamsize Count) override;
  int sync() override;

 private:
  void take(const char *Data, std::streamsize Count);
  void flushLine();
  std::streambuf *FTarget;
  std::string FLine;
};

}  // namespace qormcp
