// The desktop program for the end-to-end test: once the main window is shown
// it posts the item tree's click on the file QOR_CV_FILE_ID, waits for the
// content viewer to show it and prints the viewer's caption and the status
// pane; exit code 0 only when a viewer card shows the file.
#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

#include "files/frame_ContentViewer.h"
#include "itemtree/frame_ItemTree.h"
#include "mainwindow/frm_Main.h"
#include "unit_Program.h"

namespace {

class TNoWizard : public IConnectionWizard {
 public:
  bool Run(TNCWParams &) override { return false; }
  bool RunPrefilled(const TNCWParams &, TNCWParams &) override { return false; }
};

}  // namespace

int main(int argc, char **argv) {
  TProgramHooks hooks;
  hooks.MakeWizard = [](QWidget *) { return std::make_unique<TNoWizard>(); };
  hooks.MainWindowShown = [](TfrmMain &Main) {
    auto *tree = Main.findChild<TframeItemTree *>();
    const qint32 id = qEnvironmentVariableIntValue("QOR_CV_FILE_ID");
    if (!tree || id <= 0) return QCoreApplication::exit(2);
    emit tree->FileSelected(id);
    emit tree->ImageClicked(id);
    auto *poll = new QTimer(&Main);
    auto *waited = new int(0);
    QObject::connect(poll, &QTimer::timeout, &Main, [&Main, poll, waited] {
      TframeContentViewer *viewer = Main.ContentViewer;
      if (viewer->ActiveCard() != viewer->BlankCard()) {
        for (const auto &rec : viewer->Frames())
          if (rec.Tab == viewer->ActiveCard())
            std::printf("viewer=%s\nfile=%s\nstatus=%s\n", qPrintable(rec.Frame->GetCaption()),
                        qPrintable(viewer->CurrentFilePath()), qPrintable(Main.spCurrentFilePath->text()));
        poll->stop();
        return QCoreApplication::exit(0);
      }
      if (++*waited > 600) QCoreApplication::exit(1);
    });
    poll->start(50);
  };
  return RunProgram(argc, argv, hooks);
}
