/*
 * Moves through a list of borrowed wizard pages. A move first asks the current page to let go,
 * then looks for the next visible page in that direction and asks that page to accept entry. The
 * current index changes only when both agree, and the button row follows the current page's flags.
 */
#include "startup/unit_WizardFlow.h"

void TWizardFlow::SetPages(std::vector<IWizardPage *> Pages) {
  FPages = std::move(Pages);
  FCurrentPage = -1;
}

void TWizardFlow::Start() {
  if (FPages.empty()) return;
  FPages[0]->Activate(true);
  FCurrentPage = 0;
}

bool TWizardFlow::Move(bool Forward) {
  if (FCurrentPage < 0) return false;
  // The current page is left before the search, so it validates even when no visible page lies
  // beyond it.
  if (!FPages[FCurrentPage]->Deactivate(Forward)) return false;
  const int step = Forward ? 1 : -1;
  int next = FCurrentPage + step;
  while (next >= 0 && next < PageCount() && !IsPageVisible(next)) next += step;
  if (next < 0 || next >= PageCount()) return false;
  if (!FPages[next]->Activate(Forward)) return false;
  FCurrentPage = next;
  return true;
}

TWizardButtonState TWizardFlow::Buttons() const {
  TWizardButtonState s;
  if (FCurrentPage < 0) return s;
  const TWizardButtons b = FPages[FCurrentPage]->PageButtons();
  s.BackwardEnabled = b.testFlag(wbGoPrev);
  s.ForwardEnabled = b.testFlag(wbGoNext);
  s.CloseEnabled = b.testFlag(wbCancel) || b.testFlag(wbFinish);
  // Without the Cancel flag the close button becomes Finish: the summary page's wbGoPrev |
  // wbFinish gives Back on, Next off and Finish on.
  s.CloseIsFinish = !b.testFlag(wbCancel);
  return s;
}
