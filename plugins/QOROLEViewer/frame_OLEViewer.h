#pragma once
// Frame of the document viewer: the pages in a PDF view, or a card saying the
// document cannot be shown here with a button that opens it in the default
// application.

#include <QWidget>

struct TOLEDocument;
class QLabel;
class QPdfView;
class QPushButton;
class QStackedWidget;

class TframeOLEViewer : public QWidget {
  Q_OBJECT
 public:
  explicit TframeOLEViewer(TOLEDocument* document, QWidget* parent = nullptr);

  void DocumentLoaded();
  void BtnOpenExternalClick();

  QPdfView* PdfView() const { return FPdfView; }
  QWidget* Card() const { return FCard; }
  QLabel* Message() const { return FLblMessage; }
  QStackedWidget* Pages() const { return FPages; }

 private:
  TOLEDocument* FDoc;
  QStackedWidget* FPages;
  QPdfView* FPdfView;
  QWidget* FCard;
  QLabel* FLblMessage;
  QPushButton* FBtnOpenExternal;
};
