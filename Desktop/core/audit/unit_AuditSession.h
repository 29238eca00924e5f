#pragma once
// The audit dialogs' logic over a session's data model, acting for the
// session's user. Widgets get these without seeing the data model.
#include <memory>
#include <optional>

#include "mainwindow/unit_CommandRules.h"

class IPrompter;
class QObject;
class TAuditLogVM;
class TAuditReportVM;
class TAuditRuleLogic;
class TSession;

// Null when no user is logged in.
std::unique_ptr<TAuditLogVM> MakeAuditLogVM(TSession &Session, QObject *Parent = nullptr);
std::unique_ptr<TAuditRuleLogic> MakeAuditRuleLogic(TSession &Session, IPrompter &Prompter);

// The project and folder (0: the whole project) the main window's
// data-quality command works on: the user's last place, when they may still
// read its project.
struct TAuditTarget {
  qint32 ProjectId = 0;
  qint32 FolderId = 0;
};
TCommandRule DataQualityRule(TSession &Session, TAuditTarget &Target);

// The data-quality report of the project (FolderId 0) or folder; null when
// no user is logged in, no project has that id or the user may not read it.
// Database errors raise.
std::unique_ptr<TAuditReportVM> RunDataQuality(TSession &Session, qint32 ProjectId, qint32 FolderId, QObject *Parent = nullptr);
