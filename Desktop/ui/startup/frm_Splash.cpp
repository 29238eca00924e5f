/*
 * Builds and drives the single start-up splash window. The class holds its one instance in a
 * guarded pointer. ShowSplash creates the instance only when none exists, and SetStatus,
 * AllowDialogs and BlockDialogs do nothing without one. Destroying the window clears the pointer,
 * so a later ShowSplash can build a fresh window.
 */
#include "startup/frm_Splash.h"

#include <QApplication>
#include <QFrame>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

// Qt sets this to null when the widget is destroyed. Every null check in the static calls relies
// on that.
QPointer<TfrmSplash> TfrmSplash::FSplash;

// The window has no parent, so it is a top-level window that lives until CloseSplash deletes it.
TfrmSplash::TfrmSplash() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("frmSplash"));
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFixedSize(600, 341);

  auto *title = new QLabel(QStringLiteral("Orvelta 3"), this);
  title->setObjectName(QStringLiteral("lblTitle"));
  QFont f = title->font();
  f.setPointSizeF(f.pointSizeF() * 2.6);
  f.setBold(true);
  title->setFont(f);
  auto *subtitle = new QLabel(QStringLiteral("Electronic laboratory notebook"), this);
  lblVersion = new QLabel(this);
  lblVersion->setObjectName(QStringLiteral("lblVersion"));
  lblStatus = new QLabel(QStringLiteral("Starting..."), this);
  lblStatus->setObjectName(QStringLiteral("lblStatus"));
  auto *progress = new QFrame(this);
  progress->setObjectName(QStringLiteral("pnlProgress"));
  progress->setFixedHeight(3);
  progress->setStyleSheet(QStringLiteral("background-color: #3d7ad6;"));
  for (QLabel *l : {title, subtitle, lblVersion, lblStatus}) l->setStyleSheet(QStringLiteral("color: white;"));

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(32, 40, 32, 0);
  layout->addWidget(title);
  layout->addWidget(subtitle);
  layout->addStretch();
  layout->addWidget(lblVersion);
  layout->addWidget(lblStatus);
  layout->addSpacing(12);
  layout->addWidget(progress);

  // Centres the fixed 600x341 window on the primary screen's available area. When no screen is
  // reported the window stays at its default position.
  if (QScreen *screen = QGuiApplication::primaryScreen()) move(screen->availableGeometry().center() - rect().center());
}

void TfrmSplash::paintEvent(QPaintEvent *) {
  QPainter p(this);
  QLinearGradient g(0, 0, width(), height());
  g.setColorAt(0, QColor(0x1d, 0x3b, 0x5e));
  g.setColorAt(1, QColor(0x0f, 0x1c, 0x2b));
  p.fillRect(rect(), g);
}

TfrmSplash *TfrmSplash::Instance() { return FSplash.data(); }

void TfrmSplash::ShowSplash(const QString &Version) {
  // A second call while a splash exists keeps the first window and ignores the new version text.
  if (FSplash) return;
  FSplash = new TfrmSplash;
  FSplash->lblVersion->setText(QStringLiteral("Version ") + Version);
  FSplash->show();
  // Paints the window before control returns to the start-up code.
  FSplash->repaint();
}

void TfrmSplash::SetStatus(const QString &Text) {
  if (!FSplash) return;
  FSplash->lblStatus->setText(Text);
  // Start-up runs without an event loop: paint now.
  FSplash->repaint();
}

// Deleting a null pointer does nothing, so this call is a no-op before ShowSplash or after an
// earlier close.
void TfrmSplash::CloseSplash() { delete FSplash.data(); }

void TfrmSplash::SetTopMost(bool TopMost) {
  // Returns early when the flag already matches, which avoids the hide and show that setWindowFlag
  // causes.
  if (bool(windowFlags() & Qt::WindowStaysOnTopHint) == TopMost) return;
  const bool visible = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, TopMost);
  // Changing the flags hides the window; show it again without activating it.
  if (visible) show();
}

void TfrmSplash::AllowDialogs() {
  if (FSplash) FSplash->SetTopMost(false);
}

void TfrmSplash::BlockDialogs() {
  if (FSplash) FSplash->SetTopMost(true);
}
