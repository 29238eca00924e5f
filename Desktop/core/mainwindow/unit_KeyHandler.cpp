/*
 * Holds the main window's key table and the lookups made from it. DecideKey scans the bindings for
 * an exact key and modifier match, then picks the action for the focused pane and says whether the
 * key stops there. KeyActionTarget turns an action into the tree or window command that runs it,
 * with a line of text for the help page. The keys a pane handles itself sit in a separate list,
 * found by command name, and KeyText spells any key the way the menus and help show it.
 */
#include "mainwindow/unit_KeyHandler.h"

#include <QKeySequence>

namespace {

using A = TKeyAction;
constexpr Qt::KeyboardModifiers kNone = Qt::NoModifier;
constexpr Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
const Qt::KeyboardModifiers kCtrlShift = Qt::ControlModifier | Qt::ShiftModifier;

// Each key and modifier pair appears only once here, so the first match in DecideKey is the only
// possible match.
std::vector<TKeyBinding> bindings() {
  // key, modifiers: project tree, item tree, elsewhere; taken without action, in edit boxes, for guests
  return {
      {Qt::Key_Insert, kNone, A::NewProject, A::NewItem, A::None, true, false, false},
      {Qt::Key_Delete, kNone, A::DeleteProjectSelection, A::DeleteItemSelection, A::None, false, false, false},
      {Qt::Key_A, kCtrlShift, A::ToggleArchivedProjects, A::ToggleArchivedProjects, A::ToggleArchivedProjects, true, true, true},
      // In an edit box Ctrl+D reaches the dashboard's own shortcut.
      {Qt::Key_D, kCtrl, A::None, A::DuplicateItem, A::None, true, false, false},
      {Qt::Key_D, kCtrlShift, A::NewFolder, A::None, A::None, true, true, false},
      {Qt::Key_E, kCtrl, A::ExportItems, A::ExportItems, A::ExportItems, true, true, false},
      {Qt::Key_F, kCtrl, A::Search, A::Search, A::Search, true, true, true},
      {Qt::Key_F, kCtrlShift, A::AddFile, A::AddFile, A::AddFile, true, true, false},
      {Qt::Key_N, kCtrl, A::NewItem, A::NewItem, A::NewItem, true, true, false},
      {Qt::Key_N, kCtrlShift, A::AddNote, A::AddNote, A::AddNote, true, true, false},
      {Qt::Key_P, kCtrlShift, A::AddProtocol, A::AddProtocol, A::AddProtocol, true, true, false},
      {Qt::Key_R, kCtrlShift, A::ProtocolReview, A::ProtocolReview, A::ProtocolReview, true, true, false},
      {Qt::Key_V, kCtrlShift, A::AddValue, A::AddValue, A::AddValue, true, true, false},
      {Qt::Key_F2, kNone, A::EditProject, A::OpenOrEditItem, A::None, true, false, false},
      {Qt::Key_F5, kNone, A::RefreshProjects, A::RefreshItems, A::RefreshItems, true, true, true},
  };
}

}  // namespace

const std::vector<TKeyBinding> &KeyBindings() {
  // The table is built once, on the first call; every caller gets a reference to that same vector.
  static const std::vector<TKeyBinding> table = bindings();
  return table;
}

TKeyDecision DecideKey(int Key, Qt::KeyboardModifiers Modifiers, TFocusArea Focus, bool InEdit, TDBRole Role) {
  // The keypad flag says nothing about the key.
  Modifiers &= ~Qt::KeypadModifier;
  for (const TKeyBinding &b : KeyBindings()) {
    // Modifiers must match exactly, so Ctrl+Shift+N finds the AddNote row and never the Ctrl+N
    // row.
    if (b.Key != Key || b.Modifiers != Modifiers) continue;
    // A blocked key returns {None, false}, so it goes on to the edit box or the shortcut. For
    // example, a guest pressing Insert matches a row whose ForGuests is false.
    if ((InEdit && !b.InEditBoxes) || (Role == dbGuest && !b.ForGuests)) return {};
    const TKeyAction a = Focus == TFocusArea::ProjectTree ? b.InProjectTree
                         : Focus == TFocusArea::ItemTree  ? b.InItemTree
                                                          : b.Elsewhere;
    // Handled is true when there is an action or the row takes the key anyway. Ctrl+D in the
    // project tree gives {None, true}, so the key is swallowed. Delete elsewhere gives {None,
    // false}, so it reaches the focused control.
    return {a, a != TKeyAction::None || b.TakenWithoutAction};
  }
  // A key with no row is not handled and passes through unchanged.
  return {};
}

