#include "masterdata/ed_Users.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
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
  TWidgetProgress progress(this);
  Logic.Progress = &progress;
  Logic.Runner = DefaultBackgroundRunner();
  Logic.ShowCredentials = [this](const QStringList &Credentials) { TdlgCredentials::Execute(Credentials, FPrompter, this); };
  const int r = Show(Logic);
  Logic.Progress = nullptr;
  Logic.ShowCredentials = {};
  FUsers = nullptr;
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
    if (!FUsers) return;
    // A new account takes the password with its first save.
    if (CurrentId() && FUsers->SetPassword(CurrentId(), edPassword->text())) edPassword->clear();
  });
  connect(btnArchive, &QPushButton::clicked, this, [this] {
    if (FUsers && CurrentId() && FUsers->ToggleArchived(CurrentId())) SelectId(CurrentId());
    updateArchiveButton();
  });
}

void TedUsers::TearDownExtras() {
  edPassword = nullptr;
  btnSetPassword = nullptr;
  btnArchive = nullptr;
}

void TedUsers::RecordShown(qint32, const TEditorRecord &) {
  if (edPassword) edPassword->clear();
  updateArchiveButton();
}

TEditorRecord TedUsers::CollectRecord() const {
  TEditorRecord r = TfrmEditorBase::CollectRecord();
  if (!CurrentId()) r[QStringLiteral("Password")] = edPassword ? edPassword->text() : QString();
  return r;
}

void TedUsers::updateArchiveButton() {
  if (!btnArchive || !FUsers) return;
  const auto u = CurrentId() ? FUsers->UserById(CurrentId()) : nullptr;
  btnArchive->setEnabled(u != nullptr);
  btnArchive->setText(u && u->IsArchived ? QStringLiteral("Unarchive") : QStringLiteral("Archive"));
}
