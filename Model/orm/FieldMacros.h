#pragma once
// Expansions of the entity field lists (entities/EntityFields.h). Each list
// line is F(KIND, TYPE, Member, "Column", Length, Flags, DictionaryName):
//   KIND    KEY TKEY INT NINT TEXT LTEXT DT NDT BOOL REAL BLOB ENUM NENUM VER REF BREF LIST JOIN
//           (BREF: a REF that is a list member's reference to the list's owner; it does not keep the owner alive)
//   TYPE    the enumeration (ENUM, NENUM) or the class at the other end (REF, BREF, LIST, JOIN); _ otherwise
//   Length  maximum characters of a text column (0: the default 255)
//   Flags   qor::orm::flags (NotNull, Lazy, NoCascade, Orphans, MappedBy)
//   DictionaryName  the member's name in the query dictionary
#include <QByteArray>
#include <cstddef>
#include <QString>
#include <optional>

#include "db/TDateTime.h"
#include "orm/Entity.h"

// Member declarations inside an entity class. Column members and
// associations are tracked (orm/Tracked.h): each has a tag that finds its
// entity from the member's address.
// clang-format off
#define QOR_MEMBER_TAG(M)                                                                  \
  struct QorTag_##M {                                                                      \
    static TEntity *owner(void *m) noexcept {                                              \
      _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"") \
      return reinterpret_cast<QorSelf *>(static_cast<char *>(m) - offsetof(QorSelf, M));  \
      _Pragma("GCC diagnostic pop")                                                        \
    }                                                                                      \
  };
// clang-format on
#define QOR_DECL_TRACKED(M, TYPE) \
  QOR_MEMBER_TAG(M)               \
  qor::orm::TTracked<TYPE, QorTag_##M> M;
#define QOR_DECL_VALUE(M, TYPE) \
  QOR_MEMBER_TAG(M)             \
  qor::orm::TTrackedValue<TYPE, QorTag_##M> M;
#define QOR_DECL_KEY(T, M) QOR_DECL_VALUE(M, qint32)
#define QOR_DECL_TKEY(T, M) QOR_DECL_TRACKED(M, QString)
#define QOR_DECL_INT(T, M) QOR_DECL_VALUE(M, qint32)
#define QOR_DECL_NINT(T, M) QOR_DECL_TRACKED(M, std::optional<qint32>)
#define QOR_DECL_TEXT(T, M) QOR_DECL_TRACKED(M, QString)
#define QOR_DECL_LTEXT(T, M) QOR_DECL_TRACKED(M, QString)
#define QOR_DECL_DT(T, M) QOR_DECL_TRACKED(M, TDateTime)
#define QOR_DECL_NDT(T, M) QOR_DECL_TRACKED(M, std::optional<TDateTime>)
#define QOR_DECL_BOOL(T, M) QOR_DECL_VALUE(M, bool)
#define QOR_DECL_REAL(T, M) QOR_DECL_VALUE(M, double)
#define QOR_DECL_BLOB(T, M) QOR_DECL_TRACKED(M, QByteArray)
#define QOR_DECL_ENUM(T, M) QOR_DECL_VALUE(M, T)
#define QOR_DECL_NENUM(T, M) QOR_DECL_TRACKED(M, std::optional<T>)
#define QOR_DECL_VER(T, M) QOR_DECL_VALUE(M, qint32)
#define QOR_DECL_REF(T, M) \
  QOR_MEMBER_TAG(M)        \
  qor::orm::TTrackedRef<TRef<T>, QorTag_##M> M;
#define QOR_DECL_BREF(T, M) \
  QOR_MEMBER_TAG(M)         \
  qor::orm::TTrackedRef<TBackRef<T>, QorTag_##M> M;
#define QOR_DECL_LIST(T, M) TList<T> M;
#define QOR_DECL_JOIN(T, M)
#define QOR_DECLARE_FIELD(K, T, M, C, L, FL, D) QOR_DECL_##K(T, M)
#define QOR_ENTITY_FIELDS(Cls) \
  using QorSelf = Cls;         \
  QOR_FIELDS_##Cls(QOR_DECLARE_FIELD)

