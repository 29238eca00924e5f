/*
 * Offers three radio buttons for the storage mode and keeps the logic's choice and the hint text
 * in step with them. Each button's toggled signal reaches Chosen, which ignores the unchecking
 * half, so one change of choice calls Choose only once. The buttons share the body as parent,
 * which makes them exclusive.
 */
#include "frame_NCWDBType.h"

#include <QRadioButton>
#include <QVBoxLayout>

#include "unit_QORStaticTip.h"

TframeNCWDBType::TframeNCWDBType(TNCWDBTypeLogic &Logic, QWidget *Parent) : TInteriorPageBase(Logic, Parent), FLogic(Logic) {
  setObjectName("pageDBType");
  SetTitle(tr("Database Connection Setup"));
  SetSubTitle(tr("Choose how QOR will store your data"));

  rbLocal = new QRadioButton(tr("Local database (SQLite)"), Body());
  rbLocal->setObjectName("rbLocal");
  rbRemote = new QRadioButton(tr("Remote database server (MySQL)"), Body());
  rbRemote->setObjectName("rbRemote");
  rbManaged = new QRadioButton(tr("Managed installation (load config file)"), Body());
  rbManaged->setObjectName("rbManaged");
  pageHint = new TQORStaticTip(Body());
  pageHint->setObjectName("pageHint");

  auto *layout = new QVBoxLayout(Body());
  layout->addWidget(rbLocal);
  layout->addWidget(rbRemote);
  layout->addWidget(rbManaged);
  layout->addSpacing(12);
  layout->addWidget(pageHint);
  layout->addStretch(1);

  connect(rbLocal, &QRadioButton::toggled, this, [this](bool c) { Chosen(ctLocal, c); });
  connect(rbRemote, &QRadioButton::toggled, this, [this](bool c) { Chosen(ctRemote, c); });
  connect(rbManaged, &QRadioButton::toggled, this, [this](bool c) { Chosen(ctManaged, c); });
  LoadControls();
}

void TframeNCWDBType::Chosen(TNCWDBMode Mode, bool Checked) {
  if (!Checked) return;
  FLogic.Choose(Mode);
  pageHint->setText(FLogic.HintText());
}

void TframeNCWDBType::LoadControls() {
  // Any choice other than remote or managed shows the local button checked.
  QRadioButton *b = FLogic.Choice() == ctRemote ? rbRemote : FLogic.Choice() == ctManaged ? rbManaged : rbLocal;
  b->setChecked(true);
  // The hint is set here as well, because checking a button that is already checked emits no
  // toggled signal.
  pageHint->setText(FLogic.HintText());
}
