/*
 * Blocks every page request except data, about and blob URLs and the single allowed file. Both
 * URLs drop their query and fragment before the file URLs are compared. The lock guards the
 * allowed file between the setter and the interceptor.
 */
#include "PageRequestFilter.h"

void PageRequestFilter::SetAllowedFile(const QUrl& url) {
  std::lock_guard guard(FLock);
  FAllowedFile = url.adjusted(QUrl::RemoveFragment | QUrl::RemoveQuery);
}

void PageRequestFilter::interceptRequest(QWebEngineUrlRequestInfo& info) {
  const QUrl url = info.requestUrl();
  const QString scheme = url.scheme();
  // Pictures pasted into rich text are data URLs; they stay allowed.
  if (scheme == u"data" || scheme == u"about" || scheme == u"blob") return;
  if (scheme == u"file") {
    std::lock_guard guard(FLock);
    // An empty allowed file blocks every file URL, and page.html?a#b matches page.html.
    if (!FAllowedFile.isEmpty() && url.adjusted(QUrl::RemoveFragment | QUrl::RemoveQuery) == FAllowedFile) return;
  }
  info.block(true);
}
