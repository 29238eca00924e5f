/*
 * Maps a database role to the user panel's role label and colours, and builds up to two initials
 * from a display name; the dashboard takes its avatar colour from the same mapping.
 */
#include "mainwindow/unit_UserLook.h"

namespace {
const QColor kSuper{0x33, 0x66, 0x99};
const QColor kAdmin{0xC8, 0x96, 0x1E};
}  // namespace

QString UserInitials(const QString &DisplayName) {
  if (DisplayName.isEmpty()) return {};
  QString out = DisplayName.left(1);
  const qsizetype blank = DisplayName.indexOf(QLatin1Char(' '));
  // The check against size - 1 keeps a trailing blank from adding anything: "Ann " gives "A", "Ann
  // Lee" gives "AL".
  if (blank >= 0 && blank < DisplayName.size() - 1) out += DisplayName.at(blank + 1);
  return out;
}

TUserLook UserPanelLook(TDBRole Role) {
  switch (Role) {
    case dbGuest:
      return {QStringLiteral("Guest"), kSecondaryText, kDefaultAvatar};
    case dbSuper:
      return {QStringLiteral("Supervisor"), kSuper, kSuper};
    case dbAdmin:
      return {QStringLiteral("Administrator"), kAdmin, kAdmin};
    default:
      return {QStringLiteral("User"), kSecondaryText, kDefaultAvatar};
  }
}

QColor DashboardAvatarColor(TDBRole Role) { return UserPanelLook(Role).AvatarColor; }
