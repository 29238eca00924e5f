#pragma once
// The checks and the record of the export dialog, without widgets.
#include <QString>
#include <QStringList>

#include "settings/unit_NCWParams.h"

struct TExportConfigForm {
  QString DBUser, DBPass, DBPassConfirm;
  bool SameWebDAV = true;
  QString WebDAVUser, WebDAVPass;
  QString EncPass, EncPassConfirm;
};

// The shortest file-encryption password the dialog accepts.
constexpr int MinExportPasswordLength = 6;

struct TExportConfigCheck {
  QString Error;  // empty: passed
  QString Field;  // objectName of the field to focus
};

TExportConfigCheck CheckExportConfig(const TExportConfigForm &Form);
// Why the current settings cannot make a file the loader accepts (local
// mode, no server, no database); empty when they can.
QString CheckExportSource(const TNCWParams &Current);
// The memo's four lines (no passwords).
QStringList ExportInfraLines(const TNCWParams &Current);
// The kept settings with the target user's credentials.
TNCWParams ExportRecord(const TNCWParams &Current, const TExportConfigForm &Form);
