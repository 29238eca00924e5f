#pragma once
// Request filter of the protocol frame's profile: pages load nothing from the
// network and no local file except the page file the frame itself wrote.

#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>

#include <mutex>

class ProtocolUrlFilter : public QWebEngineUrlRequestInterceptor {
  Q_OBJECT
 public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
  // The one local file pages may load (empty: none).
  void SetAllowedFile(const QUrl& url);
  void interceptRequest(QWebEngineUrlRequestInfo& info) override;

 private:
  std::mutex FLock;  // requests are checked on the browser's IO thread
  QUrl FAllowedFile;
};
