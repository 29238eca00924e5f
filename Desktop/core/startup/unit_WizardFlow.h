#pragma once
// Navigation of a wizard without widgets: which page is shown, what leaving
// and entering a page must allow, and the state of the button row. The form
// (TWizardBase) only displays what this decides.
#include <QFlags>

#include <vector>

enum TWizardButton { wbGoPrev = 0x1, wbGoNext = 0x2, wbCancel = 0x4, wbFinish = 0x8 };
Q_DECLARE_FLAGS(TWizardButtons, TWizardButton)
Q_DECLARE_OPERATORS_FOR_FLAGS(TWizardButtons)

// One page as the navigation sees it.
class IWizardPage {
 public:
  virtual ~IWizardPage() = default;
  // LoadData: entered going forward, so the page reloads from the record;
  // going back it keeps what the user typed. False refuses the entry.
  virtual bool Activate(bool LoadData) = 0;
  // CheckData: left going forward, so the page validates. False stays.
  virtual bool Deactivate(bool CheckData) = 0;
  virtual TWizardButtons PageButtons() const = 0;
};

struct TWizardButtonState {
  bool BackwardEnabled = false;
  bool ForwardEnabled = false;
  bool CloseEnabled = false;
  // The right-hand button reads "Finish" and closes with OK; otherwise it
  // reads "Cancel" and closes with cancel.
  bool CloseIsFinish = false;
};

class TWizardFlow {
 public:
  virtual ~TWizardFlow() = default;

  // The pages in their order; they are not owned.
  void SetPages(std::vector<IWizardPage *> Pages);
  int PageCount() const { return int(FPages.size()); }
  // -1 before Start.
  int CurrentPage() const { return FCurrentPage; }

  // Enters the first page as if going forward, so it shows the record.
  void Start();
  // Both leave the current page (validating only going forward), enter the
  // next visible page in that direction and show it. False when the move was
  // refused or there is no such page; the current page stays.
  bool GoForward() { return Move(true); }
  bool GoBackward() { return Move(false); }

  TWizardButtonState Buttons() const;

  virtual bool IsPageVisible(int Index) const { return true; }

 private:
  bool Move(bool Forward);

  std::vector<IWizardPage *> FPages;
  int FCurrentPage = -1;
};
