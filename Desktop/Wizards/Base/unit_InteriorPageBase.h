#pragma once
// A wizard page with a title band (pnTitle: lblTitle over lblSubTitle) above
// its own controls, which go into Body().
#include <QLabel>

#include "unit_WizardPageBase.h"

class TInteriorPageBase : public TWizardPageBase {
  Q_OBJECT
 public:
  explicit TInteriorPageBase(TWizardPageLogic &Logic, QWidget *Parent = nullptr);

  QString Title() const { return lblTitle->text(); }
  void SetTitle(const QString &Value) { lblTitle->setText(Value); }
  QString SubTitle() const { return lblSubTitle->text(); }
  void SetSubTitle(const QString &Value) { lblSubTitle->setText(Value); }

 protected:
  QWidget *Body() const { return FBody; }

 private:
  QFrame *pnTitle;
  QLabel *lblTitle;
  QLabel *lblSubTitle;
  QWidget *FBody;
};
