/*
 * Adds a password edit, a "Set Password" button and an archive toggle to the base form for user
 * records. ShowEditor gives the logic a progress widget and a credentials callback while Show runs
 * and clears both after it. For a saved user, the password goes to the logic at once through
 * SetPassword. For a new user, CollectRecord carries it in the record and IsModified counts it as
 * an edit. RecordShown resets the password edit and the logic's pending new password each time a
 * record is shown.
 */
#include "masterdata/ed_Users.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

#include "masterdata/dlg_Credentials.h"
#include "entities/Entities.h"
#include "masterdata/unit_UserEditorLogic.h"
#include "shared/unit_WidgetProgress.h"

TedUsers::TedUsers(IPrompter &Prompter, QWidget *Parent) : TfrmEditorBase(Prompter, Parent) {
  setObjectName(QStringLiteral("edUsers"));
}

int TedUsers::ShowEditor(TUserEditorLogic &Logic) {
  FUsers = &Logic;
  const auto forget = qScopeGuard([this] { FUsers = nullptr; });
  // progress lives in this stack frame, so Logic.Progress must not keep pointing at it once this
  // function returns; the lines after Show clear it.
  TWidgetProgress progress(this);
  Logic.Progress = &progress;
  // Credentials reported by the logic, such as those of a user import, are shown in a dialog owned
  // by this window.
  Logic.ShowCredentials = [this](const QStringList &Credentials) { TdlgCredentials::Execute(Credentials, FPrompter, this); };
  const int r = Show(Logic);
  Logic.Progress = nullptr;
  Logic.ShowCredentials = {};
  return r;
}

void TedUsers::BuildExtras(QVBoxLayout *Detail) {
  auto *row = new QHBoxLayout;
  edPassword = new QLineEdit(FDetail->parentWidget());
  edPassword->setObjectName(QStringLiteral("edPassword"));
  edPassword->setEchoMode(QLineEdit::Password);
  edPassword->setPlaceholderText(QStringLiteral("Password"));
  btnSetPassword = new QPushButton(QStringLiteral("Set Password"), FDetail->parentWidget());
  btnSetPassword->setObjectName(QStringLiteral("btnSetPassword"));
  btnArchive = new QPushButton(QStringLiteral("Archive"), FDetail->parentWidget());
  btnArchive->setObjectName(QStringLiteral("btnArchive"));
  row->addWidget(edPassword, 1);
  row->addWidget(btnSetPassword);
  row->addWidget(btnArchive);
  Detail->addLayout(row);
  connect(btnSetPassword, &QPushButton::clicked, this, [this] {
    // The logic decides; when SetPassword returns false, the typed password stays in the edit for
    // another try.
    if (!FUsers || !FUsers->SetPassword(CurrentId(), edPassword->text())) return;
    edPassword->clear();
    // A new account takes the password with its first save; the edit says so.
    if (!CurrentId()) edPassword->setPlaceholderText(QStringLiteral("Password set (saved with the new user)"));
  });
  connect(btnArchive, &QPushButton::clicked, this, [this] {
    // Pending edits are posted first so the toggle acts on the saved row; SelectId then shows the
    // row again with its new state. A refused post or toggle changes nothing.
    if (FUsers && CurrentId() && PostEdits() && FUsers->ToggleArchived(CurrentId())) SelectId(CurrentId());
    // The button is refreshed even when nothing was toggled, so its text always matches the
    // current user.
    updateArchiveButton();
  });
}

void TedUsers::TearDownExtras() {
  edPassword = nullptr;
  btnSetPassword = nullptr;
  btnArchive = nullptr;
}

void TedUsers::RecordShown(qint32, const TEditorRecord &) {
  // Showing any record, including the one just saved, drops a password that was set for a new
  // user, so it cannot carry over to another row.
  if (FUsers) FUsers->ForgetNewPassword();
  if (edPassword) {
    edPassword->clear();
    edPassword->setPlaceholderText(QStringLiteral("Password"));
  }
  updateArchiveButton();
}

bool TedUsers::IsModified() const {
  if (TfrmEditorBase::IsModified()) return true;
  // A new account's password counts as an edit of it.
  return !CurrentId() && FUsers && (FUsers->NewPasswordSet() || (edPassword && !edPassword->text().isEmpty()));
}

TEditorRecord TedUsers::CollectRecord() const {
  TEditorRecord r = TfrmEditorBase::CollectRecord();
  // Only a new user (Id 0) gets a Password member in the record; a saved user's password changes
  // only through "Set Password".
  if (!CurrentId()) r[QStringLiteral("Password")] = edPassword ? edPassword->text() : QString();
  return r;
}

void TedUsers::updateArchiveButton() {
  if (!btnArchive || !FUsers) return;
  // Id 0 or an Id the logic does not know gives no user, which disables the button; its text
  // follows the user's IsArchived.
  const auto u = CurrentId() ? FUsers->UserById(CurrentId()) : nullptr;
  btnArchive->setEnabled(u != nullptr);
  btnArchive->setText(u && u->IsArchived ? QStringLiteral("Unarchive") : QStringLiteral("Archive"));
}
