/*
 * Builds the login dialog, routes Enter and key presses, and turns each submission into a focus
 * change, an accept or a reject. btnLoginClick hands the typed name and password to FAttempts,
 * built from the request's Validate; it shows the step's message and acts on its outcome.
 * ShowLoginDialog runs the form modally and fills the result only when the dialog was accepted.
 */
#include "startup/frm_Login.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

// The flags give a fixed-size window with only a title and a close box.
TfrmLogin::TfrmLogin(const TLoginRequest &Request, QWidget *Parent)
    : QDialog(Parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      FAttempts(Request.Validate) {
  setObjectName(QStringLiteral("frmLogin"));
  setWindowTitle(QStringLiteral("Orvelta Login"));

  lblAppName = new QLabel(QStringLiteral("Orvelta 3"), this);
  lblAppName->setObjectName(QStringLiteral("lblAppName"));
  QFont f = lblAppName->font();
  f.setPointSizeF(f.pointSizeF() * 1.6);
  f.setBold(true);
  lblAppName->setFont(f);
  lblAppName->setAlignment(Qt::AlignCenter);

  lblHint = new QLabel(Request.Hint, this);
  lblHint->setObjectName(QStringLiteral("lblHint"));
  lblHint->setWordWrap(true);
  lblHint->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // An empty hint hides its label, so that row takes no room.
  lblHint->setVisible(!Request.Hint.isEmpty());

  edUser = new QLineEdit(Request.LastUsername, this);
  edUser->setObjectName(QStringLiteral("edUser"));
  edUser->setPlaceholderText(QStringLiteral("Username"));
  edPassword = new QLineEdit(this);
  edPassword->setObjectName(QStringLiteral("edPassword"));
  edPassword->setPlaceholderText(QStringLiteral("Password"));
  edPassword->setEchoMode(QLineEdit::Password);
  btnTogglePassword = new QPushButton(QStringLiteral("Show"), this);
  btnTogglePassword->setObjectName(QStringLiteral("btnTogglePassword"));
  btnTogglePassword->setAutoDefault(false);
  // Never takes focus, so clicking Show leaves the caret in the password field.
  btnTogglePassword->setFocusPolicy(Qt::NoFocus);

  cbRemember = new QCheckBox(QStringLiteral("Remember credentials"), this);
  cbRemember->setObjectName(QStringLiteral("cbRemember"));
  // When remembering is not allowed the box is disabled, and Result then ignores its check mark.
  if (!Request.AllowRemember) {
    cbRemember->setEnabled(false);
    cbRemember->setToolTip(QStringLiteral("Demo credentials are valid for this start only."));
  }
  lblCapsLock = new QLabel(QStringLiteral("⚠ Caps Lock is on"), this);
  lblCapsLock->setObjectName(QStringLiteral("lblCapsLock"));
  lblCapsLock->setVisible(false);
  lblError = new QLabel(this);
  lblError->setObjectName(QStringLiteral("lblError"));
  lblError->setStyleSheet(QStringLiteral("color: #c62828;"));
  lblError->setWordWrap(true);
  btnLogin = new QPushButton(QStringLiteral("Login"), this);
  btnLogin->setObjectName(QStringLiteral("btnLogin"));
  // Enter is routed by hand: in the user field it moves on, it does not log in.
  btnLogin->setAutoDefault(false);

  auto *layout = new QGridLayout(this);
  layout->addWidget(lblAppName, 0, 0, 1, 2);
  layout->addWidget(lblHint, 1, 0, 1, 2);
  layout->addWidget(edUser, 2, 0, 1, 2);
  layout->addWidget(edPassword, 3, 0);
  layout->addWidget(btnTogglePassword, 3, 1);
  layout->addWidget(cbRemember, 4, 0, 1, 2);
  layout->addWidget(lblCapsLock, 5, 0, 1, 2);
  layout->addWidget(lblError, 6, 0, 1, 2);
  layout->addWidget(btnLogin, 7, 0, 1, 2);
  setMinimumWidth(320);

  // Enter in the user field moves to the password; Enter in the password field submits.
  connect(edUser, &QLineEdit::returnPressed, edPassword, qOverload<>(&QWidget::setFocus));
  connect(edPassword, &QLineEdit::returnPressed, this, &TfrmLogin::btnLoginClick);
  connect(btnLogin, &QPushButton::clicked, this, &TfrmLogin::btnLoginClick);
  connect(btnTogglePassword, &QPushButton::clicked, this, [this] {
    const bool masked = edPassword->echoMode() == QLineEdit::Password;
    edPassword->setEchoMode(masked ? QLineEdit::Normal : QLineEdit::Password);
  });
  // Both edits report their key events here for the Caps Lock guess.
  edUser->installEventFilter(this);
  edPassword->installEventFilter(this);
}

void TfrmLogin::showEvent(QShowEvent *Event) {
  QDialog::showEvent(Event);
  // Centres the window on the primary screen's free area, then focuses the user field when it is
  // blank, else the password.
  if (QScreen *screen = QGuiApplication::primaryScreen()) move(screen->availableGeometry().center() - rect().center());
  (edUser->text().trimmed().isEmpty() ? edUser : edPassword)->setFocus();
}

void TfrmLogin::UpdateCapsLock(bool On) { lblCapsLock->setVisible(On); }

// Qt tells no Caps Lock state; a letter typed in the other case than Shift
// asks for shows it.
bool TfrmLogin::eventFilter(QObject *Watched, QEvent *Event) {
  if (Event->type() == QEvent::KeyRelease || Event->type() == QEvent::KeyPress) {
    const auto *key = static_cast<QKeyEvent *>(Event);
    const QString text = key->text();
    // Only letters that have two cases count: digits, symbols and caseless scripts leave the
    // warning as it is. For example, "A" without Shift or "a" with Shift shows it; "a" without
    // Shift hides it.
    if (text.size() == 1 && text[0].isLetter() && text[0].toUpper() != text[0].toLower()) {
      const bool shift = key->modifiers() & Qt::ShiftModifier;
      UpdateCapsLock(text[0].isUpper() != shift);
    }
  }
  return QDialog::eventFilter(Watched, Event);
}

void TfrmLogin::btnLoginClick() {
  const TLoginStep step = FAttempts.Submit(edUser->text(), edPassword->text());
  // Every outcome replaces the last message.
  lblError->setText(step.Message);
  switch (step.Outcome) {
    case TLoginOutcome::Accepted:
      // The user name is stored trimmed, the password exactly as typed.
      FUser = edUser->text().trimmed();
      FPassword = edPassword->text();
      accept();
      break;
    case TLoginOutcome::MissingUser:
      edUser->setFocus();
      break;
    case TLoginOutcome::MissingPassword:
      edPassword->setFocus();
      break;
    case TLoginOutcome::Rejected:
    case TLoginOutcome::Failed:
      // Selecting the password lets the next try overwrite it.
      edPassword->selectAll();
      edPassword->setFocus();
      break;
    case TLoginOutcome::TooManyAttempts:
      // Rejecting makes ShowLoginDialog return false.
      reject();
      break;
  }
}

// Remember is reported only when the box is both enabled and checked.
TLoginResult TfrmLogin::Result() const { return {FUser, FPassword, cbRemember->isEnabled() && cbRemember->isChecked()}; }

bool ShowLoginDialog(QWidget *Owner, const TLoginRequest &Request, TLoginResult &Result) {
  TfrmLogin form(Request, Owner);
  // Result is left untouched when the dialog is not accepted.
  if (form.exec() != QDialog::Accepted) return false;
  Result = form.Result();
  return true;
}
