#pragma once
// Column members that tell their entity's object manager when they are
// written, so that a flush looks at the entities written since they were
// last read or written instead of comparing everything the manager holds.
// A member holds its value and hands out only read access to it (a const
// reference, the value's const functions), so nothing can bind a writable
// reference to it and change it behind the manager's back (a function taking
// QString &, a stream on its address, std::swap with a plain value). It is
// written by assignment, by set(), by a compound assignment or by a changing
// call (append, clear, reset, ...), each of which marks the entity.
//
// A member knows its entity by its place in it (the tag of each member gives
// the distance). A copy of a member (auto t = item->Title) is a value of its
// own and tells nobody; the members of a copied entity are taken up again
// when the copy is saved or updated.
#include <QtGlobal>
#include <cstddef>
#include <memory>
#include <optional>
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
// flush compares values, so marking before the change is enough). It gives
// back the member, never the value's own reference or iterator, so nothing
// outlives the call that could write past the member later.
#define QOR_TRACKED_WRITER(name)                                      \
  template <class... A>                                               \
    requires requires(T &t, A &&...a) { t.name(std::forward<A>(a)...); } \
  TTracked &name(A &&...a) {                                          \
    written();                                                        \
    FValue.name(std::forward<A>(a)...);                               \
    return *this;                                                     \
  }
// A reading member function of the value, on the const value: what it
// returns (data(), begin(), value(), ...) cannot write through.
#define QOR_TRACKED_READER(name)                                                 \
  template <class... A>                                                          \
    requires requires(const T &t, A &&...a) { t.name(std::forward<A>(a)...); }   \
  decltype(auto) name(A &&...a) const {                                          \
    return FValue.name(std::forward<A>(a)...);                                   \
  }
// Comparisons read the value; a plain value or another member on either side.
#define QOR_TRACKED_COMPARE(op)                                                        \
  template <class U>                                                                   \
    requires requires(const T &t, const U &u) { t op u; }                              \
  friend bool operator op(const TTracked &a, const U &b) { return a.FValue op b; }     \
  template <class U>                                                                   \
    requires(!IsTracked<U>::value && requires(const U &u, const T &t) { u op t; })     \
  friend bool operator op(const U &a, const TTracked &b) { return a op b.FValue; }

template <class T, class Tag>
class TTracked;
template <class U>
struct IsTracked : std::false_type {};
template <class T, class Tag>
struct IsTracked<TTracked<T, Tag>> : std::true_type {};
template <class M>
struct Untracked;

// Texts, byte arrays, date-times and optional values.
template <class T, class Tag>
class TTracked {
 public:
  using value_type_t = T;
  TTracked() = default;
  explicit TTracked(T v) : FValue(std::move(v)) {}  // an entity's own initial value
  TTracked(const TTracked &o) : FValue(o.FValue), FInEntity(false) {}
  TTracked &operator=(const TTracked &o) { return set(o.FValue); }
  template <class U>
    requires(!std::is_same_v<std::remove_cvref_t<U>, TTracked> && std::is_assignable_v<T &, U &&>)
  TTracked &operator=(U &&v) {
    return set(std::forward<U>(v));
  }
  // Writes the value (the same as an assignment).
  template <class U>
    requires std::is_assignable_v<T &, U &&>
  TTracked &set(U &&v) {
    FValue = std::forward<U>(v);
    written();
    return *this;
  }
  template <class U>
    requires requires(T &t, U &&u) { t += std::forward<U>(u); }
  TTracked &operator+=(U &&v) {
    written();
    FValue += std::forward<U>(v);
    return *this;
  }

