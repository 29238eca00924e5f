/*
 * Builds the user panel: an avatar box, eliding labels for the name and the role, a dashboard
 * button that stays hidden until a handler is set, and a profile button. SetUser stores the name
 * and role, and Refresh derives the role text, role colour, avatar colour and initials from them.
 * The profile button's handler may change the display name, and Refresh then runs again. The
 * avatar repaints itself whenever SetAvatar gives it new initials or a new colour.
 */
#include "mainwindow/frame_UserPanel.h"
#include "shared/unit_ElidingLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "mainwindow/unit_UserLook.h"

// Starts with the default avatar colour and no initials, so it paints a blank square until
// SetAvatar runs.
TAvatarBox::TAvatarBox(QWidget *Parent) : QWidget(Parent), FColor(kDefaultAvatar) {}

void TAvatarBox::SetAvatar(const QString &Initials, const QColor &Color) {
  FInitials = Initials;
  FColor = Color;
  update();
}

void TAvatarBox::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(FColor);
  p.drawRoundedRect(rect(), 5, 5);  // arcs of 10 pixels
  QFont f = font();
  f.setBold(true);
  // The text size follows the box: a 40-pixel box gives 16-pixel initials (40 * 2 / 5), and the
  // floor of 8 keeps very small boxes readable.
  f.setPixelSize(qMax(8, height() * 2 / 5));
  p.setFont(f);
  p.setPen(kAvatarText);
  p.drawText(rect(), Qt::AlignCenter, FInitials);
}

TframeUserPanel::TframeUserPanel(QWidget *Parent) : QWidget(Parent) {
  setObjectName(QStringLiteral("frmUser"));
  pbAvatar = new TAvatarBox(this);
  pbAvatar->setObjectName(QStringLiteral("pbAvatar"));
  pbAvatar->setFixedSize(40, 40);
  lblUser = new TElidingLabel(this);
  lblUser->setObjectName(QStringLiteral("lblUser"));
  QFont bold = lblUser->font();
  bold.setBold(true);
  lblUser->setFont(bold);
  lblRole = new TElidingLabel(this);
  lblRole->setObjectName(QStringLiteral("lblRole"));
  btnHome = new QToolButton(this);
  btnHome->setObjectName(QStringLiteral("btnHome"));
  btnHome->setText(QStringLiteral("☖"));
  btnHome->setToolTip(QStringLiteral("Dashboard (Ctrl+D)"));
  btnHome->setAutoRaise(true);
  // Hidden until SetOnHomeClick gives it a handler.
  btnHome->hide();
  BitBtn1 = new QToolButton(this);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  BitBtn1->setText(QStringLiteral("..."));
  BitBtn1->setToolTip(QStringLiteral("User Menu"));
  BitBtn1->setAutoRaise(true);

  auto *names = new QVBoxLayout;
  names->setSpacing(0);
  names->addWidget(lblUser);
  names->addWidget(lblRole);
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(6, 6, 6, 6);
  row->addWidget(pbAvatar);
  row->addLayout(names, 1);
  row->addWidget(btnHome);
  row->addWidget(BitBtn1);

  connect(btnHome, &QToolButton::clicked, this, [this] {
    if (FOnHomeClick) FOnHomeClick();
  });
  connect(BitBtn1, &QToolButton::clicked, this, [this] {
    // The handler edits a copy; the stored name changes only when it returns true.
    QString name = FDisplayName;
    if (FOnProfile && FOnProfile(name)) {
      FDisplayName = name;
      Refresh();
    }
  });
  // Fills the labels and avatar from the starting state (empty name, guest role) before any
  // SetUser call.
  Refresh();
}

void TframeUserPanel::SetOnHomeClick(std::function<void()> Fn) {
  FOnHomeClick = std::move(Fn);
  // An empty function hides the button, so a detached dashboard leaves no button that does
  // nothing.
  btnHome->setVisible(bool(FOnHomeClick));
}

void TframeUserPanel::SetUser(const QString &DisplayName, TDBRole Role) {
  FDisplayName = DisplayName;
  FRole = Role;
  Refresh();
}

void TframeUserPanel::Refresh() {
  const TUserLook look = UserPanelLook(FRole);
  lblUser->setText(FDisplayName);
  lblRole->setText(look.RoleText);
  // The role colour goes in through the label's palette, and only its WindowText role changes.
  QPalette pal = lblRole->palette();
  pal.setColor(QPalette::WindowText, look.RoleColor);
  lblRole->setPalette(pal);
  pbAvatar->SetAvatar(UserInitials(FDisplayName), look.AvatarColor);
}
