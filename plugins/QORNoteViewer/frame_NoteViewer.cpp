/*
 * Builds the note frame over the plug-in's TNoteDocument: a title panel and a read-only text edit
 * that shows the document's own Body. NoteLoaded restyles the edit and retitles the panel; the
 * constructor calls it, so a note sent before the frame existed appears at once.
 */
#include "frame_NoteViewer.h"

#include "unit_NotePlugin.h"
#include "unit_QORThemeHelper.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QTextEdit>
#include <QVBoxLayout>

TfrmNoteViewer::TfrmNoteViewer(TNoteDocument* document, QWidget* parent) : QWidget(parent), FDoc(document) {
  setObjectName(QStringLiteral("frmNoteViewer"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);

  FRzPanel1 = new QFrame(this);
  FRzPanel1->setObjectName(QStringLiteral("RzPanel1"));
  FRzPanel1->setFrameShape(QFrame::StyledPanel);
  FRzPanel1->setLineWidth(2);
  // A light panel in either theme, so its text stays dark.
  FRzPanel1->setAutoFillBackground(true);
  QPalette panel = FRzPanel1->palette();
  panel.setColor(QPalette::Window, QColor(0xF3, 0xF3, 0xF3));
  panel.setColor(QPalette::WindowText, Qt::black);
  FRzPanel1->setPalette(panel);
  auto* panelLayout = new QHBoxLayout(FRzPanel1);
  panelLayout->setContentsMargins(6, 6, 6, 6);
  FLblLogTitle = new QLabel(tr("Note title"), FRzPanel1);
  FLblLogTitle->setObjectName(QStringLiteral("lblLogTitle"));
  QFont bold = FLblLogTitle->font();
  bold.setBold(true);
  FLblLogTitle->setFont(bold);
  // A caption is shown literally, never read as rich text.
  FLblLogTitle->setTextFormat(Qt::PlainText);
  panelLayout->addWidget(FLblLogTitle);
  panelLayout->addStretch();
  layout->addWidget(FRzPanel1);

  FRichEdit = new QTextEdit(this);
  FRichEdit->setObjectName(QStringLiteral("RichEdit"));
  FRichEdit->setReadOnly(true);
  // The edit displays the plug-in's QTextDocument itself, so text loaded into Body appears without
  // copying; the edit does not own it because it is not the document's parent.
  FRichEdit->setDocument(&FDoc->Body);
  layout->addWidget(FRichEdit, 1);
  NoteLoaded();
}

void TfrmNoteViewer::NoteLoaded() {
  ApplyRichEditTheme(FRichEdit);
  // The note's title when one came with it.
  FLblLogTitle->setText(FDoc->Caption.isEmpty() ? tr("Note title") : FDoc->Caption);
}
