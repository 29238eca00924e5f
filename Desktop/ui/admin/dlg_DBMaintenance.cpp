/*
 * Hosts the database maintenance dialog: a row of buttons, each bound to one TDBMaintenance step,
 * above a read-only log memo. The constructor wires the logic's ports to this dialog: the
 * prompter, the progress window, log lines into the memo, the optional stored-file opener and the
 * user id. Operation runs one step at a time with every button disabled. It writes a thrown error
 * to the log and reports it through the prompter. Execute shows the dialog modally.
 */
#include "admin/dlg_DBMaintenance.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include "shared/unit_DesktopLog.h"

#include "shared/unit_WidgetProgress.h"
#include "shared/unit_WaitCursor.h"

TdlgDBMaintenance::TdlgDBMaintenance(TDBMaintenance::TConnectionFactory Open, bool IsMySQL, const QString &DBFile,
                                     IPrompter &Prompter, QWidget *Parent, TStoreFactory OpenStore, qint32 UserId)
    : QDialog(Parent), FPrompter(Prompter), FProgress(std::make_unique<TWidgetProgress>(this)) {
  setObjectName(QStringLiteral("dlgDBMaintenance"));
  setWindowTitle(QStringLiteral("Database Maintenance"));
  resize(620, 480);
  auto *root = new QVBoxLayout(this);
  auto *row = new QHBoxLayout;
  auto button = [&](const char *Name, const QString &Text) {
    auto *b = new QPushButton(Text, this);
    b->setObjectName(QString::fromLatin1(Name));
    b->setAutoDefault(false);
    row->addWidget(b);
    return b;
  };
  // The labels depend on the engine: table checks and optimisation for MySQL, an integrity check
  // and VACUUM otherwise.
  btnCheck = button("btnCheck", IsMySQL ? QStringLiteral("Check Tables") : QStringLiteral("Check Integrity"));
  btnCompact = button("btnCompact", IsMySQL ? QStringLiteral("Optimize Tables") : QStringLiteral("Compact (VACUUM)"));
  btnOrphans = button("btnOrphans", QStringLiteral("Orphan Report"));
  btnStats = button("btnStats", QStringLiteral("DB Statistics"));
  btnStoredFiles = button("btnStoredFiles", QStringLiteral("Stored Files"));
  btnStoredFiles->setToolTip(QStringLiteral("Move stored files found under an earlier item title or extension to where "
                                            "their rows point"));
  row->addStretch();
  btnClose = button("btnClose", QStringLiteral("Close"));
  root->addLayout(row);
  root->addWidget(new QLabel(QStringLiteral("Log:"), this));
  memoLog = new QPlainTextEdit(this);
  memoLog->setObjectName(QStringLiteral("memoLog"));
  memoLog->setReadOnly(true);
  // No wrapping and a fixed font keep column-aligned log lines readable.
  memoLog->setLineWrapMode(QPlainTextEdit::NoWrap);
  memoLog->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  root->addWidget(memoLog);

  TDBMaintenance::TPorts ports;
  ports.Prompter = &Prompter;
  ports.Progress = FProgress.get();
  ports.Log = [this](const QString &Line) {
    memoLog->appendPlainText(Line);
    // repaint() draws each line immediately rather than waiting for the event loop's next pass.
    memoLog->repaint();
  };
  ports.OpenStore = std::move(OpenStore);
  ports.UserId = UserId;
  // An empty OpenStore function tests false, which hides the button.
  btnStoredFiles->setVisible(bool(ports.OpenStore));
  FLogic = std::make_unique<TDBMaintenance>(std::move(Open), IsMySQL, DBFile, ports);
  connect(btnCheck, &QPushButton::clicked, this, [this] { Operation(&TDBMaintenance::Check); });
  connect(btnCompact, &QPushButton::clicked, this, [this] { Operation(&TDBMaintenance::Compact); });
  connect(btnOrphans, &QPushButton::clicked, this, [this] { Operation(&TDBMaintenance::Orphans); });
  connect(btnStats, &QPushButton::clicked, this, [this] { Operation(&TDBMaintenance::Statistics); });
  connect(btnStoredFiles, &QPushButton::clicked, this, [this] { Operation(&TDBMaintenance::StoredFiles); });
  // Close rejects the dialog; Execute ignores the result of exec().
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

void TdlgDBMaintenance::Operation(void (TDBMaintenance::*Step)()) {
  QPushButton *actions[] = {btnCheck, btnCompact, btnOrphans, btnStats, btnStoredFiles};
  // Disabling every button, Close included, stops a second step or a close from starting while one
  // runs.
  for (QPushButton *b : actions) b->setEnabled(false);
  btnClose->setEnabled(false);
  QString failure;
  {
    // The wait cursor lives only in this block, so it is restored before any error message
    // appears.
    const TWaitCursor wait;
    try {
      (FLogic.get()->*Step)();
    } catch (const std::exception &e) {
      qor::log::Caught(lcDesktop, QStringLiteral("Database maintenance"));
      // The log keeps what was done; the statement's own error goes to the user.
      failure = QString::fromUtf8(e.what());
      memoLog->appendPlainText(QStringLiteral("ERROR: ") + failure);
    }
  }
  // The buttons come back after a step that succeeds and after a caught error alike.
  for (QPushButton *b : actions) b->setEnabled(true);
  btnClose->setEnabled(true);
  // The error is shown only after the buttons and cursor are restored.
  if (!failure.isNull()) FPrompter.Error(failure);
}

void TdlgDBMaintenance::Execute(TDBMaintenance::TConnectionFactory Open, bool IsMySQL, const QString &DBFile, IPrompter &Prompter,
                                QWidget *Parent, TStoreFactory OpenStore, qint32 UserId) {
  TdlgDBMaintenance d(std::move(Open), IsMySQL, DBFile, Prompter, Parent, std::move(OpenStore), UserId);
  d.exec();
}
