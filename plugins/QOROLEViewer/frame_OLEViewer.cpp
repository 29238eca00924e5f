#include "frame_OLEViewer.h"

#include "unit_OLEPlugin.h"

#include <QLabel>
#include <QPdfDocument>
#include <QPdfView>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

TframeOLEViewer::TframeOLEViewer(TOLEDocument* document, QWidget* parent) : QWidget(parent), FDoc(document) {
  setObjectName(QStringLiteral("frameOLEViewer"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  FPages = new QStackedWidget(this);
  layout->addWidget(FPages);

  FPdfView = new QPdfView(FPages);
  FPdfView->setObjectName(QStringLiteral("pdfView"));
  FPdfView->setPageMode(QPdfView::PageMode::MultiPage);
  FPdfView->setZoomMode(QPdfView::ZoomMode::FitToWidth);
  // The width the pages are fitted to must not depend on the vertical bar: a
  // page whose fitted height is near the view's would show the bar, be fitted
  // narrower and shorter, hide it, be fitted wider again, and so on for ever.
  FPdfView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  FPages->addWidget(FPdfView);

  FCard = new QWidget(FPages);
  FCard->setObjectName(QStringLiteral("pnlNotShown"));
  auto* card = new QVBoxLayout(FCard);
  card->addStretch();
  FLblMessage = new QLabel(FCard);
  FLblMessage->setObjectName(QStringLiteral("lblMessage"));
  FLblMessage->setWordWrap(true);
  FLblMessage->setAlignment(Qt::AlignCenter);
  card->addWidget(FLblMessage);
  FBtnOpenExternal = new QPushButton(tr("Open with the default application"), FCard);
  FBtnOpenExternal->setObjectName(QStringLiteral("btnOpenExternal"));
  connect(FBtnOpenExternal, &QPushButton::clicked, this, &TframeOLEViewer::BtnOpenExternalClick);
  card->addWidget(FBtnOpenExternal, 0, Qt::AlignHCenter);
  card->addStretch();
  FPages->addWidget(FCard);
  DocumentLoaded();
}

void TframeOLEViewer::DocumentLoaded() {
  FPdfView->setDocument(FDoc->State == TOLEDocument::Shown ? FDoc->Pdf.data() : nullptr);
  FLblMessage->setText(FDoc->Reason);
  FBtnOpenExternal->setEnabled(!FDoc->FileName.isEmpty());
  FPages->setCurrentWidget(FDoc->State == TOLEDocument::NotShown ? FCard : static_cast<QWidget*>(FPdfView));
}

void TframeOLEViewer::BtnOpenExternalClick() {
  if (!FDoc->FileName.isEmpty()) OpenFileExternally(FDoc->FileName);
}
