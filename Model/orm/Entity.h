#pragma once
// Base of every mapped entity and the two association member kinds: TRef (a
// single-valued association, stored as the target's key) and TList (a
// one-to-many list whose join column lives in the child table). Both load
// lazily through the object manager that holds the owning entity.
#include <QString>
#include <memory>
#include <optional>
#include <typeindex>
#include <utility>
#include <vector>

#include "db/Connection.h"
#include "orm/Tracked.h"

class TObjectManager;

namespace qor::orm {
struct ClassDef;
struct FieldDef;
struct JoinColumns;
}  // namespace qor::orm

class TEntity {
 public:
  TEntity() = default;
  // A copy belongs to no manager's change list; its members are taken up
  // again when it is saved or updated.
  TEntity(const TEntity &o) : FManager(o.FManager), FEntry(o.FEntry), FJoinValues(o.FJoinValues), FCopied(true) {}
  TEntity &operator=(const TEntity &o) {
    FJoinValues = o.FJoinValues;
    if (FManager) qor::orm::NoteWrite(*this);
    return *this;
  }
  virtual ~TEntity() = default;
  // The object manager that holds this entity; nullptr while new or evicted.
  TObjectManager *Manager() const { return FManager; }

 private:
  // Mapping-layer internals: the join columns below are reference columns
  // too, written only where the manager sees it.
  friend class TObjectManager;
  friend struct qor::orm::JoinColumns;
  friend void qor::orm::NoteWrite(TEntity &e);
  friend bool qor::orm::MustNote(const TEntity &e);
  TObjectManager *FManager = nullptr;
  // That manager's record of this entity (its identity-map entry), so that
  // finding it needs no lookup.
  void *FEntry = nullptr;
  // Values of join columns that have no member in this class (the child side
  // of a parent's list, such as Folders.ProjectID), by column name.
  std::vector<std::pair<QString, qor::db::Value>> FJoinValues;
  // Its manager has it among the entities written since the last flush.
  bool FNoted = false;
  // Made by copying another entity (its members do not know it yet).
  bool FCopied = false;
};

inline bool qor::orm::MustNote(const TEntity &e) { return e.FManager && !e.FNoted; }

namespace qor::orm {
// The mapping layer's road to the join columns without a member.
struct JoinColumns {
  static std::vector<std::pair<QString, db::Value>> &of(TEntity &e) { return e.FJoinValues; }
  static const std::vector<std::pair<QString, db::Value>> &of(const TEntity &e) { return e.FJoinValues; }
};
}  // namespace qor::orm

using TEntityPtr = std::shared_ptr<TEntity>;

class TRefBase {
 public:
  // Key of the referenced entity; nullopt for no reference. While the target
  // is new (not yet saved) this is 0.
  std::optional<qint32> Id() const;
  bool IsNull() const { return !Target() && !FId; }
  // Sets the reference by key only; the target is looked up when read.
  void SetId(std::optional<qint32> id) {
    FId = id;
    FObj.reset();
    FBackObj.reset();
  }
  void Clear() { SetId(std::nullopt); }
  // True when the target is in memory (assigned or already looked up).
  bool IsLoaded() const { return Target() != nullptr; }

  // Mapping-layer internals.
  TEntityPtr resolve(std::type_index type) const;
  // The target in memory, nullptr when there is none (or a back reference's
  // target is gone).
  TEntityPtr Target() const { return FBack ? FBackObj.lock() : FObj; }
  // Points at p: held, or for a back reference watched, with its key kept.
  void Hold(TEntityPtr p);
  // Keeps the target's key only (the object is let go).
  void KeepKeyOnly();
  TEntityPtr FObj;                      // mutable cache of the target (not for back references)
  std::weak_ptr<TEntity> FBackObj;      // back references: the target, not kept alive
  mutable std::optional<qint32> FId;    // key when no target is in memory; back references: always
  TObjectManager *FManager = nullptr;
  // The reference from a list member to the list's owner: the owner keeps
  // its members alive, so the member must not keep the owner alive.
  bool FBack = false;

 protected:
  void assign(TEntityPtr p) { Hold(std::move(p)); }
};

template <class T>
class TRef : public TRefBase {
 public:
  using Target_t = T;
  TRef() = default;
  TRef(std::shared_ptr<T> p) { assign(std::move(p)); }  // NOLINT: implicit like a pointer
  TRef &operator=(std::shared_ptr<T> p) {
    assign(std::move(p));
    return *this;
  }
  TRef &operator=(std::nullptr_t) {
    Clear();
    return *this;
  }
  // The target, looked up through the owner's object manager on first read;
  // nullptr when there is none (or the key names no row).
  std::shared_ptr<T> Get() const { return std::static_pointer_cast<T>(resolve(std::type_index(typeid(T)))); }
  T *operator->() const { return Get().get(); }
  explicit operator bool() const { return !IsNull(); }
};

// A list member's reference to the list's owner (a file's item): the same as
// TRef, but it does not keep the owner alive, so owner and member never hold
// each other. The key stays known when the owner goes.
template <class T>
class TBackRef : public TRef<T> {
 public:
  TBackRef() { this->FBack = true; }
  TBackRef(std::shared_ptr<T> p) {  // NOLINT: implicit like a pointer
    this->FBack = true;
    this->assign(std::move(p));
  }
  TBackRef &operator=(std::shared_ptr<T> p) {
    this->assign(std::move(p));
    return *this;
  }
  TBackRef &operator=(std::nullptr_t) {
    this->Clear();
    return *this;
  }
};

// A list is changed only through Add, Remove and Clear, which tell the
// owner's manager: its members and its place in the manager are the
// manager's (a member pushed past Add would have its join column written by
// no flush).
class TListBase {
 public:
  size_t Count() const {
    ensureLoaded();
    return FItems.size();
  }
  bool IsEmpty() const { return Count() == 0; }
  // Whether the members are in memory (reading them needs no query).
  bool IsLoaded() const { return FLoaded; }

 protected:
  friend class TObjectManager;
  void ensureLoaded() const;
  // The owner's manager hears of a change of the list.
  void written() {
    if (FOwner && qor::orm::MustNote(*FOwner)) qor::orm::NoteWrite(*FOwner);
  }
  mutable std::vector<TEntityPtr> FItems;
  mutable bool FLoaded = true;  // a new entity's list is complete (empty)
  TEntity *FOwner = nullptr;
  const qor::orm::FieldDef *FField = nullptr;
  TObjectManager *FManager = nullptr;
};

template <class T>
class TList : public TListBase {
 public:
  std::shared_ptr<T> operator[](size_t i) const {
    ensureLoaded();
    return std::static_pointer_cast<T>(FItems.at(i));
  }
  // A copy of the members, in list order.
  std::vector<std::shared_ptr<T>> Items() const {
    ensureLoaded();
    std::vector<std::shared_ptr<T>> out;
    out.reserve(FItems.size());
    for (const auto &p : FItems) out.push_back(std::static_pointer_cast<T>(p));
    return out;
  }
  void Add(std::shared_ptr<T> p) {
    ensureLoaded();
    FItems.push_back(std::move(p));
    written();
  }
  // Takes the member out of the list; lists that delete with their parent
  // delete it at the next flush.
  bool Remove(const std::shared_ptr<T> &p) {
    ensureLoaded();
    for (auto it = FItems.begin(); it != FItems.end(); ++it)
      if (it->get() == p.get()) {
        FItems.erase(it);
        written();
        return true;
      }
    return false;
  }
  void Clear() {
    ensureLoaded();
    FItems.clear();
    written();
  }
};
