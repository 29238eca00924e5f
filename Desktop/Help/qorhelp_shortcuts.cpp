// Writes the help page "Keyboard Shortcuts" from the desktop's key and
// command tables (the build runs it; the page is never written by hand).
#include <QFile>

#include <cstdio>

#include "mainwindow/unit_ShortcutsPage.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qorhelp_shortcuts OUTPUT.html\n");
    return 2;
  }
  QFile out(QString::fromLocal8Bit(argv[1]));
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    std::fprintf(stderr, "qorhelp_shortcuts: cannot write %s: %s\n", argv[1], qPrintable(out.errorString()));
    return 1;
  }
  const QByteArray page = ShortcutsPageHtml().toUtf8();
  if (out.write(page) != page.size() || !out.flush()) {
    std::fprintf(stderr, "qorhelp_shortcuts: cannot write %s: %s\n", argv[1], qPrintable(out.errorString()));
    return 1;
  }
  return 0;
}
