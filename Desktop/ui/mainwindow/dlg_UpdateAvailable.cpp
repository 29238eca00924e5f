/*
 * Every way a choice leaves the dialog goes through Choose, which records the action and the
 * snooze days and then ends exec. ShowUpdate reads both back after exec returns. Download and Skip
 * Version are plain buttons. Remind Me Later opens a menu, and each of its three entries snoozes
 * for its own number of days. Closing the window without a choice leaves the action at its initial
 * uaClose with 0 days.
 */
#include "mainwindow/dlg_UpdateAvailable.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>

TdlgUpdateAvailable::TdlgUpdateAvailable(const QString &Current, const TUpdateInfo &Info, QWidget *Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("dlgUpdateAvailable"));
  setWindowTitle(QStringLiteral("Update Available"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  // Makes a label's font bold and returns the same label, so creating a label and styling it fit
  // in one expression.
  auto bold = [](QLabel *l) {
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
  };
  lblTitle = bold(new QLabel(QStringLiteral("A new version is available!"), this));
  lblTitle->setObjectName(QStringLiteral("lblTitle"));
  lblCurrentVersion = bold(new QLabel(Current, this));
  lblCurrentVersion->setObjectName(QStringLiteral("lblCurrentVersion"));
  lblNewVersion = bold(new QLabel(Info.Version, this));
  lblNewVersion->setObjectName(QStringLiteral("lblNewVersion"));
  memoNotes = new QPlainTextEdit(Info.ReleaseNotes, this);
  memoNotes->setObjectName(QStringLiteral("memoNotes"));
  memoNotes->setReadOnly(true);

  btnDownload = new QPushButton(QStringLiteral("Download"), this);
  btnDownload->setObjectName(QStringLiteral("btnDownload"));
  btnDownload->setDefault(true);
  btnRemind = new QPushButton(QStringLiteral("Remind Me Later"), this);
  btnRemind->setObjectName(QStringLiteral("btnRemind"));
  pmRemind = new QMenu(btnRemind);
  pmRemind->setObjectName(QStringLiteral("pmRemind"));
  for (auto [caption, days] :
       {std::pair{"Remind in 1 day", 1}, std::pair{"Remind in 1 week", 7}, std::pair{"Remind in 1 month", 30}}) {
    QAction *a = pmRemind->addAction(QString::fromLatin1(caption));
    // The day count is copied into each lambda with an init-capture, since a structured binding
    // cannot be captured by name before C++20. Each menu action keeps its own 1, 7 or 30 after the
    // loop ends.
    connect(a, &QAction::triggered, this, [this, d = days] { Choose(uaSnooze, d); });
  }
  btnRemind->setMenu(pmRemind);
  btnSkip = new QPushButton(QStringLiteral("Skip Version"), this);
  btnSkip->setObjectName(QStringLiteral("btnSkip"));

  auto *grid = new QGridLayout(this);
  grid->addWidget(lblTitle, 0, 0, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("Current version:"), this), 1, 0);
  grid->addWidget(lblCurrentVersion, 1, 1);
  grid->addWidget(new QLabel(QStringLiteral("New version:"), this), 2, 0);
  grid->addWidget(lblNewVersion, 2, 1);
  grid->addWidget(new QLabel(QStringLiteral("What's new:"), this), 3, 0, 1, 2);
  grid->addWidget(memoNotes, 4, 0, 1, 2);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnDownload);
  buttons->addWidget(btnRemind);
  buttons->addWidget(btnSkip);
  grid->addLayout(buttons, 5, 0, 1, 2);
  resize(460, 320);

  connect(btnDownload, &QPushButton::clicked, this, [this] { Choose(uaDownload); });
  connect(btnSkip, &QPushButton::clicked, this, [this] { Choose(uaSkip); });
}

void TdlgUpdateAvailable::Choose(TUpdateAction Action, int Days) {
  FAction = Action;
  // Days count only for a snooze: Download or Skip stores 0 even if a day count were passed in.
  FSnoozeDays = Action == uaSnooze ? Days : 0;
  // Only uaClose ends as Rejected; every real choice, Skip included, ends as Accepted. ShowUpdate
  // reads the recorded action, not the result of exec.
  done(Action == uaClose ? QDialog::Rejected : QDialog::Accepted);
}

void TdlgUpdateAvailable::keyPressEvent(QKeyEvent *Event) {
  // "Skip Version" is the cancel button: Escape chooses it.
  if (Event->key() == Qt::Key_Escape && Event->modifiers() == Qt::NoModifier) {
    Choose(uaSkip);
    return;
  }
  // Any other key, and Escape with a modifier held, goes to QDialog's own key handling.
  QDialog::keyPressEvent(Event);
}

TUpdateAction TdlgUpdateAvailable::ShowUpdate(const QString &Current, const TUpdateInfo &Info, int &SnoozeDays, QWidget *Parent) {
  TdlgUpdateAvailable dlg(Current, Info, Parent);
  dlg.exec();
  // The out value is always written, so the caller gets 0 days unless a snooze was chosen.
  SnoozeDays = dlg.SnoozeDays();
  return dlg.Action();
}
