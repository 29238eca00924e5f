#pragma once
// Wizard page: the settings about to be saved.
#include "unit_InteriorPageBase.h"
#include "startup/unit_NCWSummaryLogic.h"

class QPlainTextEdit;

class TframeNCWSummary : public TInteriorPageBase {
  Q_OBJECT
 public:
  explicit TframeNCWSummary(TNCWSummaryLogic &Logic, QWidget *Parent = nullptr);

 protected:
  void LoadControls() override;

 private:
  TNCWSummaryLogic &FLogic;
  QPlainTextEdit *memoSummary;
};
