#include "unit_AnnotationWiring.h"

#include <memory>

#include "itemtree/dlg_ProtocolReview.h"
#include "itemtree/dlg_TagManager.h"
#include "templates/editor_Protocols.h"
#include "entities/Entities.h"
#include "mainwindow/frm_Main.h"
#include "itemtree/unit_AnnotationLogic.h"
#include "startup/unit_Session.h"

void WireAnnotations(TfrmMain &Main, TSession &Session, std::function<TSettings *()> Settings, IPrompter &Prompter,
                     std::function<void()> AfterChange) {
  Main.WireCommand(QStringLiteral("actProtocolReview"), [&Main, &Session, Settings, &Prompter, AfterChange] {
    TDataModel *dm = Session.DataModel();
    const auto user = Session.User();
    if (!dm || !user) return;
    // The queue and the editors it opens show their protocols in the
    // protocol viewer's frame; once it closes, the frame shows the user's again.
    const auto loan = Main.LendProtocolViewer();
    TdlgProtocolReview::ShowQueue(
        &Main, *dm, user->Id, Session.Role(), Prompter, Main.ProtocolPlugin(), Settings ? Settings() : nullptr,
        [&Main, &Session, &Prompter](const std::shared_ptr<TProtocol> &P) {
          TDataModel *d = Session.DataModel();
          const auto u = Session.User();
          if (d && u) TedProtocols::ShowEditor(&Main, *d, Prompter, P, u->Id, Session.Role(), Main.ProtocolPlugin());
        });
    if (AfterChange) AfterChange();
  });
  // A renamed or deleted tag leaves the items shown: the trees show them as they are now.
  Main.WireCommand(QStringLiteral("actTagEditor"), [&Main, &Session, &Prompter, AfterChange] {
    TDataModel *dm = Session.DataModel();
    if (dm && TdlgTagManager::ShowTagEditor(&Main, *dm, ActingUser(Session), Prompter) && AfterChange) AfterChange();
  });
}