  // Reads: the value itself, read-only.
  operator const T &() const { return FValue; }  // NOLINT: reads as the value
  const T &get() const { return FValue; }
  explicit operator bool() const requires requires(const T &t) { bool(t); } { return bool(FValue); }
  template <class I>
    requires requires(const T &t, I &&i) { t[std::forward<I>(i)]; }
  decltype(auto) operator[](I &&i) const {
    return FValue[std::forward<I>(i)];
  }
  // Optional values: the value inside; others: the value's own fields.
  decltype(auto) operator*() const requires requires(const T &t) { *t; } { return *FValue; }
  auto operator->() const {
    if constexpr (requires(const T &t) { t.operator->(); }) return FValue.operator->();
    else return &FValue;
  }
  QOR_TRACKED_COMPARE(==)
  QOR_TRACKED_COMPARE(<)
  QOR_TRACKED_COMPARE(>)
  QOR_TRACKED_COMPARE(<=)
  QOR_TRACKED_COMPARE(>=)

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
  QOR_TRACKED_WRITER(push_back)
  QOR_TRACKED_WRITER(push_front)
  QOR_TRACKED_WRITER(reset)
  QOR_TRACKED_WRITER(emplace)
  // Swapping two members marks both; there is no swap with a plain value,
  // which would take the value out past the manager.
  void swap(TTracked &other) {
    written();
    other.written();
    using std::swap;
    swap(FValue, other.FValue);
  }
  friend void swap(TTracked &a, TTracked &b) { a.swap(b); }

  QOR_TRACKED_READER(isEmpty)
  QOR_TRACKED_READER(isNull)
  QOR_TRACKED_READER(size)
  QOR_TRACKED_READER(length)
  QOR_TRACKED_READER(count)
  QOR_TRACKED_READER(left)
  QOR_TRACKED_READER(right)
  QOR_TRACKED_READER(mid)
  QOR_TRACKED_READER(sliced)
  QOR_TRACKED_READER(first)
  QOR_TRACKED_READER(last)
  QOR_TRACKED_READER(chopped)
  QOR_TRACKED_READER(at)
  QOR_TRACKED_READER(trimmed)
  QOR_TRACKED_READER(simplified)
  QOR_TRACKED_READER(toUpper)
  QOR_TRACKED_READER(toLower)
  QOR_TRACKED_READER(toCaseFolded)
  QOR_TRACKED_READER(toInt)
  QOR_TRACKED_READER(toLongLong)
  QOR_TRACKED_READER(toDouble)
  QOR_TRACKED_READER(toUtf8)
  QOR_TRACKED_READER(toLatin1)
  QOR_TRACKED_READER(toLocal8Bit)
  QOR_TRACKED_READER(toStdString)
  QOR_TRACKED_READER(toHtmlEscaped)
  QOR_TRACKED_READER(toHex)
  QOR_TRACKED_READER(toBase64)
  QOR_TRACKED_READER(startsWith)
  QOR_TRACKED_READER(endsWith)
  QOR_TRACKED_READER(contains)
  QOR_TRACKED_READER(indexOf)
  QOR_TRACKED_READER(lastIndexOf)
  QOR_TRACKED_READER(compare)
  QOR_TRACKED_READER(localeAwareCompare)
  QOR_TRACKED_READER(split)
  QOR_TRACKED_READER(section)
  QOR_TRACKED_READER(arg)
  QOR_TRACKED_READER(repeated)
  // Not data(), begin() or end(): a member is no container, so Qt's
  // string-view constructors do not compete with its reading as the value
  // (get().begin() walks it).
  QOR_TRACKED_READER(constData)
  QOR_TRACKED_READER(unicode)
  QOR_TRACKED_READER(utf16)
  QOR_TRACKED_READER(front)
  QOR_TRACKED_READER(back)
  QOR_TRACKED_READER(has_value)
  QOR_TRACKED_READER(value)
  QOR_TRACKED_READER(value_or)
  // Date-times.
  QOR_TRACKED_READER(IsEmpty)
  QOR_TRACKED_READER(ToDays)
  QOR_TRACKED_READER(DayPart)
  QOR_TRACKED_READER(TimeOfDayMs)
  QOR_TRACKED_READER(Date)
  QOR_TRACKED_READER(Time)
  QOR_TRACKED_READER(ToQDateTime)

 private:
  friend struct Untracked<TTracked>;
  void adopt() { FInEntity = true; }
  // Mapping layer: the value without marking.
  T &raw() { return FValue; }
  void written() { noteMember<Tag>(FInEntity, this); }
  T FValue{};
  bool FInEntity = true;
};

