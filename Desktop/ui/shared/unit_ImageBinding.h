#pragma once
// Icons of the image module set on actions and buttons, remembered there by
// list and name, so "Repair Icons" can set them again after the pictures
// were reloaded (an icon once set keeps its old pixmaps otherwise).
#include "shared/dm_TreeImages.h"

class QAbstractButton;
class QAction;
class QWidget;

// Sets the picture of Name (without prefix) from List; an empty icon when
// the list lacks it.
void SetImage(QAction *Action, const TImageList &List, const QString &Name);
void SetImage(QAbstractButton *Button, const TImageList &List, const QString &Name);
// Sets every remembered icon under Root again from Images and repaints the
// item views below it (their rows draw from the lists when painted).
void RefreshImages(QWidget *Root, const TdmTreeImages &Images);
