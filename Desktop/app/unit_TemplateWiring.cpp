#include "unit_TemplateWiring.h"

#include "QorPluginManager.h"
#include "templates/dlg_ExperimentTemplate.h"
#include "templates/editor_ProtocolTemplates.h"
#include "entities/Entities.h"
#include "files/frame_ContentViewer.h"
#include "mainwindow/frm_Main.h"
#include "files/unit_ContentViewerLogic.h"
#include "unit_QORPluginCore.h"
#include "startup/unit_Session.h"

namespace {

// The viewer the content viewer would pick for ".html".
QObject *htmlViewer(TfrmMain &Main) {
  for (QObject *plugin : Main.PluginManager().Plugins())
    if (auto *viewer = qobject_cast<IViewerPlugin *>(plugin); viewer && MatchesExtension(viewer->GetParams().Ext, ".html"))
      return plugin;
  return nullptr;
}

}  // namespace

void WireTemplates(TfrmMain &Main, TSession &Session, std::function<TSettings *()> Settings, IPrompter &Prompter) {
  Main.WireCommand(QStringLiteral("actExpTemplates"), [&Main, &Session, Settings, &Prompter] {
    TDataModel *dm = Session.DataModel();
    const auto user = Session.User();
    if (!dm || !user) return;
    TdlgExperimentTemplate::ManageTemplates(&Main, *dm, Prompter, user->Id, Settings ? Settings() : nullptr);
  });
  Main.WireCommand(QStringLiteral("actEdTemplates"), [&Main, &Session, Settings, &Prompter] {
    TDataModel *dm = Session.DataModel();
    if (!dm || !Session.User()) return;
    QObject *viewer = htmlViewer(Main);
    // The editors show their previews in the HTML viewer's frame: once the
    // manager closes, the frame shows the user's file again.
    const auto loan = Main.ContentViewer && viewer ? Main.ContentViewer->Lend(qobject_cast<IViewerPlugin *>(viewer)) : nullptr;
    TedTemplates::ShowManager(&Main, *dm, Prompter, viewer, Settings ? Settings() : nullptr);
  });
}
