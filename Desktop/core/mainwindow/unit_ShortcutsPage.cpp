/*
 * Writes the Keyboard Shortcuts help page as HTML from three tables: the key handler's bindings,
 * the menu entries that have a shortcut, and the panes' own keys. menuShortcuts walks MainMenus
 * recursively and pairs each shortcut with its caption and its menu's caption. The menu table
 * checks each of these keys against the key handler's binding with the same text, to tell when the
 * menu command really runs. ShortcutsPageKeys lists the same keys in page order, each only once.
 */
#include "mainwindow/unit_ShortcutsPage.h"

#include <QKeySequence>

#include "mainwindow/unit_KeyHandler.h"
#include "mainwindow/unit_MainMenu.h"

namespace {

// Key is spelled through KeyText, so it compares equal to the key handler's spelling of the same
// key.
struct TMenuShortcut {
  QString Key, Caption, Menu, Command;
};

// Submenu commands are listed under their top-level menu, not under the submenu. Only the first
// chord of a sequence is kept (seq[0]), and it is spelled again through KeyText, so "Ctrl+Shift+C"
// comes out in the handler's own form.
void collect(const std::vector<TMenuEntry> &Entries, const QString &Menu, std::vector<TMenuShortcut> &Out) {
  for (const TMenuEntry &e : Entries) {
    if (e.Kind == TMenuEntry::Submenu) collect(e.Children, Menu, Out);
    // *e.Shortcut is non-zero only for a non-empty string, so entries without a shortcut are left
    // out.
    if (e.Kind == TMenuEntry::Command && *e.Shortcut) {
      const QKeySequence seq(QString::fromLatin1(e.Shortcut), QKeySequence::PortableText);
      const QKeyCombination c = seq[0];
      Out.push_back({KeyText(c.key(), c.keyboardModifiers()), QString::fromUtf8(e.Caption), Menu, QString::fromLatin1(e.Name)});
    }
  }
}

std::vector<TMenuShortcut> menuShortcuts() {
  std::vector<TMenuShortcut> out;
  // The accelerator marks are removed, so "&File" is shown as "File".
  for (const TMenuDef &m : MainMenus()) collect(m.Entries, QString::fromUtf8(m.Caption).remove(QLatin1Char('&')), out);
  return out;
}

// Capitalises the first character, then escapes it for HTML; an empty text stays empty.
QString sentence(QString Text) {
  if (!Text.isEmpty()) Text[0] = Text[0].toUpper();
  return Text.toHtmlEscaped();
}

// What a key does with the focus in one place.
QString effect(TKeyAction Action, bool Taken) {
  // With an action, the cell shows that action's description. Without one, TakenWithoutAction
  // decides whether the key is swallowed or passed on to the focused control.
  if (Action != TKeyAction::None) return sentence(QString::fromUtf8(KeyActionTarget(Action).Text));
  return Taken ? QStringLiteral("Nothing (the key goes no further)") : QStringLiteral("Goes to the focused control");
}

QString kbd(const QString &Key) { return QStringLiteral("<kbd>") + Key.toHtmlEscaped() + QStringLiteral("</kbd>"); }

// Matches by spelled text, so a menu shortcut and a binding count as the same key only when
// KeyText spells them alike. The first matching binding wins.
const TKeyBinding *bindingOf(const QString &Key) {
  for (const TKeyBinding &b : KeyBindings())
    if (KeyText(b.Key, b.Modifiers) == Key) return &b;
  return nullptr;
}

}  // namespace

