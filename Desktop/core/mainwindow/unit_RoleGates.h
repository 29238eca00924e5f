#pragma once
// Which commands and menus each role sees; fixed when the window binds to a
// user. Names are the object names of the main window's actions and menus.
#include <QString>
#include <QStringList>

#include "entities/unit_Types.h"

struct TRoleGate {
  const char *Name;
  bool (*ShownFor)(TDBRole Role);
};

// Every gated command and menu, in the order of the binding table.
const QList<TRoleGate> &RoleGates();
// Whether Role sees the command or menu Name; names without a gate are shown.
bool CommandShownFor(const QString &Name, TDBRole Role);
