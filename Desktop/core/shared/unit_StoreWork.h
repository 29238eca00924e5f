#pragma once
// Work on the store of attached files off the GUI thread: each step runs on
// a worker while a progress window waits (its own loop turns), with one
// store of its own (a client of the store open when the work began) used by
// one step at a time. Files moved before a database step go back, also on a
// worker, when the step does not succeed or the user cancels, so that rows
// and store keep agreeing. A move that fails throws EFileMoveFailed.
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "shared/unit_Background.h"

class IFileStore;

class TStoreWork {
 public:
  // Without a store every step fails as a step on a missing store does;
  // without a progress window steps run in place.
  TStoreWork(std::unique_ptr<IFileStore> Store, IProgress *Progress);
  ~TStoreWork();
  TStoreWork(const TStoreWork &) = delete;
  TStoreWork &operator=(const TStoreWork &) = delete;

  IFileStore *Store() const { return FStore.get(); }

  // Step with the store on a worker while the window shows Text; what it
  // throws is thrown here. Cancellable: Cancel gives up a request in flight
  // and Step sees Work.Stopped(); False then.
  bool Run(const QString &Text, bool Cancellable, const std::function<void(IFileStore &Store, TWork &Work)> &Step);

  struct TMove {
    QString From, To;
    bool IfStored = true;  // skipped when the store says nothing is stored at From
  };
  // The moves in order (Cancel stops them). False when cancelled;
  // EFileMoveFailed when one failed. Then what was moved has gone back.
  bool Move(const std::vector<TMove> &Moves, const QString &Text);
  // How many moves stand.
  std::size_t Moved() const;
  // Runs the database step here; when it gives false or throws, the moves go back.
  template <class F>
  bool Commit(F &&Step) {
    bool done = false;
    try {
      done = Step();
    } catch (...) {
      Undo();
      throw;
    }
    if (!done) Undo();
    return done;
  }
  // The moves go back, newest first (best effort; a server that stalls is
  // given up after a while, the user cannot stop it half-way).
  void Undo();
  // A step that tidies up after a failure, as Undo does: not stopped by the
  // user, given up when the server stalls for a while. False when not run.
  bool Tidy(const QString &Text, const std::function<void(IFileStore &Store, TWork &Work)> &Step);
  // Removes each path (a missing one counts as removed); Cancel leaves the
  // rest. The paths still there.
  QStringList Remove(const QStringList &Paths, const QString &Text);

 private:
  bool tidy(const QString &Text, qint64 PatienceMs, const std::function<void(IFileStore &Store, TWork &Work)> &Step);
  std::unique_ptr<IFileStore> FStore;
  IProgress *FProgress;
  std::vector<std::pair<QString, QString>> FMoved;  // from, to
};
