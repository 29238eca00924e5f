#include "ProtocolWebPage.h"

bool ProtocolWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
  // setHtml and load from the frame arrive as typed navigations; everything
  // else comes from the page itself.
  return isMainFrame && type == NavigationTypeTyped;
}

QWebEnginePage* ProtocolWebPage::createWindow(WebWindowType) { return nullptr; }
