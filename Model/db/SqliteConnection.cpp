#include "SqliteConnection.h"

#include <fcntl.h>
#include <sqlite3.h>

#include <QFileInfo>

#include <cerrno>
#include <cstdarg>
#include <mutex>
#include <string>

#include "unit_PrivateFiles.h"

#include "db/DateTimeText.h"

namespace qor::db {
namespace {

#ifdef F_OFD_SETLK
// Record locks belong to the process and all go when any descriptor of the
// file is closed: a file browser that reads the notebook to pick an icon
// drops the locks SQLite holds, another program then takes the notebook for
// unused, checkpoints it and deletes the live WAL, and every later write of
// this program lands in a deleted file. Locks of the open file description
// stay with SQLite's own descriptors and still conflict with the record
// locks of other programs.
int descriptionLockFcntl(int Fd, int Cmd, ...) {
  va_list args;
  va_start(args, Cmd);
  int rc;
  if (Cmd == F_SETLK || Cmd == F_SETLKW || Cmd == F_GETLK) {
    auto *lock = va_arg(args, struct flock *);
    struct flock own = *lock;
    own.l_pid = 0;  // required for description locks
    const int ofd = Cmd == F_SETLK ? F_OFD_SETLK : Cmd == F_SETLKW ? F_OFD_SETLKW : F_OFD_GETLK;
    rc = ::fcntl(Fd, ofd, &own);
    if (rc == -1 && errno == EINVAL) {
      rc = ::fcntl(Fd, Cmd, lock);  // a kernel without them
    } else if (Cmd == F_GETLK && rc == 0) {
      *lock = own;
    }
  } else if (Cmd == F_GETFD || Cmd == F_GETFL) {
    rc = ::fcntl(Fd, Cmd);
  } else {
    rc = ::fcntl(Fd, Cmd, va_arg(args, int));
  }
  va_end(args);
  return rc;
}
#endif

// Once, before the first file is opened: the VFS's calls are shared by all
// its connections.
void lockByDescription() {
#ifdef F_OFD_SETLK
  static std::once_flag once;
  std::call_once(once, [] {
    if (sqlite3_vfs *vfs = sqlite3_vfs_find("unix"); vfs && vfs->iVersion >= 3 && vfs->xSetSystemCall)
      vfs->xSetSystemCall(vfs, "fcntl", reinterpret_cast<sqlite3_syscall_ptr>(&descriptionLockFcntl));
  });
#endif
}

[[noreturn]] void fail(sqlite3 *db, const QString &sql = {}) {
  const int code = db ? sqlite3_extended_errcode(db) : SQLITE_CANTOPEN;
  const QString msg = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("cannot open database");
  throw EDatabaseError(msg, code, sql);
}

// Code points, each case-folded on its own, so that "_" takes a whole
// character and both sides fold alike.
std::vector<char32_t> folded(const QString &s) {
  std::vector<char32_t> out;
  out.reserve(size_t(s.size()));
  for (char32_t c : s.toUcs4()) out.push_back(QChar::toCaseFolded(c));
  return out;
}

// The same from UTF-8 text as SQLite hands it over, into a reused buffer
// (the LIKE function runs once per row).
void foldedUtf8(const unsigned char *p, int n, std::vector<char32_t> &out) {
  out.clear();
  const unsigned char *end = p + n;
  while (p < end) {
    char32_t c = *p++;
    int more = 0;
    if (c >= 0xF0) {
      c &= 0x07;
      more = 3;
    } else if (c >= 0xE0) {
      c &= 0x0F;
      more = 2;
    } else if (c >= 0xC0) {
      c &= 0x1F;
      more = 1;
    }
    for (; more > 0 && p < end; --more) c = (c << 6) | (*p++ & 0x3F);
    out.push_back(c < 0x80 ? ((c >= 'A' && c <= 'Z') ? c + 32 : c) : QChar::toCaseFolded(c));
  }
}

// Greedy matching that returns to the last "%" only: O(pattern x text)
// even for patterns with many "%" typed by a user.
bool likeMatch(const std::vector<char32_t> &p, const std::vector<char32_t> &t, char32_t esc) {
  constexpr size_t none = size_t(-1);
  size_t pi = 0, ti = 0, starP = none, starT = 0;
  while (ti < t.size()) {
    if (pi < p.size()) {
      const char32_t c = p[pi];
      if (c == U'%' && !(esc && c == esc)) {
        starP = ++pi;
        starT = ti;
        continue;
      }
      const bool escaped = esc && c == esc && pi + 1 < p.size();
      const char32_t want = escaped ? p[pi + 1] : c;
      if ((!escaped && c == U'_') || t[ti] == want) {
        pi += escaped ? 2 : 1;
        ++ti;
        continue;
      }
    }
    if (starP == none) return false;
    pi = starP;
    ti = ++starT;
  }
  while (pi < p.size() && p[pi] == U'%') ++pi;
  return pi == p.size();
}

QString argText(sqlite3_value *v) {
  const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
  return p ? QString::fromUtf8(p, sqlite3_value_bytes(v)) : QString();
}

void likeFunction(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  QChar esc;
  if (argc == 3) {
    const QString e = argText(argv[2]);
    if (e.size() != 1) {
      sqlite3_result_error(ctx, "ESCAPE expression must be a single character", -1);
      return;
    }
    esc = e[0];
  }
  // like(X, Y) implements "Y LIKE X". The folded pattern is kept with the
  // statement while the pattern argument stays the same.
  auto *pattern = static_cast<std::vector<char32_t> *>(sqlite3_get_auxdata(ctx, 0));
  if (!pattern) {
    pattern = new std::vector<char32_t>;
    foldedUtf8(sqlite3_value_text(argv[0]), sqlite3_value_bytes(argv[0]), *pattern);
    sqlite3_set_auxdata(ctx, 0, pattern, [](void *p) { delete static_cast<std::vector<char32_t> *>(p); });
    pattern = static_cast<std::vector<char32_t> *>(sqlite3_get_auxdata(ctx, 0));
    if (!pattern) {
      sqlite3_result_error_nomem(ctx);
      return;
    }
  }
  thread_local std::vector<char32_t> text;
  foldedUtf8(sqlite3_value_text(argv[1]), sqlite3_value_bytes(argv[1]), text);
  const char32_t e = esc.isNull() ? 0 : QChar::toCaseFolded(char32_t(esc.unicode()));
  sqlite3_result_int(ctx, likeMatch(*pattern, text, e) ? 1 : 0);
}

// Code points as UTF-8 (what SQLite hands back as text).
void appendUtf8(std::string &out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | ((c >> 18) & 0x07));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// qor_fold(X): X case-folded as LIKE folds it, so that an index of folded
// text finds exactly the substrings LIKE finds.
void foldFunction(sqlite3_context *ctx, int, sqlite3_value **argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  thread_local std::vector<char32_t> codes;
  foldedUtf8(sqlite3_value_text(argv[0]), sqlite3_value_bytes(argv[0]), codes);
  std::string out;
  out.reserve(size_t(sqlite3_value_bytes(argv[0])));
  for (char32_t c : codes) appendUtf8(out, c);
  sqlite3_result_text64(ctx, out.data(), out.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

class SqliteStatement final : public Statement {
 public:
  SqliteStatement(sqlite3 *db, const QString &sql) : FDb(db), FSql(sql) {
    const QByteArray utf8 = sql.toUtf8();
    if (sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &FStmt, nullptr) != SQLITE_OK) fail(db, sql);
  }
  ~SqliteStatement() override { sqlite3_finalize(FStmt); }

  void bind(int index, const Value &v) override {
    if (FExecuted) {
      sqlite3_reset(FStmt);
      FExecuted = false;
    }
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::monostate>(v)) {
      rc = sqlite3_bind_null(FStmt, index);
    } else if (auto p = std::get_if<qint64>(&v)) {
      rc = sqlite3_bind_int64(FStmt, index, *p);
    } else if (auto p = std::get_if<double>(&v)) {
      rc = sqlite3_bind_double(FStmt, index, *p);
    } else if (auto p = std::get_if<QString>(&v)) {
      const QByteArray u = p->toUtf8();
      rc = sqlite3_bind_text(FStmt, index, u.constData(), int(u.size()), SQLITE_TRANSIENT);
    } else if (auto p = std::get_if<QByteArray>(&v)) {
      rc = sqlite3_bind_blob(FStmt, index, p->constData(), int(p->size()), SQLITE_TRANSIENT);
    } else if (auto p = std::get_if<TDateTime>(&v)) {
      const QByteArray u = datetime::toText(*p).toUtf8();
      rc = sqlite3_bind_text(FStmt, index, u.constData(), int(u.size()), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK) fail(FDb, FSql);
  }

  void execute() override {
    sqlite3_reset(FStmt);
    FExecuted = true;
    step();
    FPending = FHasRow;
    FChanges = sqlite3_changes64(FDb);
    FLastId = sqlite3_last_insert_rowid(FDb);
  }

  bool next() override {
    if (!FExecuted) return false;
    if (FPending) {
      FPending = false;
      return FHasRow;
    }
    if (!FHasRow) return false;
    step();
    return FHasRow;
  }

  int columnCount() const override { return sqlite3_column_count(FStmt); }
  bool isNull(int c) const override { return sqlite3_column_type(FStmt, c) == SQLITE_NULL; }

  Value value(int c, ValueType type) const override {
    const int t = sqlite3_column_type(FStmt, c);
    if (t == SQLITE_NULL) return {};
    switch (type) {
      case ValueType::Integer:
        if (t == SQLITE_TEXT) return qor::db::toInt(Value(text(c)));
        return qint64(sqlite3_column_int64(FStmt, c));
      case ValueType::Real:
        return sqlite3_column_double(FStmt, c);
      case ValueType::Text:
        return text(c);
      case ValueType::Blob: {
        const void *p = sqlite3_column_blob(FStmt, c);
        return QByteArray(static_cast<const char *>(p), sqlite3_column_bytes(FStmt, c));
      }
      case ValueType::DateTime:
        if (t == SQLITE_INTEGER || t == SQLITE_FLOAT) return datetime::fromNumber(sqlite3_column_double(FStmt, c));
        {
          const auto *raw = reinterpret_cast<const char *>(sqlite3_column_text(FStmt, c));
          if (auto dt = datetime::fromCanonicalText(raw, sqlite3_column_bytes(FStmt, c))) return *dt;
          const QString s = text(c);
          if (s.trimmed().isEmpty()) return TDateTime();
          if (auto dt = datetime::fromText(s)) return *dt;
          throw EDatabaseError(QStringLiteral("Invalid date-time text '%1'").arg(s), 0, FSql);
        }
    }
    return {};
  }

  qint64 rowsAffected() const override { return FChanges; }
  qint64 lastInsertId() const override { return FLastId; }

 private:
  QString text(int c) const {
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(FStmt, c));
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(FStmt, c)) : QString();
  }
  void step() {
    const int rc = sqlite3_step(FStmt);
    if (rc == SQLITE_ROW) {
      FHasRow = true;
    } else if (rc == SQLITE_DONE) {
      FHasRow = false;
    } else {
      FHasRow = false;
      sqlite3_reset(FStmt);
      fail(FDb, FSql);
    }
  }

