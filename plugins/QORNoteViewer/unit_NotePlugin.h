#pragma once
// The note viewer: the content viewer sends it a note's title and body through
// DisplayText. A body that begins with "{\rtf" is shown formatted, any other
// as plain text.

#include "unit_QORPluginCore.h"

#include <QTextDocument>

class TfrmNoteViewer;

// The note shown; owned by the plug-in, displayed by the frame.
struct TNoteDocument {
  QString Caption;
  bool IsRtf = false;
  QTextDocument Body;
};

class TQORNoteViewerPlugin : public TQORBaseViewerPlugin {
  Q_OBJECT
 public:
  TQORNoteViewerPlugin();

  TPluginParams GetParams() const override { return {ptText, QString(), true, false}; }
  void DisplayText(const QString& caption, const QString& text) override;

  const TNoteDocument& Document() const { return FDoc; }
  TfrmNoteViewer* Frame() const;

 protected:
  QWidget* CreateViewerFrame() override;

 private:
  TNoteDocument FDoc;
};
