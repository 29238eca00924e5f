// Rich text pasted or stored in notes: any bytes must read without a crash or a hang.
#include <QGuiApplication>
#include <QTextDocument>
#include <cstddef>
#include <cstdint>

#include "rtf/unit_RTF.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static int argc = 1;
  static char arg0[] = "fuzz_rtf";
  static char *argv[] = {arg0, nullptr};
  static QGuiApplication app(argc, argv);
  const QByteArray rtf(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
  QTextDocument doc;
  qor::rtf::ReadRtf(rtf, doc);
  (void)qor::rtf::RtfToPlainText(rtf);
  return 0;
}
