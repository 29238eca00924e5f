#pragma once
// Names of attached files in the stores: pure text rules, shared by the data
// model, the file store and the programs.
#include <QString>

// Every character not valid in a Windows file name (below code 32, the
// double quote and * / : < > ? \ |) replaced by "-".
QString SanitizeFileName(const QString &Text);
// SanitizeFileName, and a part that cannot climb or vanish ("." and ".." become dashes).
QString StorePathPart(const QString &Text);
// "files/Projects/<project folder>/<item folder>/<file name>", each part made safe by StorePathPart.
QString FilePathDAV(const QString &ProjectFolder, const QString &ItemFolder, const QString &FileName);
