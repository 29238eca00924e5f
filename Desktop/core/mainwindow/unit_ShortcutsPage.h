#pragma once
// The help page "Keyboard Shortcuts", made from the key handler's table, the
// panes' own keys and the main menu's shortcuts. The build writes it into the
// help folder, so the page always tells what this program does.
#include <QString>
#include <QStringList>

QString ShortcutsPageHtml();
// Every key the page lists, as KeyText spells it (each once, in page order).
QStringList ShortcutsPageKeys();
