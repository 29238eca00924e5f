/*
 * Hosts one web view created lazily by EnsureBrowser with scripts, plug-ins and file and remote
 * access turned off and a request filter on its page. LoadFile and LoadFileUrl tell the filter
 * which file URL is allowed before navigating. LoadHTML clears that permission and uses setHtml
 * when the encoded text fits, otherwise writing a temporary file and loading it. FLargePage keeps
 * the current large page's file alive until the next page replaces it.
 */
#include "frame_HTMLViewer.h"

#include "PageRequestFilter.h"
#include "util/unit_TempFolder.h"

#include <QDir>
#include <QTemporaryFile>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <stdexcept>

namespace {
// setHtml navigates to a percent-encoded data URL, which Chromium refuses
// beyond 2 MB.
constexpr qsizetype MaxDataUrlBytes = 2 * 1024 * 1024 - 64;
}  // namespace

TframeHTMLViewer::TframeHTMLViewer(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("frameHTMLViewer"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
}

TframeHTMLViewer::~TframeHTMLViewer() = default;

QWebEngineView* TframeHTMLViewer::EnsureBrowser() {
  if (FBrowser) return FBrowser;
  FBrowser = new QWebEngineView(this);
  FBrowser->setObjectName(QStringLiteral("FBrowser"));
  QWebEngineSettings* settings = FBrowser->page()->settings();
  settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
  settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
  // Parented to the page, which owns it, and installed before any load so the first request is
  // already filtered.
  FFilter = new PageRequestFilter(FBrowser->page());
  FBrowser->page()->setUrlRequestInterceptor(FFilter);
  layout()->addWidget(FBrowser);
  return FBrowser;
}

void TframeHTMLViewer::LoadFile(const QString& fileName) {
  // Relative names resolve against the current directory and are cleaned, so "a/../b.html" becomes
  // the absolute path of b.html.
  LoadFileUrl(QUrl::fromLocalFile(QDir::cleanPath(QDir::current().absoluteFilePath(fileName))));
}

void TframeHTMLViewer::LoadFileUrl(const QUrl& url) {
  QWebEngineView* browser = EnsureBrowser();
  // Permission is set before navigating so the page's own request is let through.
  FFilter->SetAllowedFile(url);
  browser->setUrl(url);
}

void TframeHTMLViewer::LoadHTML(const QString& html) {
  QWebEngineView* browser = EnsureBrowser();
  const QByteArray utf8 = html.toUtf8();
  // Measured in the percent-encoded form that the data URL carries; each reserved or non-ASCII
  // byte grows to three characters.
  if (utf8.toPercentEncoding().size() <= MaxDataUrlBytes) {
    FLargePage.reset();
    // An empty URL allows no file for inline HTML.
    FFilter->SetAllowedFile({});
    browser->setHtml(html);
    return;
  }
  const QString folder = PrivateTempSubFolder(QStringLiteral("html"));
  if (folder.isEmpty()) throw std::runtime_error("No private temporary folder for a large page");
  auto page = std::make_unique<QTemporaryFile>(folder + QStringLiteral("/page-XXXXXX.html"));
  // Any failure throws; the unique_ptr then destroys the half-written temporary file.
  if (!page->open() || page->write(utf8) != utf8.size() || !page->flush())
    throw std::runtime_error("Cannot write a large page to " + folder.toStdString());
  // Closed so the bytes are on disk before the view reads them; the file itself lives as long as
  // the object.
  page->close();
  LoadFileUrl(QUrl::fromLocalFile(page->fileName()));
  FLargePage = std::move(page);  // the page shown before is removed now
}
