// Another program on a notebook file, as a second seat or a shell tool is:
//   qor_other_seat FILE SQL...
// Runs each SQL text on a connection of its own (no waiting for locks),
// prints every row with its columns joined by "|", and closes the file as
// any program does. Exit code 0, or 1 with SQLite's message on stderr.
#include <sqlite3.h>

#include <cstdio>

namespace {

int printRow(void *, int Columns, char **Values, char **) {
  for (int c = 0; c < Columns; ++c) std::printf("%s%s", c ? "|" : "", Values[c] ? Values[c] : "");
  std::printf("\n");
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: qor_other_seat FILE SQL...\n");
    return 2;
  }
  sqlite3 *db = nullptr;
  if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "%s\n", db ? sqlite3_errmsg(db) : "cannot open");
    sqlite3_close(db);
    return 1;
  }
  int code = 0;
  for (int i = 2; i < argc && code == 0; ++i) {
    char *error = nullptr;
    if (sqlite3_exec(db, argv[i], printRow, nullptr, &error) != SQLITE_OK) {
      std::fprintf(stderr, "%s\n", error ? error : "error");
      code = 1;
    }
    sqlite3_free(error);
  }
  sqlite3_close(db);
  return code;
}
