/*
 * Maps action and menu object names to predicates on the role and looks names up in that table.
 * The predicates are plain functions, so the table can hold function pointers. CommandShownFor
 * returns the verdict of the first gate with that name and shows every name that is not listed.
 */
#include "mainwindow/unit_RoleGates.h"

namespace {

// Each predicate names the roles it admits. powerUserUp and superUp refuse every other role,
// dbGuest included.
bool powerUserUp(TDBRole r) { return r == dbPowerUser || r == dbSuper || r == dbAdmin; }
bool notGuest(TDBRole r) { return r != dbGuest; }
bool everyone(TDBRole) { return true; }
bool superUp(TDBRole r) { return r == dbSuper || r == dbAdmin; }

}  // namespace

const QList<TRoleGate> &RoleGates() {
  static const QList<TRoleGate> gates = {
      {"actProtocolReview", powerUserUp},
      {"actAuditLog", powerUserUp},
      {"actExpTemplates", notGuest},
      {"actRecycleBin", notGuest},
      {"actTagEditor", notGuest},
      {"actImportPackage", notGuest},
      {"actExportPackage", notGuest},
      {"actLogout", everyone},
      {"miAdministration", powerUserUp},
      {"actEdUsers", superUp},
      {"miUsers", superUp},
      {"actImportServiceData", superUp},
      {"actReconfigure", superUp},
      {"actExportConfig", superUp},
      {"actDBMaintenance", superUp},
      {"miProject", notGuest},
      {"miItem", notGuest},
      {"miData", notGuest},
  };
  return gates;
}

bool CommandShownFor(const QString &Name, TDBRole Role) {
  for (const TRoleGate &g : RoleGates())
    if (Name == QLatin1String(g.Name)) return g.ShownFor(Role);
  // A name without a gate is shown to every role, so a new command is visible until a gate is
  // added here.
  return true;
}
