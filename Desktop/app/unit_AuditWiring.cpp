/*
 * Wires the audit log, audit rules and data-quality commands. The log and the rule editor open
 * only when their factory returns an object. The data-quality command first asks DataQualityRule
 * for a target and a verdict, and shows the reason if it refuses. showReport is shared with the
 * project tree's handler, which passes its own project and folder ids. The report receives the
 * check as a callback bound to those ids, plus a navigation callback into the main window.
 */
#include "unit_AuditWiring.h"

#include "audit/dlg_AuditLog.h"
#include "audit/dlg_AuditReport.h"
#include "audit/dlg_AuditRuleEditor.h"
#include "projecttree/frame_ProjectsPanel.h"
#include "mainwindow/frm_Main.h"
#include "audit/unit_AuditLogVM.h"
#include "audit/unit_AuditReportVM.h"
#include "audit/unit_AuditRuleLogic.h"
#include "audit/unit_AuditSession.h"
#include "shared/unit_CommandRunner.h"
#include "shared/unit_Prompter.h"
#include "startup/unit_Session.h"

namespace {

void showReport(TfrmMain &Main, TSession &Session, IPrompter &Prompter, qint32 ProjectId, qint32 FolderId) {
  TdlgAuditReport::Execute(
      &Main, Prompter, [&Session, ProjectId, FolderId] { return RunDataQuality(Session, ProjectId, FolderId); },
      [&Main](qint32 Project, qint32 Item, qint32 Folder) { Main.NavigateToItem(Project, Item, Folder); });
}

}  // namespace

void WireAudit(TfrmMain &Main, TSession &Session, IPrompter &Prompter, TframeProjectTree *ProjectTree) {
  Main.WireCommand(QStringLiteral("actAuditLog"), [&Main, &Session, &Prompter] {
    // A null model means the command does nothing and shows no message.
    auto model = MakeAuditLogVM(Session);
    if (model) TdlgAuditLog::ShowLog(&Main, *model, Prompter);
  });
  Main.WireCommand(QStringLiteral("actAuditRules"), [&Main, &Session, &Prompter] {
    auto logic = MakeAuditRuleLogic(Session, Prompter);
    if (logic) TdlgAuditRuleEditor::Execute(&Main, Session.Role(), *logic, Prompter);
  });
  Main.WireCommand(QStringLiteral("actAuditDataCompleteness"), [&Main, &Session, &Prompter] {
    TAuditTarget target;
    const TCommandRule rule = DataQualityRule(Session, target);
    if (!rule.Allowed) {
      Prompter.Inform(rule.Reason);
      return;
    }
    showReport(Main, Session, Prompter, target.ProjectId, target.FolderId);
  });
  if (ProjectTree)
    ProjectTree->SetDataQualityHandler([&Main, &Session, &Prompter](qint32 ProjectId, qint32 FolderId) {
      showReport(Main, Session, Prompter, ProjectId, FolderId);
    });
}
