#pragma once
// Column members that tell their entity's object manager when they are
// written, so that a flush looks at the entities written since they were
// last read or written instead of comparing everything the manager holds.
// Reads are those of the plain type (a tracked QString is a QString); an
// assignment, a compound assignment or a changing call (append, clear,
// reset, ...) marks the entity, and what could write past the member
// (data(), begin(), operator[], an optional's * and ->) gives read-only access.
//
// A member knows its entity by its place in it (the tag of each member gives
// the distance). A copy of a member (auto t = item->Title) is a value of its
// own and tells nobody; the members of a copied entity are taken up again
// when the copy is saved or updated.
#include <type_traits>
#include <utility>

class TEntity;

namespace qor::orm {

// Tells the entity's manager (when it has one) that the entity was written.
void NoteWrite(TEntity &e);
// Whether the entity's manager still has to hear of a write (orm/Entity.h).
inline bool MustNote(const TEntity &e);

template <class Tag>
inline void noteMember(bool inEntity, void *member) {
  if (!inEntity) return;
  TEntity *owner = Tag::owner(member);
  if (MustNote(*owner)) NoteWrite(*owner);
}

// Laid out by hand: the formatter's version breaks requires-clauses apart.
// clang-format off
// A changing member function of the value: the entity is marked first (the
// flush compares values, so marking before the change is enough).
#define QOR_TRACKED_WRITER(name)                                      \
  template <class... A>                                               \
    requires requires(T &t, A &&...a) { t.name(std::forward<A>(a)...); } \
  decltype(auto) name(A &&...a) {                                     \
    written();                                                        \
    return static_cast<T &>(*this).name(std::forward<A>(a)...);       \
  }
// Access that could write through what it returns (data(), begin(), value(),
// ...) reads only: a member is changed by assignment or a changing call.
#define QOR_TRACKED_READER(name)                                                 \
  template <class... A>                                                          \
    requires requires(const T &t, A &&...a) { t.name(std::forward<A>(a)...); }   \
  decltype(auto) name(A &&...a) const {                                          \
    return static_cast<const T &>(*this).name(std::forward<A>(a)...);            \
  }

// Texts, byte arrays, date-times and optional values: the value's own class.
template <class T, class Tag>
class TTracked : public T {
 public:
  TTracked() = default;
  explicit TTracked(T v) : T(std::move(v)) {}  // an entity's own initial value
  TTracked(const TTracked &o) : T(static_cast<const T &>(o)), FInEntity(false) {}
  TTracked &operator=(const TTracked &o) {
    static_cast<T &>(*this) = static_cast<const T &>(o);
    written();
    return *this;
  }
  template <class U>
    requires(!std::is_same_v<std::remove_cvref_t<U>, TTracked> && std::is_assignable_v<T &, U &&>)
  TTracked &operator=(U &&v) {
    static_cast<T &>(*this) = std::forward<U>(v);
    written();
    return *this;
  }
  template <class U>
    requires requires(T &t, U &&u) { t += std::forward<U>(u); }
  TTracked &operator+=(U &&v) {
    written();
    static_cast<T &>(*this) += std::forward<U>(v);
    return *this;
  }
  template <class I>
    requires requires(const T &t, I &&i) { t[std::forward<I>(i)]; }
  decltype(auto) operator[](I &&i) const {
    return static_cast<const T &>(*this)[std::forward<I>(i)];
  }
  // Optional values.
  decltype(auto) operator*() const requires requires(const T &t) { *t; } { return *static_cast<const T &>(*this); }
  auto operator->() const requires requires(const T &t) { t.operator->(); } {
    return static_cast<const T &>(*this).operator->();
  }

  QOR_TRACKED_WRITER(append)
  QOR_TRACKED_WRITER(prepend)
  QOR_TRACKED_WRITER(insert)
  QOR_TRACKED_WRITER(remove)
  QOR_TRACKED_WRITER(removeAt)
  QOR_TRACKED_WRITER(removeFirst)
  QOR_TRACKED_WRITER(removeLast)
  QOR_TRACKED_WRITER(removeIf)
  QOR_TRACKED_WRITER(replace)
  QOR_TRACKED_WRITER(fill)
  QOR_TRACKED_WRITER(resize)
  QOR_TRACKED_WRITER(truncate)
  QOR_TRACKED_WRITER(chop)
  QOR_TRACKED_WRITER(clear)
  QOR_TRACKED_WRITER(squeeze)
  QOR_TRACKED_WRITER(setNum)
  QOR_TRACKED_WRITER(setRawData)
  QOR_TRACKED_WRITER(setUnicode)
  QOR_TRACKED_WRITER(swap)
  QOR_TRACKED_WRITER(push_back)
  QOR_TRACKED_WRITER(push_front)
  QOR_TRACKED_WRITER(erase)
  QOR_TRACKED_WRITER(reset)
  QOR_TRACKED_WRITER(emplace)
  QOR_TRACKED_READER(data)
  QOR_TRACKED_READER(begin)
  QOR_TRACKED_READER(end)
  QOR_TRACKED_READER(rbegin)
  QOR_TRACKED_READER(rend)
  QOR_TRACKED_READER(front)
  QOR_TRACKED_READER(back)
  QOR_TRACKED_READER(value)

  // Mapping layer: the value without marking, and taking the member up
  // again in an entity made by copying.
  T &raw() { return *this; }
  const T &raw() const { return *this; }
  void adopt() { FInEntity = true; }

