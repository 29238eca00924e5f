#include "unit_AnnotationWiring.h"

#include <memory>

#include "itemtree/dlg_PackageImport.h"
#include "itemtree/dlg_ProtocolReview.h"
#include "itemtree/dlg_TagManager.h"
#include "templates/editor_Protocols.h"
#include "entities/Entities.h"
#include "projecttree/frame_ProjectsPanel.h"
#include "mainwindow/frm_Main.h"
#include "itemtree/unit_AnnotationLogic.h"
#include "projecttree/unit_Location.h"
#include "startup/unit_Session.h"

void WireAnnotations(TfrmMain &Main, TSession &Session, std::function<TSettings *()> Settings, IPrompter &Prompter,
                     TframeProjectTree *ProjectTree) {
  // The place last chosen in the project tree; packages go there.
  auto location = std::make_shared<TLocation>();
  if (ProjectTree)
    QObject::connect(ProjectTree, &TframeProjectTree::LocationSelected, &Main, [location](const TLocation &L) { *location = L; });
  QObject::connect(&Main, &TfrmMain::TreesCleared, &Main, [location] { *location = TLocation(); });

  Main.WireCommand(QStringLiteral("actProtocolReview"), [&Main, &Session, Settings, &Prompter] {
    TDataModel *dm = Session.DataModel();
    const auto user = Session.User();
    if (!dm || !user) return;
    TdlgProtocolReview::ShowQueue(
        &Main, *dm, user->Id, Session.Role(), Prompter, Main.ProtocolPlugin(), Settings ? Settings() : nullptr,
        [&Main, &Session, &Prompter](const std::shared_ptr<TProtocol> &P) {
          TDataModel *d = Session.DataModel();
          const auto u = Session.User();
          if (d && u) TedProtocols::ShowEditor(&Main, *d, Prompter, P, u->Id, Session.Role(), Main.ProtocolPlugin());
        });
  });
  Main.WireCommand(QStringLiteral("actImportPackage"), [&Main, &Session, &Prompter, location] {
    TDataModel *dm = Session.DataModel();
    if (!dm || !Session.User()) return;
    TdlgPackageImport::ImportPackage(&Main, *dm, ActingUser(Session), *location, Prompter);
  });
  Main.WireCommand(QStringLiteral("actTagEditor"), [&Main, &Session, &Prompter] {
    if (TDataModel *dm = Session.DataModel()) TdlgTagManager::ShowTagEditor(&Main, *dm, Prompter);
  });
}
