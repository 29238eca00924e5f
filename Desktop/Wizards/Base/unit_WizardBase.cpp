/*
 * Hosts wizard pages in a stacked widget and passes the three buttons to a TWizardFlow, which
 * keeps the current page index and the button states. SetupWizard has to run before navigation;
 * until then FFlow is null, the Go methods do nothing and CurrentPage gives -1. Each step the flow
 * accepts ends in ShowPage, which enables the shown page, calls AfterShowPage, and then reads the
 * flow's buttons.
 */
#include "unit_WizardBase.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "unit_WizardPageBase.h"

TWizardBase::TWizardBase(QWidget *Parent) : QDialog(Parent) {
  FStack = new QStackedWidget(this);
  pnButtons = new QFrame(this);
  pnButtons->setObjectName("pnButtons");
  btnBackward = new QPushButton(tr("< Backward"), pnButtons);
  btnBackward->setObjectName("btnBackward");
  btnForward = new QPushButton(tr("Forward >"), pnButtons);
  btnForward->setObjectName("btnForward");
  btnCancel = new QPushButton(tr("Cancel"), pnButtons);
  btnCancel->setObjectName("btnCancel");
  // Return in a field must not finish or cancel the wizard by surprise.
  for (QPushButton *b : {btnBackward, btnForward, btnCancel}) b->setAutoDefault(false);

  auto *row = new QHBoxLayout(pnButtons);
  row->addStretch(1);
  row->addWidget(btnBackward);
  row->addWidget(btnForward);
  row->addSpacing(12);
  row->addWidget(btnCancel);

  auto *layout = new QVBoxLayout(this);
  layout->addWidget(FStack, 1);
  layout->addWidget(pnButtons);

  connect(btnBackward, &QPushButton::clicked, this, &TWizardBase::GoBackward);
  connect(btnForward, &QPushButton::clicked, this, &TWizardBase::GoForward);
  connect(btnCancel, &QPushButton::clicked, this, &TWizardBase::CancelWizard);
}

void TWizardBase::SetupWizard(TWizardFlow &Flow, const QList<TWizardPageBase *> &Pages) {
  FFlow = &Flow;
  FPages = Pages;
  // Until a page says otherwise, closing counts as rejected.
  FModalResult = QDialog::Rejected;
  std::vector<IWizardPage *> pages;
  for (TWizardPageBase *p : Pages) {
    FStack->addWidget(p);
    p->setEnabled(false);
    pages.push_back(p);
  }
  FFlow->SetPages(std::move(pages));
  FFlow->Start();
  ShowPage(FFlow->CurrentPage());
}

void TWizardBase::ShowPage(int Index) {
  if (Index < 0 || Index >= FPages.size()) return;
  // Only the visible page stays enabled, so the hidden pages' controls cannot take focus.
  for (TWizardPageBase *p : FPages) p->setEnabled(p == FPages[Index]);
  FStack->setCurrentWidget(FPages[Index]);
  AfterShowPage();
  const TWizardButtonState s = FFlow->Buttons();
  btnBackward->setEnabled(s.BackwardEnabled);
  btnForward->setEnabled(s.ForwardEnabled);
  btnCancel->setEnabled(s.CloseEnabled);
  btnCancel->setText(s.CloseIsFinish ? tr("Finish") : tr("Cancel"));
  // CancelWizard uses this value: a page whose right-hand button reads Finish closes the dialog
  // Accepted, and any other page closes it Rejected.
  FModalResult = s.CloseIsFinish ? QDialog::Accepted : QDialog::Rejected;
}

void TWizardBase::GoForward() {
  if (FFlow && FFlow->GoForward()) ShowPage(FFlow->CurrentPage());
}

void TWizardBase::GoBackward() {
  if (FFlow && FFlow->GoBackward()) ShowPage(FFlow->CurrentPage());
}

void TWizardBase::CancelWizard() {
  if (CanCloseWizard()) done(FModalResult);
}

// Escape, which QDialog turns into reject, is also subject to CanCloseWizard.
void TWizardBase::reject() {
  if (CanCloseWizard()) QDialog::reject();
}
