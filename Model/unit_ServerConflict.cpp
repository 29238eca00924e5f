#include "unit_ServerConflict.h"

#include <QRandomGenerator>

#include <chrono>
#include <thread>

#include "db/Connection.h"
#include "orm/ObjectManager.h"
#include "unit_DataLog.h"

bool IsServerConflict(const std::exception &E) {
  if (const auto *lock = dynamic_cast<const EOptimisticLock *>(&E)) return lock->ByServer();
  if (const auto *db = dynamic_cast<const qor::db::EDatabaseError *>(&E)) return db->isConflict();
  return false;
}

void SleepPause(int Milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds)); }

void RunStepAgainOnServerConflict(const std::function<void()> &Step, const TConflictPause &Pause, int Tries,
                                  const TReadyAgain &Again) {
  for (int attempt = 1;; ++attempt) {
    try {
      Step();
      return;
    } catch (const std::exception &e) {
      if (attempt >= Tries || !IsServerConflict(e)) throw;
      // Two writers that met would meet again at once: each waits a while of its own.
      const int wait = 10 * attempt + int(QRandomGenerator::global()->bounded(20 * attempt + 1));
      qCInfo(lcData, "The server gave this change up for another writer's (try %d); running it again in %d ms", attempt, wait);
      if (Pause) Pause(wait);
      if (Again && !Again()) throw;
    }
  }
}

void RunEditAgainOnServerConflict(TObjectManager &Manager, const std::shared_ptr<TEntity> &Row, const std::function<void()> &Unit,
                                  const TConflictPause &Pause) {
  // The edit as the caller made it on the row as read: a try the server gave
  // up puts the row back as read, the next carries the same edit and version.
  const TObjectManager::TKeptEdit edit = Manager.KeepEdit(Row);
  RunStepAgainOnServerConflict(Unit, Pause, edit.Empty() ? 1 : 5, [&] { return Manager.PutBack(edit); });
}
