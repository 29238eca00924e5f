#pragma once
// How a user is shown in the user panel and on the dashboard: initials, role
// name and colours.
#include <QColor>
#include <QString>

#include "entities/unit_Types.h"

// The first character of the display name, plus the character after its
// first blank when that blank is not the last character (case kept).
QString UserInitials(const QString &DisplayName);

struct TUserLook {
  QString RoleText;    // "Guest", "User", "Supervisor", "Administrator"
  QColor RoleColor;    // colour of the role label
  QColor AvatarColor;  // fill of the initials avatar
};
// The user panel's look of a role (guests and users show the default avatar).
TUserLook UserPanelLook(TDBRole Role);
// The avatar colour of the dashboard's welcome line.
QColor DashboardAvatarColor(TDBRole Role);

inline const QColor kDefaultAvatar{0x4F, 0x4F, 0x2F};
inline const QColor kSecondaryText{0x80, 0x80, 0x80};
inline const QColor kAvatarText{245, 245, 245};