  sqlite3 *FDb;
  sqlite3_stmt *FStmt = nullptr;
  QString FSql;
  bool FExecuted = false, FHasRow = false, FPending = false;
  qint64 FChanges = 0, FLastId = 0;
};

}  // namespace

QString caseFolded(const QString &text) {
  QString out;
  out.reserve(text.size());
  for (char32_t c : text.toUcs4()) {
    const char32_t f = c < 0x80 ? ((c >= 'A' && c <= 'Z') ? c + 32 : c) : QChar::toCaseFolded(c);
    out += QString::fromUcs4(&f, 1);
  }
  return out;
}

bool unicodeLike(const QString &pattern, const QString &text, QChar escape) {
  return likeMatch(folded(pattern), folded(text), escape.isNull() ? 0 : QChar::toCaseFolded(char32_t(escape.unicode())));
}

SqliteConnection::SqliteConnection(const QString &path) : FPath(path) {
  lockByDescription();
  // A new notebook is its user's alone; SQLite gives its -wal and -shm files
  // the mode of the database file. One that exists keeps its mode.
  if (!path.isEmpty() && path != QLatin1String(":memory:") && !QFileInfo(path).exists()) CreatePrivateFile(path);
  const QByteArray p = path.toUtf8();
  // A connection is used by one thread at a time (workers open their own), so
  // SQLite's lock around every call on it is left out: it was a quarter of
  // reading a row.
  const int rc =
      sqlite3_open_v2(p.constData(), &FDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    const QString msg = FDb ? QString::fromUtf8(sqlite3_errmsg(FDb)) : QStringLiteral("out of memory");
    sqlite3_close(FDb);
    FDb = nullptr;
    throw EDatabaseError(QStringLiteral("Cannot open database file \"%1\": %2").arg(path, msg), rc);
  }
  sqlite3_extended_result_codes(FDb, 1);
  // A quoted name that matches no column must fail, not turn into a string.
  sqlite3_db_config(FDb, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
  sqlite3_db_config(FDb, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
  sqlite3_busy_timeout(FDb, 5000);
  try {
    // Fails here, not at the first query, when the file is not a database.
    execRaw("PRAGMA foreign_keys = ON");
    execRaw("PRAGMA journal_mode = WAL");
  } catch (...) {
    sqlite3_close(FDb);
    FDb = nullptr;
    throw;
  }
  for (int argc : {2, 3})
    sqlite3_create_function_v2(FDb, "like", argc, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, likeFunction, nullptr, nullptr,
                               nullptr);
  // Innocuous: the search index's triggers call it.
  sqlite3_create_function_v2(FDb, "qor_fold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr, foldFunction,
                             nullptr, nullptr, nullptr);
}

SqliteConnection::~SqliteConnection() { close(); }

Connection::Opener SqliteConnection::workerOpener(int) const {
  if (FPath.isEmpty() || FPath == QLatin1String(":memory:") || FPath.startsWith(QLatin1String("file:"))) return {};
  return [path = FPath]() -> std::unique_ptr<Connection> { return std::make_unique<SqliteConnection>(path); };
}

void SqliteConnection::close() {
  if (FDb) sqlite3_close_v2(FDb);
  FDb = nullptr;
}

void SqliteConnection::execRaw(const char *sql) {
  char *err = nullptr;
  if (sqlite3_exec(FDb, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    const QString msg = QString::fromUtf8(err ? err : "error");
    sqlite3_free(err);
    throw EDatabaseError(msg, sqlite3_extended_errcode(FDb), QString::fromUtf8(sql));
  }
}

std::unique_ptr<Statement> SqliteConnection::prepare(const QString &sql) {
  if (!FDb) throw EDatabaseError(QStringLiteral("The database is not open"));
  return std::make_unique<SqliteStatement>(FDb, sql);
}

QString SqliteConnection::quote(const QString &identifier) const {
  QString s = identifier;
  s.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  return QLatin1Char('"') + s + QLatin1Char('"');
}

void SqliteConnection::begin() { execRaw("BEGIN IMMEDIATE"); }
void SqliteConnection::commit() {
  try {
    execRaw("COMMIT");
  } catch (...) {
    // A COMMIT refused (a deferred constraint, a busy database) leaves the
    // transaction open: it is rolled back, so the next change starts its own.
    if (inTransaction() && sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK)
      qCDebug(lcData, "Rolling back after a failed commit: %s", sqlite3_errmsg(FDb));
    throw;
  }
}
void SqliteConnection::rollback() {
  if (inTransaction()) execRaw("ROLLBACK");
}
bool SqliteConnection::inTransaction() const { return FDb && !sqlite3_get_autocommit(FDb); }

}  // namespace qor::db
