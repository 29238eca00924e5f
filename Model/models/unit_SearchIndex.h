#pragma once
// The notebook's substring index for the free-text search: the trigrams of
// the case-folded texts the search reads (item titles, descriptions and
// properties, lab-entry titles, file titles, value descriptions). The search
// still tests every candidate with LIKE and then as SQLite's LIKE does, so
// the index only narrows what LIKE reads and both backends find the same.
// - SQLite: FTS5 tables of trigrams, kept in step by triggers in the
//   writer's own transaction, whichever program or road writes.
// - MariaDB: a table of trigrams written by the programs (the server cannot
//   fold text as SQLite's LIKE does), and a queue of the rows whose text
//   changed, written by triggers in the writer's own transaction whichever
//   program or road writes. The search reads the queued rows besides the
//   trigrams' rows, so what is not folded yet is found all the same; a
//   connect and each search fold what is queued.
#include <QString>

#include <vector>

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

// Makes the index and its triggers, filled from the rows already there,
// unless the marker says they are current and they all exist (once per
// notebook, and again when the folding changes); on MariaDB then folds what
// is queued. Where they cannot be made (an SQLite without FTS5 or its
// trigram tokenizer, a server account without the right to make triggers)
// nothing is made and the search reads without it.
void EnsureIndex(db::Connection &C);

// True when the connection's notebook has the index.
bool HasIndex(db::Connection &C);

// MariaDB: the trigrams table (source, trigram, row key) and the queue of
// rows to fold (sequence, source, row key); a source is the position of its
// table in IndexedTables.
inline constexpr const char *GramsTable = "SearchGrams";
inline constexpr const char *QueueTable = "SearchQueue";
// Folds up to Limit queued rows (0: all) into trigrams and takes them from
// the queue; returns how many were taken. A row written meanwhile is queued
// again by its trigger, so it is folded as it now stands.
qint64 FoldQueued(db::Connection &C, qint64 Limit = 0);
// A trigram as the trigrams table keeps it: its three code points.
qint64 GramKey(char32_t A, char32_t B, char32_t C);
// The distinct trigrams of the folded text, in the order they first occur.
std::vector<qint64> TextGrams(const QString &Text);

// The FTS5 query of a term: every trigram of its folded text; empty when the
// term is too short for the index.
QString MatchQuery(const QString &Term);

}  // namespace qor::search
