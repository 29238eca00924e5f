#include "ProtocolFormMirror.h"

#include <QFile>

#include <stdexcept>

namespace {

// Reports the form once the page has filled it (the start-up script's
// "qorformready") and after every input, with the page's serial. The channel
// opens with the first report, not at once: the browser answers a channel
// on the page it counts as shown, and by then that is this page, even when
// it came in place of a page of another process. Reports made before the
// channel is open are sent as one, read when sent, so the newest state.
const char* const kReportScript = R"JS(
(function () {
  'use strict';
  if (typeof qt === 'undefined' || !qt.webChannelTransport) return;
  var mirror = null, opening = false, due = false;
  function state() {
    var page = window.__qorPage;
    if (window.__qorFillError !== undefined) return [page, false, 'the form could not be filled: ' + window.__qorFillError];
    if (typeof window.extractFormData !== 'function') return [page, false, 'the page has no form'];
    try {
      var text = window.extractFormData();
      return typeof text === 'string' ? [page, true, text] : [page, false, 'extractFormData returned no text'];
    } catch (e) {
      return [page, false, String(e)];
    }
  }
  function send() {
    var s = state();
    mirror.report(s[0], s[1], s[2]);
  }
  function report() {
    if (window.__qorPage === undefined) return;  // not filled yet
    if (mirror) return send();
    due = true;
    if (opening) return;
    opening = true;
    new QWebChannel(qt.webChannelTransport, function (channel) {
      mirror = channel.objects.%1;
      if (due) send();
    });
  }
  document.addEventListener('qorformready', report);
  document.addEventListener('input', report);
  document.addEventListener('change', report);
})();
)JS";

}  // namespace

QString TProtocolFormMirror::PageScript() {
  // The channel's client script ships inside Qt WebChannel.
  QFile channel(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  if (!channel.open(QIODevice::ReadOnly))
    throw std::runtime_error("Cannot read the web channel's script: " + channel.errorString().toStdString());
  return QString::fromUtf8(channel.readAll()) + QString::fromLatin1(kReportScript).arg(QLatin1String(kChannelName));
}

void TProtocolFormMirror::report(int page, bool readable, const QString& text) {
  if (Reported) Reported(page, readable, text);
}
