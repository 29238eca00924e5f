/*
 * Blocks every request except data, about and blob URLs and the one file URL kept under the mutex.
 */
#include "ProtocolUrlFilter.h"

void ProtocolUrlFilter::SetAllowedFile(const QUrl& url) {
  std::lock_guard guard(FLock);
  FAllowedFile = url;
}

void ProtocolUrlFilter::interceptRequest(QWebEngineUrlRequestInfo& info) {
  const QUrl url = info.requestUrl();
  const QString scheme = url.scheme();
  // Pictures pasted into rich text are data URLs; they stay allowed.
  if (scheme == u"data" || scheme == u"about" || scheme == u"blob") return;
  if (scheme == u"file") {
    std::lock_guard guard(FLock);
    // Query and fragment are dropped before comparing, so anchors still match.
    if (!FAllowedFile.isEmpty() && url.adjusted(QUrl::RemoveFragment | QUrl::RemoveQuery) == FAllowedFile) return;
  }
  info.block(true);
}
