// The help pages in the programs' data folder: the seven pages of the help menu with
// their titles, every link between them resolving, and the keyboard page as
// the build made it from the key and command tables.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include "folders/QorProgramFolders.h"
#include "mainwindow/unit_KeyHandler.h"
#include "mainwindow/unit_MainMenu.h"
#include "mainwindow/unit_ShortcutsPage.h"

namespace {

// The help folder is found under the data folder derived from QOR_DESKTOP_APPDIR, so every test
// here reads the pages of whatever installation that variable names.
QDir helpDir() { return QDir(QDir(qor::folders::DataFolder(qEnvironmentVariable("QOR_DESKTOP_APPDIR"))).filePath("Help")); }

// A file that cannot be opened gives an empty string. Callers treat empty text as a missing page,
// so an existing but empty page looks the same.
QString readText(const QString &Path) {
  QFile f(Path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll());
}

// Returns the chosen group of every case-insensitive match, in the order found. With no match the
// list is empty, and value(0) on it gives an empty string for the comparisons below.
QStringList captures(const QString &Text, const QString &Pattern, int Group = 1) {
  QStringList out;
  auto it = QRegularExpression(Pattern, QRegularExpression::CaseInsensitiveOption).globalMatch(Text);
  while (it.hasNext()) out << it.next().captured(Group);
  return out;
}

TEST(HelpPages, EveryHelpEntryHasItsPageWithItsTitle) {
  // The count of menu entries is pinned, so adding or dropping a help entry fails here until the
  // number changes too.
  ASSERT_EQ(HelpPages().size(), 7u);
  for (const THelpPage &p : HelpPages()) {
    const QString page = readText(helpDir().filePath(p.File));
    ASSERT_FALSE(page.isEmpty()) << p.File << " missing in " << helpDir().path().toStdString();
    // Only the first <title> and the first <h1> are compared, and each must equal the table's
    // Title exactly.
    EXPECT_EQ(captures(page, "<title>([^<]*)</title>").value(0), QString::fromLatin1(p.Title)) << p.File;
    EXPECT_EQ(captures(page, "<h1[^>]*>([^<]*)</h1>").value(0), QString::fromLatin1(p.Title)) << p.File;
    // QString::contains is case-sensitive here, so only this lowercase, double-quoted form of the
    // charset declaration passes.
    EXPECT_TRUE(page.contains("charset=\"utf-8\"")) << p.File;
  }
}

TEST(HelpPages, EveryLinkOfEveryPageResolves) {
  // Every .html file in the folder is checked, not just the menu's pages, so an extra page must
  // also have valid links and be linked from somewhere.
  const QStringList pages = helpDir().entryList({"*.html"}, QDir::Files);
  ASSERT_GE(pages.size(), 7);
  QSet<QString> linkedTo;
  for (const QString &name : pages) {
    const QString page = readText(helpDir().filePath(name));
    // Only pages of the help itself: nothing is fetched from elsewhere.
    for (const QString &ref : captures(page, "\\b(?:href|src)\\s*=\\s*\"([^\"]*)\"")) {
      EXPECT_FALSE(ref.contains("://") || ref.startsWith("mailto:")) << name.toStdString() << ": " << ref.toStdString();
      // For example, "Shortcuts.html#nav" gives file "Shortcuts.html" and anchor "nav", "#nav"
      // gives an empty file (the page itself), and "Index.html" gives an empty anchor.
      const QString file = ref.section('#', 0, 0), anchor = ref.section('#', 1);
      const QString target = file.isEmpty() ? name : file;
      // Targets resolve against the help folder itself, not against the linking page's location.
      EXPECT_TRUE(QFileInfo(helpDir().filePath(target)).isFile()) << name.toStdString() << " -> " << ref.toStdString();
      // A same-page "#anchor" link also records the page itself as a target here.
      linkedTo << target;
      if (anchor.isEmpty()) continue;
      const QString targetText = readText(helpDir().filePath(target));
      // The anchor must appear literally as id="name" with double quotes in the target page.
      EXPECT_TRUE(targetText.contains("id=\"" + anchor + "\"")) << name.toStdString() << " -> " << ref.toStdString();
    }
  }
  // Each page can be reached from another one.
  for (const QString &name : pages) EXPECT_TRUE(linkedTo.contains(name)) << name.toStdString() << " is linked from no page";
}

TEST(HelpPages, TheKeyboardPageIsTheKeyTableAsBuilt) {
  const QString built = readText(helpDir().filePath("Shortcuts.html"));
  // The page on disk must equal, character for character, what the generator produces from the
  // current tables, so a table change without a rebuilt page fails here.
  EXPECT_EQ(built, ShortcutsPageHtml());
  const QStringList listed = captures(built, "<kbd>([^<]*)</kbd>");
  // Every key of the handler, of the panes and of the menus.
  QStringList keys;
  // KeyText turns a key and its modifiers into the same text the page writes inside <kbd>.
  for (const TKeyBinding &b : KeyBindings()) keys << KeyText(b.Key, b.Modifiers);
  for (const TPaneKey &k : PaneKeys()) keys << KeyText(k.Key, k.Modifiers);
  // A std::function lets the lambda call itself for the nested Children of each menu entry.
  std::function<void(const std::vector<TMenuEntry> &)> walk = [&](const std::vector<TMenuEntry> &Entries) {
    for (const TMenuEntry &e : Entries) {
      // An empty Shortcut string means the entry has none. Its children are still walked.
      if (*e.Shortcut) keys << QString::fromLatin1(e.Shortcut);
      walk(e.Children);
    }
  };
  for (const TMenuDef &m : MainMenus()) walk(m.Entries);
  // The total counts duplicates, so a key that appears both in a table and in a menu is counted
  // twice toward 21.
  ASSERT_EQ(keys.size(), 21);
  for (const QString &k : keys) EXPECT_TRUE(listed.contains(k)) << k.toStdString();
  // The check runs both ways: every source key is listed on the page, and every key the page
  // reports comes from one of the three sources.
  for (const QString &k : ShortcutsPageKeys()) EXPECT_TRUE(keys.contains(k)) << k.toStdString();
}

// What the page says of a key matches what the handler does with it.
TEST(HelpPages, TheKeyboardPageSaysWhatTheHandlerDoes) {
  // The generated HTML is checked here. The test above ties it to the file on disk.
  const QString page = ShortcutsPageHtml();
  const struct {
    const char *Row;
  } rows[] = {
      {"<tr><td><kbd>Insert</kbd></td><td>New project</td><td>New item</td><td>Nothing (the key goes no further)</td>"
       "<td>Stays with the text box</td><td>No</td></tr>"},
      {"<tr><td><kbd>Delete</kbd></td><td>Delete the selected project or folder</td><td>Delete the selected node</td>"
       "<td>Goes to the focused control</td><td>Stays with the text box</td><td>No</td></tr>"},
      {"<tr><td><kbd>F5</kbd></td><td>Refresh the project tree</td><td>Refresh the item tree</td>"
       "<td>Refresh the item tree</td><td>As elsewhere</td><td>Yes</td></tr>"},
      {"<tr><td><kbd>Ctrl+D</kbd></td><td>Dashboard</td><td>Edit</td><td>Only in a text box and for guests; elsewhere the "
       "key handler takes it (see above)</td></tr>"},
      {"<tr><td><kbd>Ctrl+F</kbd></td><td>Search...</td><td>Edit</td><td>Always; the key handler runs the same "
       "command</td></tr>"},
      {"<tr><td><kbd>Ctrl+Up</kbd></td><td>Item tree</td><td>Move the selected top-level item up</td></tr>"},
  };
  // Each row must appear verbatim, tags included. On failure the whole page is printed to help
  // find the difference.
  for (const auto &r : rows) EXPECT_TRUE(page.contains(QString::fromUtf8(r.Row))) << r.Row << "\n" << page.toStdString();
}

}  // namespace
