/*
 * Splits everything written through the tee into lines, logs each non-blank line under "qor.mcp"
 * with a level chosen from its text, and forwards every byte unchanged to the target buffer.
 */
#include "unit_MCPLog.h"

#include <QString>

#include "log/unit_LogFile.h"

Q_LOGGING_CATEGORY(lcMcp, "qor.mcp", QtInfoMsg)

namespace qormcp {

// A last line that never got its line break is still logged here.
TLogTee::~TLogTee() {
  if (!FLine.empty()) flushLine();
}

void TLogTee::flushLine() {
  const QString text = QString::fromUtf8(FLine.data(), qsizetype(FLine.size()));
  FLine.clear();
  // Lines of only whitespace are dropped, not logged.
  if (text.trimmed().isEmpty()) return;
  QtMsgType type = QtInfoMsg;
  if (text.startsWith(QLatin1String("Fatal:")))
    type = QtCriticalMsg;
  else if (text.contains(QLatin1String("ERROR")) || text.contains(QLatin1String("failed")))
    type = QtWarningMsg;
  TLogFile::Append("qor.mcp", type, text);
}

void TLogTee::take(const char *Data, std::streamsize Count) {
  for (std::streamsize i = 0; i < Count; ++i) {
    if (Data[i] == '\n')
      flushLine();
    else
      FLine.push_back(Data[i]);
  }
}

TLogTee::int_type TLogTee::overflow(int_type Ch) {
  // An end-of-file marker is neither kept nor forwarded; reporting success leaves the stream
  // usable.
  if (traits_type::eq_int_type(Ch, traits_type::eof())) return traits_type::not_eof(Ch);
  const char c = traits_type::to_char_type(Ch);
  take(&c, 1);
  // The target's result is returned, so a failing target makes the stream fail too.
  return FTarget->sputc(c);
}

std::streamsize TLogTee::xsputn(const char *Data, std::streamsize Count) {
  take(Data, Count);
  return FTarget->sputn(Data, Count);
}

int TLogTee::sync() { return FTarget->pubsync(); }

}  // namespace qormcp
