#include "mainwindow/unit_KeyHandler.h"

namespace {

// Modifiers must match exactly; the keypad flag says nothing about the key.
enum class Mods { None, Ctrl, CtrlShift, Other };

Mods modsOf(Qt::KeyboardModifiers m) {
  m &= ~Qt::KeypadModifier;
  if (m == Qt::NoModifier) return Mods::None;
  if (m == Qt::ControlModifier) return Mods::Ctrl;
  if (m == (Qt::ControlModifier | Qt::ShiftModifier)) return Mods::CtrlShift;
  return Mods::Other;
}

TKeyDecision act(TKeyAction a) { return {a, true}; }
constexpr TKeyDecision kPass{};

}  // namespace

TKeyDecision DecideKey(int Key, Qt::KeyboardModifiers Modifiers, TFocusArea Focus, bool InEdit, TDBRole Role) {
  const Mods mods = modsOf(Modifiers);
  const bool projectTree = Focus == TFocusArea::ProjectTree;
  const bool itemTree = Focus == TFocusArea::ItemTree;

  // Edit boxes keep their keys, but for these four and anything with Ctrl.
  const bool editKey =
      mods == Mods::None && (Key == Qt::Key_Insert || Key == Qt::Key_Delete || Key == Qt::Key_F2 || Key == Qt::Key_F5);
  if (InEdit && !editKey && mods != Mods::Ctrl && mods != Mods::CtrlShift) return kPass;

  // A guest browses: show archived projects, search and refresh only.
  if (Role == dbGuest) {
    const bool allowed = (mods == Mods::CtrlShift && Key == Qt::Key_A) || (mods == Mods::Ctrl && Key == Qt::Key_F) ||
                         (mods == Mods::None && Key == Qt::Key_F5);
    if (!allowed) return kPass;
  }

  switch (mods) {
    case Mods::None:
      switch (Key) {
        case Qt::Key_Insert:
          if (InEdit) return kPass;
          return act(projectTree ? TKeyAction::NewProject : itemTree ? TKeyAction::NewItem : TKeyAction::None);
        case Qt::Key_Delete:
          if (InEdit) return kPass;
          if (projectTree) return act(TKeyAction::DeleteProjectSelection);
          if (itemTree) return act(TKeyAction::DeleteItemSelection);
          return kPass;  // the focused control deletes
        case Qt::Key_F2:
          if (InEdit) return kPass;
          return act(projectTree ? TKeyAction::EditProject : itemTree ? TKeyAction::OpenOrEditItem : TKeyAction::None);
        case Qt::Key_F5:
          return act(projectTree ? TKeyAction::RefreshProjects : TKeyAction::RefreshItems);
        default:
          return kPass;
      }
    case Mods::Ctrl:
      switch (Key) {
        case Qt::Key_D:
          // In an edit box Ctrl+D reaches the dashboard's own shortcut.
          if (InEdit) return kPass;
          return act(itemTree ? TKeyAction::DuplicateItem : TKeyAction::None);
        case Qt::Key_E:
          return act(TKeyAction::ExportItems);
        case Qt::Key_F:
          return act(TKeyAction::Search);
        case Qt::Key_N:
          return act(TKeyAction::NewItem);
        default:
          return kPass;
      }
    case Mods::CtrlShift:
      switch (Key) {
        case Qt::Key_A:
          return act(TKeyAction::ToggleArchivedProjects);
        case Qt::Key_D:
          return act(projectTree ? TKeyAction::NewFolder : TKeyAction::None);
        case Qt::Key_F:
          return act(TKeyAction::AddFile);
        case Qt::Key_N:
          return act(TKeyAction::AddNote);
        case Qt::Key_P:
          return act(TKeyAction::AddProtocol);
        case Qt::Key_R:
          return act(TKeyAction::ProtocolReview);
        case Qt::Key_V:
          return act(TKeyAction::AddValue);
        default:
          return kPass;
      }
    case Mods::Other:
      return kPass;
  }
  return kPass;
}

TKeyTarget KeyActionTarget(TKeyAction Action) {
  switch (Action) {
    case TKeyAction::NewProject:
      return {"ProjectTree", "actNewProject"};
    case TKeyAction::NewFolder:
      return {"ProjectTree", "actNewFolder"};
    case TKeyAction::EditProject:
      return {"ProjectTree", "actEdit"};
    case TKeyAction::DeleteProjectSelection:
      return {"ProjectTree", "actDelete"};
    case TKeyAction::ToggleArchivedProjects:
      return {"ProjectTree", "actShowArchived"};
    case TKeyAction::RefreshProjects:
      return {"ProjectTree", "actRefresh"};
    case TKeyAction::NewItem:
      return {"ItemTree", "actNewItem"};
    case TKeyAction::DuplicateItem:
      return {"ItemTree", "actDuplicate"};
    case TKeyAction::OpenOrEditItem:
      return {"ItemTree", "actOpenOrEdit"};
    case TKeyAction::DeleteItemSelection:
      return {"ItemTree", "actDelete"};
    case TKeyAction::ExportItems:
      return {"ItemTree", "actExport"};
    case TKeyAction::AddFile:
      return {"ItemTree", "actAddFile"};
    case TKeyAction::AddNote:
      return {"ItemTree", "actAddNote"};
    case TKeyAction::AddProtocol:
      return {"ItemTree", "actAddProtocol"};
    case TKeyAction::AddValue:
      return {"ItemTree", "actAddValue"};
    case TKeyAction::RefreshItems:
      return {"ItemTree", "actRefresh"};
    case TKeyAction::Search:
      return {"Window", "actSearch"};
    case TKeyAction::ProtocolReview:
      return {"Window", "actProtocolReview"};
    case TKeyAction::None:
      break;
  }
  return {"", ""};
}
