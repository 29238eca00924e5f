#pragma once
// The web page of the protocol frame: it shows only what the frame loads.
// Links, form submissions and scripts cannot navigate it away (that would
// drop the unsaved form), and it opens no windows.

#include <QWebEnginePage>

class ProtocolWebPage : public QWebEnginePage {
  Q_OBJECT
 public:
  using QWebEnginePage::QWebEnginePage;

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  QWebEnginePage* createWindow(WebWindowType type) override;
};
