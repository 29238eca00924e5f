#pragma once
// Where the running program's files lie, found from the folder of the program
// itself, so a build tree and an installed copy behave alike:
//   <prefix>/bin              the programs
//   <prefix>/lib/orvelta3     the plug-in contract library and "Plugins" (the viewer packages)
//   <prefix>/share/orvelta3   "Icons", "CSV", "SeedData", "DemoFiles", "ProtocolTemplates",
//                             "ExperimentTemplates", "Help" and the page templates "Plugins/Templates"
#include <QString>

namespace qor::folders {

// The folder of the running executable (also before the application object exists).
QString ProgramFolder();

// Architecture-dependent files: the plug-in contract library and "Plugins".
QString LibraryFolder(const QString &Program = ProgramFolder());

// Everything else the programs read: icons, page templates, help and shipped data.
QString DataFolder(const QString &Program = ProgramFolder());

}  // namespace qor::folders
