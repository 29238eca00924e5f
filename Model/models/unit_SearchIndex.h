#pragma once
// The SQLite notebook's substring index for the free-text search: FTS5
// tables of trigrams over the case-folded texts the search reads (item
// titles, descriptions and properties, lab-entry titles, file titles, value
// descriptions), kept in step by triggers in the writer's own transaction,
// whichever program or road writes. The search still tests every candidate
// with LIKE, so the index only narrows what LIKE reads.
#include <QString>

namespace qor::db {
class Connection;
}

namespace qor::search {

// Terms shorter than this (in characters) are searched without the index.
inline constexpr int IndexedTermLength = 3;

// The indexed tables: FTS table, source table, its key, and the indexed columns.
struct TIndexedTable {
  const char *Fts;
  const char *Table;
  const char *Key;
  const char *Columns[3];
};
extern const TIndexedTable IndexedTables[4];

// The marker in DBSettings: the index's form and the Unicode version its
// texts were folded with; another value rebuilds the index.
inline constexpr const char *MarkerKey = "SEARCH_INDEX";
QString MarkerValue();

// SQLite: makes the index and its triggers, filled from the rows already
// there, unless the marker says they are current and they all exist (once per
// notebook, and again when the folding changes). Without FTS5 or its trigram
// tokenizer nothing is made and the search reads without it. MariaDB: nothing.
void EnsureIndex(db::Connection &C);

// True when the connection's notebook has the index (SQLite only).
bool HasIndex(db::Connection &C);

// The FTS5 query of a term: every trigram of its folded text; empty when the
// term is too short for the index.
QString MatchQuery(const QString &Term);

}  // namespace qor::search
