#pragma once
// Frame of the HTML viewer: one web view, created on first use. Desktop code
// that shows pages (report export, template preview, help) reuses this frame.
//
// Pages are untrusted attachments: JavaScript is off, local pages cannot read
// other local files and no page reaches remote addresses by script. A caller
// that needs scripts (and trusts the page) turns them on through Browser().

#include <QString>
#include <QWidget>

#include <memory>

class QTemporaryFile;
class QWebEngineView;

class TframeHTMLViewer : public QWidget {
  Q_OBJECT
 public:
  explicit TframeHTMLViewer(QWidget* parent = nullptr);
  ~TframeHTMLViewer() override;

  // Shows a local file; its URL comes from QUrl::fromLocalFile, so blanks,
  // "#" and "%" in the path stay part of the path.
  void LoadFile(const QString& fileName);
  // Shows HTML text. Texts too large for a data URL are shown from a file in
  // the private temporary folder.
  void LoadHTML(const QString& html);

  // The web view, created with the safe settings on first use.
  QWebEngineView* EnsureBrowser();
  // The web view, or null before the first page.
  QWebEngineView* Browser() const { return FBrowser; }

 private:
  QWebEngineView* FBrowser = nullptr;
  std::unique_ptr<QTemporaryFile> FLargePage;
};
