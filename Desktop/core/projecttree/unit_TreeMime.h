#pragma once
// What the trees put on a drag. The item tree drags a procedure with the
// procedure mime type; the project tree drags its own nodes. Only keys
// travel: the receiver reads the rows again and decides by what it finds.
//
// A drop of a procedure on the project tree is accepted with Qt::MoveAction,
// but the project tree moves the rows itself: the dragging view must not
// remove anything when the drag ends (the project tree then publishes the
// place the procedure came from, so the item tree reloads it).
#include <QByteArray>
#include <QMimeData>
#include <QString>

#include <optional>

namespace qortree {

inline constexpr const char *ProcedureMime = "application/x-qor-procedure";
inline constexpr const char *ProjectTreeNodeMime = "application/x-qor-project-tree-node";
// Any item node dragged inside the item tree.
inline constexpr const char *ItemMime = "application/x-qor-item";

// Item key of a dragged procedure.
QByteArray EncodeProcedure(qint32 ItemId);
std::optional<qint32> DecodeProcedure(const QMimeData &Data);

// Item key of an item dragged inside the item tree.
QByteArray EncodeItem(qint32 ItemId);
std::optional<qint32> DecodeItem(const QMimeData &Data);

// A project-tree node: its kind (as TTreeNodeKind) and key.
struct TNodeKey {
  int Kind = 0;
  qint32 Id = 0;
};
QByteArray EncodeNode(const TNodeKey &Key);
std::optional<TNodeKey> DecodeNode(const QMimeData &Data);

}  // namespace qortree