// Registration into a qor::orm::ClassBuilder named b, for the class Cls.
#define QOR_REG_S(KIND, M, C, L, FL) b.field(qor::orm::FieldKind::KIND, #M, C, L, FL, &Cls::M);
#define QOR_REG_KEY(T, M, C, L, FL) QOR_REG_S(Key, M, C, L, FL)
#define QOR_REG_TKEY(T, M, C, L, FL) QOR_REG_S(TextKey, M, C, L, FL)
#define QOR_REG_INT(T, M, C, L, FL) QOR_REG_S(Int, M, C, L, FL)
#define QOR_REG_NINT(T, M, C, L, FL) QOR_REG_S(NullableInt, M, C, L, FL)
#define QOR_REG_TEXT(T, M, C, L, FL) QOR_REG_S(Text, M, C, L, FL)
#define QOR_REG_LTEXT(T, M, C, L, FL) QOR_REG_S(LargeText, M, C, L, FL)
#define QOR_REG_DT(T, M, C, L, FL) QOR_REG_S(DateTime, M, C, L, FL)
#define QOR_REG_NDT(T, M, C, L, FL) QOR_REG_S(NullableDateTime, M, C, L, FL)
#define QOR_REG_BOOL(T, M, C, L, FL) QOR_REG_S(Bool, M, C, L, FL)
#define QOR_REG_REAL(T, M, C, L, FL) QOR_REG_S(Real, M, C, L, FL)
#define QOR_REG_BLOB(T, M, C, L, FL) QOR_REG_S(Blob, M, C, L, FL)
#define QOR_REG_ENUM(T, M, C, L, FL) QOR_REG_S(Enum, M, C, L, FL)
#define QOR_REG_NENUM(T, M, C, L, FL) QOR_REG_S(NullableEnum, M, C, L, FL)
#define QOR_REG_VER(T, M, C, L, FL) QOR_REG_S(Version, M, C, L, FL)
#define QOR_REG_REF(T, M, C, L, FL) b.ref(#M, C, FL, &Cls::M);
#define QOR_REG_BREF(T, M, C, L, FL) b.ref(#M, C, FL, &Cls::M);
#define QOR_REG_LIST(T, M, C, L, FL) b.list(#M, C, FL, &Cls::M);
#define QOR_REG_JOIN(T, M, C, L, FL) b.join<T>(C, FL);
#define QOR_REGISTER_FIELD(K, T, M, C, L, FL, D) QOR_REG_##K(T, M, C, L, FL)

// Query dictionary members (inside a class derived from qor::orm::TDictionary).
#define QOR_DICT_S(M, D) \
  qor::orm::TProp D() const { return prop(QStringLiteral(#M)); }
#define QOR_DICT_KEY(T, M, D) QOR_DICT_S(M, D)
#define QOR_DICT_TKEY(T, M, D) QOR_DICT_S(M, D)
#define QOR_DICT_INT(T, M, D) QOR_DICT_S(M, D)
#define QOR_DICT_NINT(T, M, D) QOR_DICT_S(M, D)
#define QOR_DICT_TEXT(T, M, D) QOR_DICT_S(M, D)
#define QOR_DICT_LTEXT(T, M, D) QOR_DICT_S(M, D)
#define QOR_DICT_DT(T, M, D) QOR_DICT_S(M, D)
#define QOR_DICT_NDT(T, M, D) QOR_DICT_S(M, D)
#define QOR_DICT_BOOL(T, M, D) QOR_DICT_S(M, D)
#define QOR_DICT_REAL(T, M, D) QOR_DICT_S(M, D)
#define QOR_DICT_BLOB(T, M, D) QOR_DICT_S(M, D)
#define QOR_DICT_ENUM(T, M, D) QOR_DICT_S(M, D)
#define QOR_DICT_NENUM(T, M, D) QOR_DICT_S(M, D)
#define QOR_DICT_VER(T, M, D) QOR_DICT_S(M, D)
#define QOR_DICT_REF(T, M, D) \
  T##Dictionary D() const { return T##Dictionary(prop(QStringLiteral(#M)).Path); }
#define QOR_DICT_BREF(T, M, D) QOR_DICT_REF(T, M, D)
#define QOR_DICT_LIST(T, M, D)
#define QOR_DICT_JOIN(T, M, D)
#define QOR_DICT_FIELD(K, T, M, C, L, FL, D) QOR_DICT_##K(T, M, D)
