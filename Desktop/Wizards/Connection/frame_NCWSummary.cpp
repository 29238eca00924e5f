/*
 * Shows the logic's ready-made summary text read-only. LoadControls refreshes it each time the
 * page is activated, and the page has no StoreControls because nothing on it is edited.
 */
#include "frame_NCWSummary.h"

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QVBoxLayout>

TframeNCWSummary::TframeNCWSummary(TNCWSummaryLogic &Logic, QWidget *Parent) : TInteriorPageBase(Logic, Parent), FLogic(Logic) {
  setObjectName("pageSummary");
  SetTitle(tr("Configuration Summary"));
  SetSubTitle(tr("Review your settings before finishing"));

  memoSummary = new QPlainTextEdit(Body());
  memoSummary->setObjectName("memoSummary");
  memoSummary->setReadOnly(true);
  // The scroll bar is always present, so the text width does not change when the summary grows
  // longer.
  memoSummary->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The labels are padded with blanks: a fixed-pitch font keeps them aligned.
  memoSummary->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

  auto *layout = new QVBoxLayout(Body());
  layout->addWidget(memoSummary);
}

void TframeNCWSummary::LoadControls() { memoSummary->setPlainText(FLogic.Text); }
