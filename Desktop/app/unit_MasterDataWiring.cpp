/*
 * Wires the master-data editor commands. Each one goes through open, which checks on every run
 * that a data model exists and that the role allows that command, and warns otherwise. It then
 * builds a fresh logic object on the data model and hands it to an editor form that is created on
 * first use. TEditors is owned by the main window and keeps the forms behind QPointer. It also
 * keeps the category numbers passed to each value-type logic.
 */
#include "unit_MasterDataWiring.h"

#include <QAction>
#include <QPointer>

#include "masterdata/ed_ActionTypes.h"
#include "masterdata/ed_FileTypes.h"
#include "masterdata/ed_RefData.h"
#include "masterdata/ed_Users.h"
#include "masterdata/ed_ValueTypes.h"
#include "mainwindow/frm_Main.h"
#include "shared/unit_Prompter.h"
#include "masterdata/unit_RefDataEditors.h"
#include "startup/unit_Session.h"
#include "masterdata/unit_UserEditorLogic.h"

namespace {

// The forms and what outlives one showing of them.
struct TEditors : QObject {
  using QObject::QObject;
  QPointer<TedFileTypes> FileTypes;
  QPointer<TedEquipmentTypes> EquipmentTypes;
  QPointer<TedEquipment> Equipment;
  QPointer<TedActionTypes> ActionTypes;
  QPointer<TedValueTypes> ValueTypes;
  QPointer<TedUsers> Users;
  // Lives as long as the main window, so every value-type logic built on a later showing receives
  // the same object.
  TCsvCategoryNumbers Categories;
};

template <class Form>
Form *lazy(QPointer<Form> &Slot, IPrompter &Prompter, QWidget *Parent) {
  // A QPointer turns null once its form is deleted, so the next call builds a new form parented to
  // Parent.
  if (!Slot) Slot = new Form(Prompter, Parent);
  return Slot;
}

}  // namespace

void WireMasterDataEditors(TfrmMain &Main, TSession &Session, IPrompter &Prompter) {
  auto *editors = new TEditors(&Main);
  // The role is checked again when the command runs, not only by the menu.
  auto open = [&Main, &Session, &Prompter](const char *Command, auto Show) {
    // Command is captured as a pointer to a string literal, which lasts for the whole program run.
    Main.WireCommand(QString::fromLatin1(Command), [&Session, &Prompter, Command, Show] {
      TDataModel *dm = Session.DataModel();
      if (!dm || !EditorAllowed(QString::fromLatin1(Command), Session.Role())) {
        Prompter.Warn(TMasterDataLogic::NotAllowedText());
        return;
      }
      Show(*dm);
    });
  };
  QWidget *parent = &Main;
  open("actEdFileTypes", [editors, &Prompter, parent](TDataModel &dm) {
    TFileTypesLogic logic(dm, Prompter);
    lazy(editors->FileTypes, Prompter, parent)->ShowEditor(logic);
  });
  open("actEdEquipmentTypes", [editors, &Prompter, parent](TDataModel &dm) {
    TEquipmentTypesLogic logic(dm, Prompter);
    lazy(editors->EquipmentTypes, Prompter, parent)->Show(logic);
  });
  open("actEdEquipment", [editors, &Prompter, parent](TDataModel &dm) {
    TEquipmentLogic logic(dm, Prompter);
    lazy(editors->Equipment, Prompter, parent)->Show(logic);
  });
  open("actEdActionTypes", [editors, &Prompter, parent](TDataModel &dm) {
    TActionTypesLogic logic(dm, Prompter);
    lazy(editors->ActionTypes, Prompter, parent)->ShowEditor(logic);
  });
  open("actEdValueTypes", [editors, &Prompter, parent](TDataModel &dm) {
    TValueTypesLogic logic(dm, Prompter, editors->Categories);
    lazy(editors->ValueTypes, Prompter, parent)->ShowEditor(logic);
  });
  // A check item: it only keeps its mark, which the user editor reads.
  Main.WireCommand(QStringLiteral("actShowArchivedUsers"), [] {});
  open("actEdUsers", [editors, &Prompter, parent, &Main](TDataModel &dm) {
    // The action is looked up by name on each run; if it is missing, it counts as unchecked.
    auto *archived = Main.findChild<QAction *>(QStringLiteral("actShowArchivedUsers"));
    TUserEditorLogic logic(dm, Prompter, archived && archived->isChecked());
    lazy(editors->Users, Prompter, parent)->ShowEditor(logic);
  });
}
