/*
 * Converts entity member values to and from db::Value, with one FieldTraits specialization per
 * member type: to() builds the bound value and from() reads one back. Integers, bools and enums
 * travel as qint64, and std::optional wraps another trait, mapping nullopt to the null value.
 * sameValue compares a member with a value without building a new one.
 */
#pragma once
// Conversions between entity member types and bound values.
#include <optional>
#include <type_traits>

#include "db/Connection.h"

namespace qor::orm {

template <class M, class = void>
struct FieldTraits;

template <>
struct FieldTraits<qint32> {
  static db::Value to(qint32 v) { return qint64(v); }
  static qint32 from(const db::Value &v) { return qint32(db::toInt(v)); }
};
template <>
struct FieldTraits<bool> {
  static db::Value to(bool v) { return qint64(v ? 1 : 0); }
  static bool from(const db::Value &v) { return db::toInt(v) != 0; }
};
template <>
struct FieldTraits<double> {
  static db::Value to(double v) { return v; }
  static double from(const db::Value &v) { return db::toReal(v); }
};
template <>
struct FieldTraits<QString> {
  // A null QString is bound as an empty text rather than NULL, so from() gives back "" and not a
  // null string.
  static db::Value to(const QString &v) { return v.isNull() ? QString(QLatin1String("")) : v; }
  static QString from(const db::Value &v) { return db::toText(v); }
};
// Whether to(m) == v, without building the value for texts.
template <class M>
bool sameValue(const M &m, const db::Value &v) {
  if constexpr (std::is_same_v<M, QString>) {
    // to() always yields a QString alternative for texts, so a value holding any other alternative
    // never matches.
    const QString *p = std::get_if<QString>(&v);
    return p && *p == m;
  } else {
    return FieldTraits<M>::to(m) == v;
  }
}

template <>
struct FieldTraits<QByteArray> {
  // Unlike texts, a null byte array binds as the null value.
  static db::Value to(const QByteArray &v) { return v.isNull() ? db::Value() : db::Value(v); }
  static QByteArray from(const db::Value &v) {
    if (auto p = std::get_if<QByteArray>(&v)) return *p;
    // A text read for a byte-array member converts as UTF-8; any other alternative gives an empty
    // array.
    if (auto p = std::get_if<QString>(&v)) return p->toUtf8();
    return {};
  }
};
template <>
struct FieldTraits<TDateTime> {
  static db::Value to(TDateTime v) { return v; }
  static TDateTime from(const db::Value &v) {
    if (auto p = std::get_if<TDateTime>(&v)) return *p;
    return TDateTime();
  }
};
template <class E>
struct FieldTraits<E, std::enable_if_t<std::is_enum_v<E>>> {
  static db::Value to(E v) { return qint64(static_cast<int>(v)); }
  // The stored integer is narrowed to int before the cast to the enum.
  static E from(const db::Value &v) { return static_cast<E>(int(db::toInt(v))); }
};
template <class T>
struct FieldTraits<std::optional<T>> {
  static db::Value to(const std::optional<T> &v) { return v ? FieldTraits<T>::to(*v) : db::Value(); }
  static std::optional<T> from(const db::Value &v) {
    // NULL is checked first, so the inner from() never sees a null value.
    if (db::isNull(v)) return std::nullopt;
    return FieldTraits<T>::from(v);
  }
};

}  // namespace qor::orm