 private:
  void written() { noteMember<Tag>(FInEntity, this); }
  bool FInEntity = true;
};

#undef QOR_TRACKED_READER
#undef QOR_TRACKED_WRITER

// An enumeration's underlying type (int(item->Level)); nothing for other types.
struct TNoUnderlying {};
template <class T, bool = std::is_enum_v<T>>
struct UnderlyingOf {
  using type = TNoUnderlying;
};
template <class T>
struct UnderlyingOf<T, true> {
  using type = std::underlying_type_t<T>;
};

// Numbers, flags and enumerations.
template <class T, class Tag>
class TTrackedValue {
 public:
  TTrackedValue() = default;
  explicit TTrackedValue(T v) : FValue(v) {}  // an entity's own initial value
  TTrackedValue(const TTrackedValue &o) : FValue(o.FValue), FInEntity(false) {}
  TTrackedValue &operator=(const TTrackedValue &o) { return set(o.FValue); }
  template <class U>
    requires(!std::is_same_v<std::remove_cvref_t<U>, TTrackedValue> && std::is_convertible_v<U &&, T>)
  TTrackedValue &operator=(U &&v) {
    return set(std::forward<U>(v));
  }
  operator T() const { return FValue; }  // NOLINT: reads as the value
  explicit operator typename UnderlyingOf<T>::type() const
    requires std::is_enum_v<T>
  {
    return static_cast<typename UnderlyingOf<T>::type>(FValue);
  }

  TTrackedValue &operator++() requires std::is_arithmetic_v<T> { return set(T(FValue + 1)); }
  TTrackedValue &operator--() requires std::is_arithmetic_v<T> { return set(T(FValue - 1)); }
  T operator++(int) requires std::is_arithmetic_v<T> {
    const T was = FValue;
    set(T(FValue + 1));
    return was;
  }
  T operator--(int) requires std::is_arithmetic_v<T> {
    const T was = FValue;
    set(T(FValue - 1));
    return was;
  }
  template <class U>
  TTrackedValue &operator+=(const U &v) requires std::is_arithmetic_v<T> { return set(T(FValue + v)); }
  template <class U>
  TTrackedValue &operator-=(const U &v) requires std::is_arithmetic_v<T> { return set(T(FValue - v)); }
  template <class U>
  TTrackedValue &operator*=(const U &v) requires std::is_arithmetic_v<T> { return set(T(FValue * v)); }
  template <class U>
  TTrackedValue &operator/=(const U &v) requires std::is_arithmetic_v<T> { return set(T(FValue / v)); }

  T &raw() { return FValue; }
  const T &raw() const { return FValue; }
  void adopt() { FInEntity = true; }

 private:
  template <class U>
  TTrackedValue &set(U &&v) {
    FValue = std::forward<U>(v);
    noteMember<Tag>(FInEntity, this);
    return *this;
  }
  T FValue{};
  bool FInEntity = true;
};

// A single-valued association (TRef, TBackRef): setting it marks the entity.
template <class R, class Tag>
class TTrackedRef : public R {
 public:
  using Target_t = typename R::Target_t;
  TTrackedRef() = default;
  TTrackedRef(const TTrackedRef &o) : R(static_cast<const R &>(o)), FInEntity(false) {}
  TTrackedRef &operator=(const TTrackedRef &o) {
    static_cast<R &>(*this) = static_cast<const R &>(o);
    written();
    return *this;
  }
  TTrackedRef &operator=(const R &o) {
    static_cast<R &>(*this) = o;
    written();
    return *this;
  }
  template <class P>
    requires std::is_assignable_v<R &, P &&>
  TTrackedRef &operator=(P &&p) {
    static_cast<R &>(*this) = std::forward<P>(p);
    written();
    return *this;
  }
  template <class K>
  void SetId(K &&id) {
    R::SetId(std::forward<K>(id));
    written();
  }
  void Clear() {
    R::Clear();
    written();
  }
  void adopt() { FInEntity = true; }

 private:
  void written() { noteMember<Tag>(FInEntity, this); }
  bool FInEntity = true;
};

// clang-format on

// JSON (nlohmann, found by argument-dependent lookup) writes and reads the value.
template <class J, class T, class Tag>
void to_json(J &j, const TTrackedValue<T, Tag> &v) {
  j = T(v);
}
template <class J, class T, class Tag>
void from_json(const J &j, TTrackedValue<T, Tag> &v) {
  v = j.template get<T>();
}

// The plain value of a member, tracked or not (the mapping layer reads and
// sets values without marking).
template <class M>
struct Untracked {
  using type = M;
  static M &raw(M &m) { return m; }
  static const M &raw(const M &m) { return m; }
  static void adopt(M &) {}
};
template <class T, class Tag>
struct Untracked<TTracked<T, Tag>> {
  using type = T;
  static T &raw(TTracked<T, Tag> &m) { return m.raw(); }
  static const T &raw(const TTracked<T, Tag> &m) { return m.raw(); }
  static void adopt(TTracked<T, Tag> &m) { m.adopt(); }
};
template <class T, class Tag>
struct Untracked<TTrackedValue<T, Tag>> {
  using type = T;
  static T &raw(TTrackedValue<T, Tag> &m) { return m.raw(); }
  static const T &raw(const TTrackedValue<T, Tag> &m) { return m.raw(); }
  static void adopt(TTrackedValue<T, Tag> &m) { m.adopt(); }
};

}  // namespace qor::orm
