/*
 * Declares the page that picks the storage mode; it keeps its own typed reference to the logic so
 * that it can call Choose, Choice and HintText.
 */
#pragma once
// Wizard page: local, remote or managed installation.
#include "unit_InteriorPageBase.h"
#include "startup/unit_NCWDBTypeLogic.h"

class QRadioButton;
class TQORStaticTip;

class TframeNCWDBType : public TInteriorPageBase {
  Q_OBJECT
 public:
  explicit TframeNCWDBType(TNCWDBTypeLogic &Logic, QWidget *Parent = nullptr);

 protected:
  void LoadControls() override;

 private:
  void Chosen(TNCWDBMode Mode, bool Checked);

  TNCWDBTypeLogic &FLogic;
  QRadioButton *rbLocal;
  QRadioButton *rbRemote;
  QRadioButton *rbManaged;
  TQORStaticTip *pageHint;
};
