/*
 * Sets icons from image lists on actions and buttons and records on each object, as two dynamic
 * properties, the list's Name and the picture name. RefreshImages later walks a widget tree and
 * looks up that recorded list name among the TdmTreeImages lists. It then sets each icon afresh;
 * item views are only repainted.
 */
#include "shared/unit_ImageBinding.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QWidget>

#include <optional>

namespace {

const char *const kList = "qorImageList";
const char *const kName = "qorImageName";

// An unknown name yields an empty QIcon rather than failing.
QIcon iconOf(const TImageList &List, const QString &Name) {
  const int i = List.IndexOf(Name);
  return i >= 0 ? List.Icon(i) : QIcon();
}

void remember(QObject *Object, const TImageList &List, const QString &Name) {
  Object->setProperty(kList, List.Name);
  Object->setProperty(kName, Name);
}

// The icon an object remembers, from the list of that name; null when it remembers none.
std::optional<QIcon> remembered(const QObject *Object, const TdmTreeImages &Images) {
  const QString list = Object->property(kList).toString();
  if (list.isEmpty()) return std::nullopt;
  // A recorded list name that matches none of the lists gives nullopt and leaves the icon as it
  // is. A known list without the picture gives an empty icon.
  for (int l = 0; l < TdmTreeImages::ListCount; ++l) {
    const TImageList &candidate = Images.List(TdmTreeImages::TList(l));
    if (candidate.Name == list) return iconOf(candidate, Object->property(kName).toString());
  }
  return std::nullopt;
}

}  // namespace

void SetImage(QAction *Action, const TImageList &List, const QString &Name) {
  remember(Action, List, Name);
  Action->setIcon(iconOf(List, Name));
}

void SetImage(QAbstractButton *Button, const TImageList &List, const QString &Name) {
  remember(Button, List, Name);
  Button->setIcon(iconOf(List, Name));
}

void RefreshImages(QWidget *Root, const TdmTreeImages &Images) {
  for (QAction *a : Root->findChildren<QAction *>())
    if (const auto icon = remembered(a, Images)) a->setIcon(*icon);
  for (QAbstractButton *b : Root->findChildren<QAbstractButton *>())
    if (const auto icon = remembered(b, Images)) b->setIcon(*icon);
  for (QAbstractItemView *v : Root->findChildren<QAbstractItemView *>()) v->viewport()->update();
}
