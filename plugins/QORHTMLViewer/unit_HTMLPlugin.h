#pragma once
// The HTML viewer (".html", ".htm"), and the viewer the desktop sends HTML text
// to. The page to show is kept here, so loading works before any frame exists;
// the frame shows the latest page when it is created.

#include "unit_QORPluginCore.h"

class TframeHTMLViewer;

// What the viewer shows: a local file, or HTML text.
struct THTMLSource {
  enum TKind { None, File, Html };
  TKind Kind = None;
  QString Text;  // the file's path or the HTML text
};

class TQORHTMLViewerPlugin : public TQORBaseViewerPlugin, public IPreviewProvider, public IWorkerRenderer {
  Q_OBJECT
  Q_INTERFACES(IPreviewProvider IWorkerRenderer)
 public:
  TQORHTMLViewerPlugin();

  TPluginParams GetParams() const override { return {ptFile, QStringLiteral(".html;.htm"), false, true}; }
  // False when the file does not exist; the page shown stays.
  bool LoadFromFile(const QString& fileName) override;
  // The bytes as UTF-8 HTML text; false for a null stream.
  bool LoadFromStream(const QByteArray& data) override;
  void DisplayText(const QString& caption, const QString& text) override;
  // The page's text and layout as plain rich text draws it (no script, no
  // picture or style fetched from anywhere), without the web view: on any thread.
  QImage GetPreview(int maxWidth, int maxHeight) override;
  TPluginRender RenderFile(const QString& fileName, int maxWidth, int maxHeight, bool wantKeyValues) const override;

  const THTMLSource& Source() const { return FSource; }
  TframeHTMLViewer* Frame() const;

 protected:
  QWidget* CreateViewerFrame() override;

 private:
  void Show(THTMLSource source);
  THTMLSource FSource;
};
