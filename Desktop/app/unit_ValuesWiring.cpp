/*
 * Registers the main window's analysis and unit converter commands. The analysis command reads one
 * shared location, which the project tree writes when it reports a selection and which is reset
 * when the trees are cleared.
 */
#include "unit_ValuesWiring.h"

#include <memory>

#include "values/dlg_UnitConverter.h"
#include "projecttree/frame_ProjectsPanel.h"
#include "values/frm_Analysis.h"
#include "mainwindow/frm_Main.h"
#include "projecttree/unit_Location.h"
#include "shared/unit_Prompter.h"
#include "startup/unit_Session.h"

void WireValueCommands(TfrmMain &Main, TSession &Session, std::function<TSettings *()> Settings, IPrompter &Prompter,
                       TframeProjectTree *ProjectTree) {
  // The project and folder last chosen in the project tree are analysed.
  auto location = std::make_shared<TLocation>();
  // The location sits in a shared pointer held by each lambda, so it outlives this function and
  // every handler sees the same value. Without a tree, only the clear handler ever writes it.
  if (ProjectTree)
    QObject::connect(ProjectTree, &TframeProjectTree::LocationSelected, &Main, [location](const TLocation &L) { *location = L; });
  QObject::connect(&Main, &TfrmMain::TreesCleared, &Main, [location] { *location = TLocation(); });

  Main.WireCommand(QStringLiteral("actAnalysis"), [&Main, &Session, Settings, &Prompter, location] {
    TDataModel *dm = Session.DataModel();
    if (!dm) return;
    // No positive project ID has been published, so the user is told and no analysis opens.
    if (location->ProjectID <= 0) {
      Prompter.Inform(QStringLiteral("Please select a project first."));
      return;
    }
    TfrmAnalysis::Execute(*dm, location->ProjectID, location->FolderID, Settings ? Settings() : nullptr, &Main);
  });
  Main.WireCommand(QStringLiteral("actUnitConverter"), [&Main] { TdlgUnitConverter::ShowConverter(&Main); });
}