QString ShortcutsPageHtml() {
  QString h;
  h += QStringLiteral(
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Keyboard Shortcuts</title>\n"
      "<link rel=\"stylesheet\" type=\"text/css\" href=\"help.css\">\n</head>\n<body>\n"
      "<p class=\"nav\"><a href=\"Index.html\">Help Contents</a> | <a href=\"GettingStarted.html\">Getting Started</a> | "
      "<a href=\"Administration.html\">Administration</a></p>\n"
      "<h1>Keyboard Shortcuts</h1>\n"
      "<p>This page is made from the program's own key table each time the program is built, so it lists exactly "
      "the keys this version knows. <kbd>F1</kbd> opens it from anywhere in the main window.</p>\n");

  h += QStringLiteral(
      "<h2 id=\"main\">Keys of the main window</h2>\n"
      "<p>The main window looks at these keys before the menus do. What a key does depends on where the keyboard "
      "focus is: in the project tree (left pane), in the item tree (middle pane), or anywhere else. The modifier "
      "keys must match exactly: <kbd>Ctrl+N</kbd> does nothing while <kbd>Alt</kbd> is held as well. "
      "Inside a text box or a drop-down list some keys stay with the box, so that typing works as usual. "
      "Guests (the read-only role) get only the keys marked for them. A command that is not available "
      "for the selection or the user's role does nothing.</p>\n"
      "<table>\n<tr><th>Key</th><th>Project tree</th><th>Item tree</th><th>Elsewhere</th><th>In a text box</th>"
      "<th>Guests</th></tr>\n");
  // One row per binding, in the key handler's order.
  for (const TKeyBinding &b : KeyBindings()) {
    h += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td><td>%6</td></tr>\n")
             .arg(kbd(KeyText(b.Key, b.Modifiers)), effect(b.InProjectTree, b.TakenWithoutAction),
                  effect(b.InItemTree, b.TakenWithoutAction), effect(b.Elsewhere, b.TakenWithoutAction),
                  b.InEditBoxes ? QStringLiteral("As elsewhere") : QStringLiteral("Stays with the text box"),
                  b.ForGuests ? QStringLiteral("Yes") : QStringLiteral("No"));
  }
  h += QStringLiteral("</table>\n");

  h += QStringLiteral(
      "<h2 id=\"menus\">Menu shortcuts</h2>\n"
      "<p>These keys run a menu command. Where the table above takes the same key, the key handler comes "
      "first, as the last column says.</p>\n"
      "<table>\n<tr><th>Key</th><th>Command</th><th>Menu</th><th>When it runs</th></tr>\n");
  for (const TMenuShortcut &s : menuShortcuts()) {
    QString when = QStringLiteral("Always");
    // A menu key that has no binding keeps "Always".
    if (const TKeyBinding *b = bindingOf(s.Key)) {
      // True only when the handler's action in that place is the window's own command with this
      // very name, so the handler and the menu run the same thing.
      const auto same = [&s](TKeyAction A) {
        const TKeyTarget t = KeyActionTarget(A);
        return qstrcmp(t.Owner, "Window") == 0 && s.Command == QLatin1String(t.Name);
      };
      QStringList left;
      if (!b->InEditBoxes) left << QStringLiteral("in a text box");
      if (!b->ForGuests) left << QStringLiteral("for guests");
      // The key reaches the menu somewhere only when the handler does not swallow it and at least
      // one of the three places has no action.
      const bool passesSomewhere =
          !b->TakenWithoutAction &&
          (b->InProjectTree == TKeyAction::None || b->InItemTree == TKeyAction::None || b->Elsewhere == TKeyAction::None);
      if (passesSomewhere) left << QStringLiteral("where the key handler does nothing with it");
      // The first test comes before the others, so a key the handler maps to this same command
      // everywhere reads "Always". Example: InEditBoxes false, ForGuests true, not taken and
      // Elsewhere None gives "Only in a text box and where the key handler does nothing with it;
      // …".
      if (same(b->InProjectTree) && same(b->InItemTree) && same(b->Elsewhere))
        when = QStringLiteral("Always; the key handler runs the same command");
      else if (left.isEmpty())
        when = QStringLiteral("Never by this key: the key handler always takes it (see above)");
      else
        when = QStringLiteral("Only ") + left.join(QStringLiteral(" and ")) +
               QStringLiteral("; elsewhere the key handler takes it (see above)");
    }
    // The caption, the menu and the when text are all escaped, because they end up in HTML.
    h += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td></tr>\n")
             .arg(kbd(s.Key), s.Caption.toHtmlEscaped(), s.Menu.toHtmlEscaped(), when.toHtmlEscaped());
  }
  h += QStringLiteral("</table>\n");

  h += QStringLiteral(
      "<h2 id=\"panes\">Keys of a pane</h2>\n"
      "<p>These keys act only while the pane has the keyboard focus.</p>\n"
      "<table>\n<tr><th>Key</th><th>Pane</th><th>What it does</th></tr>\n");
  // One row per pane key; the pane name is escaped and the description goes through sentence().
  for (const TPaneKey &k : PaneKeys())
    h += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td></tr>\n")
             .arg(kbd(KeyText(k.Key, k.Modifiers)), QString::fromUtf8(k.Pane).toHtmlEscaped(),
                  sentence(QString::fromUtf8(k.Text)));
  h += QStringLiteral("</table>\n");

  h += QStringLiteral(
      "<p>In dialogs <kbd>Enter</kbd> presses the highlighted default button and <kbd>Esc</kbd> closes the "
      "dialog as its Cancel or Close button does.</p>\n"
      "</body>\n</html>\n");
  return h;
}

// A key can be in more than one table. add keeps only its first appearance, so the list follows
// the order of the page's sections.
QStringList ShortcutsPageKeys() {
  QStringList keys;
  const auto add = [&keys](const QString &K) {
    if (!keys.contains(K)) keys << K;
  };
  for (const TKeyBinding &b : KeyBindings()) add(KeyText(b.Key, b.Modifiers));
  for (const TMenuShortcut &s : menuShortcuts()) add(s.Key);
  for (const TPaneKey &k : PaneKeys()) add(KeyText(k.Key, k.Modifiers));
  return keys;
}