#undef QOR_TRACKED_READER
#undef QOR_TRACKED_WRITER
#undef QOR_TRACKED_COMPARE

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

 private:
  friend struct Untracked<TTrackedValue>;
  void adopt() { FInEntity = true; }
  // Mapping layer: the value without marking.
  T &raw() { return FValue; }
  template <class U>
  TTrackedValue &set(U &&v) {
    FValue = std::forward<U>(v);
    noteMember<Tag>(FInEntity, this);
    return *this;
  }
  T FValue{};
  bool FInEntity = true;
};

// A single-valued association (TRef, TBackRef). It holds its reference
// privately: it reads as the key, the target and null checks, and is written
// only by assignment (a target, nullptr or another member), SetId or Clear,
// each of which marks the entity. Hold and the reference's other internals
// are the mapping layer's, reached through Untracked.
template <class R, class Tag>
class TTrackedRef {
 public:
  using Target_t = typename R::Target_t;
  TTrackedRef() = default;
  TTrackedRef(const TTrackedRef &o) : FRef(o.FRef), FInEntity(false) {}
  // Points at what the other member points at (its target when in memory,
  // else its key); this member keeps its own manager.
  TTrackedRef &operator=(const TTrackedRef &o) {
    if (this != &o) take(o);
    return *this;
  }
  template <class R2, class Tag2>
    requires std::is_same_v<typename R2::Target_t, Target_t>
  TTrackedRef &operator=(const TTrackedRef<R2, Tag2> &o) {
    take(o);
    return *this;
  }
  template <class U>
    requires std::is_convertible_v<std::shared_ptr<U>, std::shared_ptr<Target_t>>
  TTrackedRef &operator=(std::shared_ptr<U> p) {
    FRef = std::shared_ptr<Target_t>(std::move(p));
    written();
    return *this;
  }
  TTrackedRef &operator=(std::nullptr_t) {
    Clear();
    return *this;
  }
  // Sets the reference by key only; the target is looked up when read.
  void SetId(std::optional<qint32> id) {
    FRef.SetId(id);
    written();
  }
  void Clear() {
    FRef.Clear();
    written();
  }

  // Reads.
  std::optional<qint32> Id() const { return FRef.Id(); }
  bool IsNull() const { return FRef.IsNull(); }
  bool IsLoaded() const { return FRef.IsLoaded(); }
  std::shared_ptr<Target_t> Get() const { return FRef.Get(); }
  Target_t *operator->() const { return FRef.operator->(); }
  explicit operator bool() const { return !FRef.IsNull(); }

 private:
  friend struct Untracked<TTrackedRef>;
  void adopt() { FInEntity = true; }
  void written() { noteMember<Tag>(FInEntity, this); }
  template <class M>
  void take(const M &o) {
    if (o.IsLoaded()) FRef.Hold(o.Get());
    else FRef.SetId(o.Id());
    written();
  }
  R FRef;
  bool FInEntity = true;
};

// clang-format on

// JSON (nlohmann, found by argument-dependent lookup) writes and reads the value.
template <class J, class T, class Tag>
void to_json(J &j, const TTracked<T, Tag> &v) {
  j = v.get();
}
template <class J, class T, class Tag>
void from_json(const J &j, TTracked<T, Tag> &v) {
  v = j.template get<T>();
}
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
  static const T &raw(const TTracked<T, Tag> &m) { return m.get(); }
  static void adopt(TTracked<T, Tag> &m) { m.adopt(); }
};
template <class T, class Tag>
struct Untracked<TTrackedValue<T, Tag>> {
  using type = T;
  static T &raw(TTrackedValue<T, Tag> &m) { return m.raw(); }
  static const T &raw(const TTrackedValue<T, Tag> &m) { return m.FValue; }
  static void adopt(TTrackedValue<T, Tag> &m) { m.adopt(); }
};
template <class R, class Tag>
struct Untracked<TTrackedRef<R, Tag>> {
  using type = R;
  static R &raw(TTrackedRef<R, Tag> &m) { return m.FRef; }
  static const R &raw(const TTrackedRef<R, Tag> &m) { return m.FRef; }
  static void adopt(TTrackedRef<R, Tag> &m) { m.adopt(); }
};

}  // namespace qor::orm