TKeyTarget KeyActionTarget(TKeyAction Action) {
  switch (Action) {
    case TKeyAction::NewProject:
      return {"ProjectTree", "actNewProject", "new project"};
    case TKeyAction::NewFolder:
      return {"ProjectTree", "actNewFolder", "new folder in the selected project"};
    case TKeyAction::EditProject:
      return {"ProjectTree", "actEdit", "edit the selected project or folder"};
    case TKeyAction::DeleteProjectSelection:
      return {"ProjectTree", "actDelete", "delete the selected project or folder"};
    case TKeyAction::ToggleArchivedProjects:
      return {"ProjectTree", "actShowArchived", "show or hide archived projects"};
    case TKeyAction::RefreshProjects:
      return {"ProjectTree", "actRefresh", "refresh the project tree"};
    case TKeyAction::NewItem:
      return {"ItemTree", "actNewItem", "new item"};
    case TKeyAction::DuplicateItem:
      return {"ItemTree", "actDuplicate", "duplicate the selected item"};
    case TKeyAction::OpenOrEditItem:
      return {"ItemTree", "actOpenOrEdit", "open or edit the selected node, as a double click does"};
    case TKeyAction::DeleteItemSelection:
      return {"ItemTree", "actDelete", "delete the selected node"};
    case TKeyAction::ExportItems:
      return {"ItemTree", "actExport", "export the selected items as a package"};
    case TKeyAction::AddFile:
      return {"ItemTree", "actAddFile", "add files to the selected item"};
    case TKeyAction::AddNote:
      return {"ItemTree", "actAddNote", "add a note to the selected item"};
    case TKeyAction::AddProtocol:
      return {"ItemTree", "actAddProtocol", "add a protocol to the selected item"};
    case TKeyAction::AddValue:
      return {"ItemTree", "actAddValue", "add a value to the selected item"};
    case TKeyAction::RefreshItems:
      return {"ItemTree", "actRefresh", "refresh the item tree"};
    case TKeyAction::Search:
      return {"Window", "actSearch", "search the notebook"};
    case TKeyAction::ProtocolReview:
      return {"Window", "actProtocolReview", "open the protocol review queue"};
    case TKeyAction::None:
      break;
  }
  // TKeyAction::None has no target; its owner, name and text are all empty strings.
  return {"", "", ""};
}

const std::vector<TPaneKey> &PaneKeys() {
  static const std::vector<TPaneKey> keys = {
      {"miMoveUp", Qt::Key_Up, Qt::ControlModifier, "Item tree", "move the selected top-level item up"},
      {"miMoveDown", Qt::Key_Down, Qt::ControlModifier, "Item tree", "move the selected top-level item down"},
  };
  return keys;
}

// Returns a pointer into the static list, which stays valid for the life of the program.
const TPaneKey *FindPaneKey(const char *Command) {
  for (const TPaneKey &k : PaneKeys())
    if (qstrcmp(k.Command, Command) == 0) return &k;
  return nullptr;
}

// Key and modifiers are combined into one int for QKeySequence. PortableText then gives names such
// as "Ctrl+Shift+A". The two replacements widen "Ins" and "Del", so Insert reads as "Insert"
// rather than "Ins".
QString KeyText(int Key, Qt::KeyboardModifiers Modifiers) {
  // Spelled out where the portable text abbreviates.
  QString text = QKeySequence(Key | Modifiers.toInt()).toString(QKeySequence::PortableText);
  if (Key == Qt::Key_Insert) text.replace(QLatin1String("Ins"), QLatin1String("Insert"));
  if (Key == Qt::Key_Delete) text.replace(QLatin1String("Del"), QLatin1String("Delete"));
  return text;
}
