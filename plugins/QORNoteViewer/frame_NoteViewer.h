#pragma once
// Frame of the note viewer: the note's title on a panel at the top, its body
// in a read-only rich-text view below.

#include <QWidget>

struct TNoteDocument;
class QFrame;
class QLabel;
class QTextEdit;

class TfrmNoteViewer : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmNoteViewer(TNoteDocument* document, QWidget* parent = nullptr);

  // Shows the plug-in's note, in the current theme's colours.
  void NoteLoaded();

  QLabel* Title() const { return FLblLogTitle; }
  QTextEdit* RichEdit() const { return FRichEdit; }

 private:
  TNoteDocument* FDoc;
  QFrame* FRzPanel1;
  QLabel* FLblLogTitle;
  QTextEdit* FRichEdit;
};
