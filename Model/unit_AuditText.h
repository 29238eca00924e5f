#pragma once
// How a model operation words its audit row. Each operation builds its own
// sentence; a caller that words it otherwise (the MCP server's "MCP: " texts)
// passes a builder, which is given the operation's own sentence and runs
// only once the change has been written.
#include <QString>
#include <functional>

using TAuditText = std::function<QString(const QString &OwnText)>;

// The caller's wording of the operation's own sentence, or that sentence.
inline QString AuditTextOf(const TAuditText &Audit, const QString &OwnText) { return Audit ? Audit(OwnText) : OwnText; }

// A record's title as audit rows and messages name it: in double quotes.
inline QString Quoted(const QString &Text) { return QLatin1Char('"') + Text + QLatin1Char('"'); }
