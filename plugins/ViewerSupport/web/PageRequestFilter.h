#pragma once
// Request filter of the viewers' web pages (protocol forms, HTML files,
// report previews): a page loads nothing from the network and no local file
// but the page file its frame chose, so no page reports who opened it.

#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>

#include <mutex>

class PageRequestFilter : public QWebEngineUrlRequestInterceptor {
  Q_OBJECT
 public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
  // The one local file pages may load (empty: none); its query and fragment
  // do not count.
  void SetAllowedFile(const QUrl& url);
  void interceptRequest(QWebEngineUrlRequestInfo& info) override;

 private:
  std::mutex FLock;  // requests may be checked on the browser's IO thread
  QUrl FAllowedFile;
};
