/*
 * Runs file-store operations through RunWithProgress and records moves so they can be reversed.
 * Run and tidy give the store a stop check for the step's duration and then restore the plain
 * WorkersStopping check. Run ties that check to the user's cancel, tidy to a deadline. Move
 * records each completed move in FMoved, and Commit, Undo or a failed Move reverse them newest
 * first. A caller moves first, then commits its database step.
 */
#include "shared/unit_StoreWork.h"

#include <QDeadlineTimer>
#include <QScopeGuard>

#include <optional>

#include "unit_FileRelocation.h"
#include "unit_FileStore.h"

namespace {
// Moving back is not stopped by the user; a server that stalls is given up
// after a while all the same.
constexpr qint64 kUndoMs = 10000, kUndoPerMoveMs = 1000;
}  // namespace

TStoreWork::TStoreWork(std::unique_ptr<IFileStore> Store, IProgress *Progress) : FStore(std::move(Store)), FProgress(Progress) {}

TStoreWork::~TStoreWork() = default;

bool TStoreWork::Run(const QString &Text, bool Cancellable, const std::function<void(IFileStore &, TWork &)> &Step) {
  if (!FStore) return true;
  return RunWithProgress(FProgress, Text, Cancellable, [&](TWork &Work) {
    // Store requests made during the step poll this check, so Cancel can stop a request in flight.
    FStore->SetStopCheck(Work.StopCheck());
    // The check refers to this step's work, which ends here.
    const auto reset = qScopeGuard([&] { FStore->SetStopCheck([] { return WorkersStopping(); }); });
    Step(*FStore, Work);
  });
}

bool TStoreWork::Move(const std::vector<TMove> &Moves, const QString &Text) {
  if (Moves.empty()) return true;
  if (!FStore) throw EFileMoveFailed(Moves.front().From, Moves.front().To);
  std::optional<std::pair<QString, QString>> failed;
  bool stopped = false;
  const bool ran = Run(Text, true, [&](IFileStore &Store, TWork &Work) {
    for (const TMove &m : Moves) {
      // A move onto itself is neither made nor recorded.
      if (m.From == m.To) continue;
      // Skipped only where the store says nothing is there; one it cannot reach fails the move.
      if (!Work.Stopped() && m.IfStored && Store.Absent(m.From)) continue;
      if (Work.Stopped()) {
        stopped = true;
        return;
      }
      if (Store.MoveFile(m.From, m.To)) {
        FMoved.emplace_back(m.From, m.To);
        continue;
      }
      // Given up half-way, a move may still have been made: it goes back too.
      if (Work.Stopped()) {
        FMoved.emplace_back(m.From, m.To);
        stopped = true;
      } else {
        failed.emplace(m.From, m.To);
      }
      return;
    }
  });
  // Anything short of all moves done (cancel, stop or failure) reverses what was moved before
  // returning or throwing.
  if (ran && !stopped && !failed) return true;
  Undo();
  if (failed) throw EFileMoveFailed(failed->first, failed->second);
  return false;
}

std::size_t TStoreWork::Moved() const { return FMoved.size(); }

void TStoreWork::Undo() {
  if (FMoved.empty() || !FStore) return;
  // Taken out and cleared first, so a second Undo finds nothing to reverse.
  const auto moved = std::move(FMoved);
  FMoved.clear();
  // Patience grows with the number of moves: 5 moves get 10 s + 5 x 1 s = 15 s.
  tidy(QStringLiteral("Moving the stored files back..."), kUndoMs + kUndoPerMoveMs * qint64(moved.size()),
       [&](IFileStore &Store, TWork &) {
         // Newest first, so the moves a->b then b->c go back as c->b, then b->a; failures are
         // ignored.
         for (auto it = moved.rbegin(); it != moved.rend(); ++it) Store.MoveFile(it->second, it->first);
       });
}

bool TStoreWork::Tidy(const QString &Text, const std::function<void(IFileStore &, TWork &)> &Step) {
  return FStore && tidy(Text, kUndoMs, Step);
}

bool TStoreWork::tidy(const QString &Text, qint64 PatienceMs, const std::function<void(IFileStore &, TWork &)> &Step) {
  return RunWithProgress(FProgress, Text, false, [&](TWork &Work) {
    // The deadline starts when the step starts on the worker, not when tidy is called.
    const QDeadlineTimer patience(PatienceMs);
    FStore->SetStopCheck([patience] { return WorkersStopping() || patience.hasExpired(); });
    const auto reset = qScopeGuard([&] { FStore->SetStopCheck([] { return WorkersStopping(); }); });
    Step(*FStore, Work);
  });
}

QStringList TStoreWork::Remove(const QStringList &Paths, const QString &Text) {
  if (Paths.isEmpty() || !FStore) return {};
  // Starts as all paths, so if the step never runs, every path is reported as still there.
  QStringList left = Paths;
  Run(Text, true, [&](IFileStore &Store, TWork &Work) {
    QStringList still;
    // Once stopped, the remaining paths are not tried and are all kept.
    for (const QString &p : Paths)
      if (Work.Stopped() || !Store.RemoveFile(p)) still << p;
    left = still;
  });
  return left;
}
