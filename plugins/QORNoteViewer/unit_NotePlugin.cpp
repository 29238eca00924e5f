/*
 * Keeps the note in TNoteDocument: the caption, the RTF test and the body loaded as formatted RTF
 * or plain text, then refreshes the frame when one exists.
 */
#include "unit_NotePlugin.h"

#include "frame_NoteViewer.h"
#include "unit_NoteBody.h"

TQORNoteViewerPlugin::TQORNoteViewerPlugin()
    : TQORBaseViewerPlugin({QStringLiteral("7001"), QStringLiteral("Note Viewer"), QStringLiteral("Rich Text Viewer"),
                            QStringLiteral("6.13.0")}) {}

QWidget* TQORNoteViewerPlugin::CreateViewerFrame() { return new TfrmNoteViewer(&FDoc); }

TfrmNoteViewer* TQORNoteViewerPlugin::Frame() const { return static_cast<TfrmNoteViewer*>(ExistingFrame()); }

void TQORNoteViewerPlugin::DisplayText(const QString& caption, const QString& text) {
  FDoc.Caption = caption;
  FDoc.IsRtf = IsRtfText(text);
  if (FDoc.IsRtf)
    LoadRtfBody(FDoc.Body, text);
  else
    FDoc.Body.setPlainText(text);
  // Without a frame, the constructor's NoteLoaded shows this note later.
  if (auto* frame = Frame()) frame->NoteLoaded();
}
