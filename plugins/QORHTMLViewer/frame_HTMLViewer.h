#pragma once
// Frame of the HTML viewer: one web view, created on first use. Desktop code
// that shows pages (report export, template preview, help) reuses this frame.
//
// Pages are untrusted attachments and co-authors' rich text: JavaScript is
// off, and a page loads nothing but itself: no other local file and nothing
// from the network, so no picture reports who opened it. A caller that needs
// scripts (and trusts the page) turns them on through Browser().

#include <QString>
#include <QWidget>

#include <memory>

class PageRequestFilter;
class QTemporaryFile;
class QUrl;
class QWebEngineView;

class TframeHTMLViewer : public QWidget {
  Q_OBJECT
 public:
  explicit TframeHTMLViewer(QWidget* parent = nullptr);
  ~TframeHTMLViewer() override;

  // Shows a local file; its URL comes from QUrl::fromLocalFile, so blanks,
  // "#" and "%" in the path stay part of the path.
  void LoadFile(const QString& fileName);
  // Shows a local file by its URL; a query tells loads of one file apart.
  void LoadFileUrl(const QUrl& url);
  // Shows HTML text. Texts too large for a data URL are shown from a file in
  // the private temporary folder.
  void LoadHTML(const QString& html);

  // The web view, created with the safe settings on first use.
  QWebEngineView* EnsureBrowser();
  // The web view, or null before the first page.
  QWebEngineView* Browser() const { return FBrowser; }

 private:
  QWebEngineView* FBrowser = nullptr;
  PageRequestFilter* FFilter = nullptr;  // owned by the view's page
  std::unique_ptr<QTemporaryFile> FLargePage;
};
