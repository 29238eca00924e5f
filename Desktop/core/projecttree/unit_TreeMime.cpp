/*
 * Encodes and decodes the keys carried by tree drags as compact JSON objects under custom MIME
 * types. Decoding accepts only data of the expected type that parses to a JSON object with
 * positive whole keys within qint32 range; anything else gives nullopt. Procedures and item-tree
 * items use the same body and differ only in MIME type.
 */
#include "projecttree/unit_TreeMime.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace qortree {

namespace {

// Gives nullopt when the format is absent, the bytes are not valid JSON, or the top level is not
// an object.
std::optional<QJsonObject> objectOf(const QMimeData &Data, const char *Mime) {
  const QString mime = QString::fromLatin1(Mime);
  if (!Data.hasFormat(mime)) return std::nullopt;
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(Data.data(mime), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  return doc.object();
}

// A positive whole key, else nothing.
std::optional<qint32> keyOf(const QJsonObject &o, const char *Name) {
  const QJsonValue v = o.value(QLatin1String(Name));
  if (!v.isDouble()) return std::nullopt;
  const double d = v.toDouble();
  // Rejects zero, negatives, values above the qint32 maximum and fractions. Examples: 3.5, 0 and
  // the string "5" all give nullopt, while 42 gives 42.
  if (d < 1 || d > 2147483647.0 || d != double(qint64(d))) return std::nullopt;
  return qint32(d);
}

}  // namespace

QByteArray EncodeProcedure(qint32 ItemId) {
  return QJsonDocument(QJsonObject{{QStringLiteral("itemId"), ItemId}}).toJson(QJsonDocument::Compact);
}

std::optional<qint32> DecodeProcedure(const QMimeData &Data) {
  const auto o = objectOf(Data, ProcedureMime);
  if (!o) return std::nullopt;
  return keyOf(*o, "itemId");
}

// The body is identical to a procedure's; only the MIME type the caller attaches tells the two
// apart.
QByteArray EncodeItem(qint32 ItemId) { return EncodeProcedure(ItemId); }

std::optional<qint32> DecodeItem(const QMimeData &Data) {
  const auto o = objectOf(Data, ItemMime);
  if (!o) return std::nullopt;
  return keyOf(*o, "itemId");
}

QByteArray EncodeNode(const TNodeKey &Key) {
  return QJsonDocument(QJsonObject{{QStringLiteral("kind"), Key.Kind}, {QStringLiteral("id"), Key.Id}})
      .toJson(QJsonDocument::Compact);
}

std::optional<TNodeKey> DecodeNode(const QMimeData &Data) {
  const auto o = objectOf(Data, ProjectTreeNodeMime);
  if (!o) return std::nullopt;
  const auto id = keyOf(*o, "id");
  const QJsonValue kind = o->value(QStringLiteral("kind"));
  // The kind must be a JSON number but is not range-checked here; the receiver decides what to do
  // with an unknown kind.
  if (!id || !kind.isDouble()) return std::nullopt;
  return TNodeKey{kind.toInt(), *id};
}

}  // namespace qortree
