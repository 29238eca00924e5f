#pragma once
// What the settings dialog does on OK and on "Reload from file...", without
// widgets: the folder checks (with the create-folder question) and the
// values written back into the record.
#include <QString>

#include "shared/unit_Prompter.h"
#include "admin/unit_SettingsPaths.h"

// Adds a trailing "/" to a non-empty path.
QString WithTrailingDelimiter(const QString &Path);

// The three folder fields in order Storage Root, Templates Dir, Plugins Dir.
// Returns the index of the field that stopped the check (the dialog stays
// open and focuses it), or -1 when all passed. Asks to create missing folders.
int CheckSettingsFolders(const QString &StorageRoot, const QString &TemplatesDir, const QString &PluginsDir, IPrompter &Prompter);

// The record after OK: Form holds the controls' values as typed; fields of the
// connection change only in remote mode, and a certificate accepted for the
// database server is forgotten when the server or port changes.
TSettingsPaths AcceptSettings(const TSettingsPaths &Original, const TSettingsPaths &Form);

// Loads a configuration file into the connection fields of Form (the storage
// root of the file is not used). False with Error set when it failed; Form
// is then unchanged.
bool ReloadConnectionFromFile(const QString &FileName, const QString &Password, TSettingsPaths &Form, QString &Error);

// Remote mode: a WebDAV address without TLS, newly given (or given new
// credentials), is taken only after the question that says what travels in
// clear. True when Result may be stored.
bool ConfirmWebDAVSettings(const TSettingsPaths &Original, const TSettingsPaths &Result, IPrompter &Prompter);

// True when the WebDAV URL, user, password or CA file differ.
bool WebDAVSettingsChanged(const TSettingsPaths &Before, const TSettingsPaths &After);
