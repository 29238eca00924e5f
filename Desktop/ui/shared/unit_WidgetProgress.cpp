#include "shared/unit_WidgetProgress.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

namespace {

// Closes only when the work has ended: Cancel, Escape and the close box ask
// the work to stop, and the window stays until it has.
class TWaitDialog : public QProgressDialog {
 public:
  TWaitDialog(const QString &Text, bool Cancellable, QWidget *Parent)
      : QProgressDialog(Text, QStringLiteral("Cancel"), 0, 0, Parent), FCancellable(Cancellable) {
    setObjectName(QStringLiteral("dlgProgress"));
    setWindowTitle(Text);
    setWindowModality(Qt::ApplicationModal);
    setMinimumDuration(0);
    setAutoClose(false);
    setAutoReset(false);
    // Cancelling hides the window at once by default, which would end its
    // loop early and leave the program waiting on the work with no window
    // turning. The base class connects them by name: only a disconnect by
    // name undoes it.
    disconnect(this, SIGNAL(canceled()), this, SLOT(cancel()));
    if (!Cancellable) setCancelButton(nullptr);
  }
  void reject() override { askToStop(); }

 protected:
  void closeEvent(QCloseEvent *Event) override {
    Event->ignore();
    askToStop();
  }

 private:
  void askToStop() {
    if (FCancellable) emit canceled();
  }
  bool FCancellable;
};

}  // namespace

void TWidgetProgress::Wait(QFuture<void> Work, const QString &Text, bool Cancellable) {
  if (Work.isFinished()) return;
  {
    // Most work ends at once: the window comes only for work that takes
    // longer. Meanwhile the loop turns (timers, painting) and the user's
    // input waits, as it would behind the window.
    QEventLoop loop;
    QFutureWatcher<void> early;
    QObject::connect(&early, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(kShowAfterMs, &loop, &QEventLoop::quit);
    early.setFuture(Work);
    if (!Work.isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
  if (Work.isFinished()) return;
  TWaitDialog dialog(Text, Cancellable, FParent);
  QFutureWatcher<void> watcher;
  QObject::connect(&watcher, &QFutureWatcherBase::progressRangeChanged, &dialog, &QProgressDialog::setRange);
  QObject::connect(&watcher, &QFutureWatcherBase::progressValueChanged, &dialog, &QProgressDialog::setValue);
  QObject::connect(&watcher, &QFutureWatcherBase::progressTextChanged, &dialog,
                   [&dialog, Text](const QString &Now) { dialog.setLabelText(Now.isEmpty() ? Text : Now); });
  QObject::connect(&watcher, &QFutureWatcherBase::finished, &dialog, &QDialog::accept);
  QObject::connect(&dialog, &QProgressDialog::canceled, &dialog, [&dialog, &watcher] {
    watcher.cancel();
    dialog.setLabelText(QStringLiteral("Cancelling..."));
    if (auto *button = dialog.findChild<QPushButton *>()) button->setEnabled(false);
  });
  watcher.setFuture(Work);
  if (!Work.isFinished()) dialog.exec();
}
