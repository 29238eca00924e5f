/*
 * Reads and rewrites one section of a UTF-8 INI file line by line, keeping every line it does not
 * touch. Each public call starts from ReadLines and locates the section with findSection. Reads
 * then scan it in ReadRaw, while writes edit the line list in Store, which hands the whole list to
 * WriteLines for an atomic replace. EncodeValue and DecodeValue convert between a value and its
 * stored text, and the typed readers decode the raw text before parsing it. Nothing is cached
 * between calls, so changes by other writers show on the next call.
 */
#include "unit_IniWorker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <charconv>
#include <climits>

#include "unit_ConfigPaths.h"

namespace {

bool isComment(const QString &trimmed) { return trimmed.startsWith(';') || trimmed.startsWith('#'); }

// The section name of a "[name]" line, or a null QString.
QString sectionOf(const QString &trimmed) {
  if (trimmed.size() >= 2 && trimmed.startsWith('[') && trimmed.endsWith(']'))
    return trimmed.mid(1, trimmed.size() - 2).trimmed();
  return QString();
}

// Splits "name=value"; false for lines that are no assignment.
bool splitAssignment(const QString &line, QString &name, QString &value) {
  // A line with no '=' or with '=' at position 0 is no assignment; the value is everything after
  // the first '=', untrimmed, so "a=b=c" gives name a and value b=c.
  const qsizetype eq = line.indexOf('=');
  if (eq <= 0) return false;
  name = line.left(eq).trimmed();
  value = line.mid(eq + 1);
  return !name.isEmpty();
}

// Range of the section's body in Lines: [begin, end). begin < 0 when absent.
void findSection(const QStringList &lines, const QString &section, qsizetype &begin, qsizetype &end) {
  // Only the first header matching the name, regardless of case, is used; its body runs from the
  // next line up to the next header of any name, so a second "[Settings]" later in the file is
  // never read or edited.
  begin = -1;
  end = lines.size();
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QString s = sectionOf(lines[i].trimmed());
    if (s.isNull()) continue;
    if (begin >= 0) {
      end = i;
      return;
    }
    if (s.compare(section, Qt::CaseInsensitive) == 0) begin = i + 1;
  }
}

}  // namespace

TIniWorker::TIniWorker(const QString &FileName, const QString &Section, TAccess Access, bool PrivateFile)
    : FFileName(FileName), FSection(Section), FAccess(Access), FPrivateFile(PrivateFile) {}

bool TIniWorker::FileExists() const { return QFileInfo(FFileName).isFile(); }

QString TIniWorker::EncodeValue(const QString &Value) {
  // Quoting is needed for edge blanks (trimmed on reading), a leading '"' (unquoted on reading)
  // and any control character, which would split the line; " a" is written as "\" a\"", and other
  // control characters below become two-digit hex such as \x01.
  bool quote = !Value.isEmpty() && (Value.front().isSpace() || Value.back().isSpace() || Value.front() == '"');
  for (QChar c : Value)
    if (c.unicode() < 0x20 || c.unicode() == 0x7f) quote = true;
  if (!quote) return Value;
  QString out = QStringLiteral("\"");
  for (QChar c : Value) {
    switch (c.unicode()) {
      case '\\':
        out += QLatin1String("\\\\");
        break;
      case '"':
        out += QLatin1String("\\\"");
        break;
      case '\n':
        out += QLatin1String("\\n");
        break;
      case '\r':
        out += QLatin1String("\\r");
        break;
      case '\t':
        out += QLatin1String("\\t");
        break;
      default:
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
          out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
          out += c;
    }
  }
  out += '"';
  return out;
}

QString TIniWorker::DecodeValue(const QString &Raw) {
  const QString t = Raw.trimmed();
  // The raw text is trimmed first, so unquoted values lose edge blanks; only text of at least two
  // characters that starts and ends with '"' is unescaped.
  if (t.size() < 2 || !t.startsWith('"') || !t.endsWith('"')) return t;
  QString out;
  const qsizetype last = t.size() - 1;
  for (qsizetype i = 1; i < last; ++i) {
    QChar c = t[i];
    // A backslash right before the closing quote has nothing to escape and is kept literally.
    if (c != '\\' || i + 1 >= last) {
      out += c;
      continue;
    }
    c = t[++i];
    switch (c.unicode()) {
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'x': {
        bool ok = false;
        const uint code = t.mid(i + 1, 2).toUInt(&ok, 16);
        // The escape is taken only when two characters remain before the closing quote and they
        // parse as hex; otherwise the backslash is dropped and just the 'x' kept.
        if (ok && i + 2 < last) {
          out += QChar(code);
          i += 2;
        } else {
          out += c;
        }
        break;
      }
      default:
        out += c;  // \\ and \" and anything unknown: the character itself
    }
  }
  return out;
}

QStringList TIniWorker::ReadLines() const {
  QFile f(FFileName);
  if (!f.exists()) return {};
  if (!f.open(QIODevice::ReadOnly))
    throw ESettings("Could not read the settings file " + FFileName.toStdString() + ": " + f.errorString().toStdString());
  QByteArray data = f.readAll();
  // A UTF-8 byte order mark is dropped so it does not stick to the first name, and a trailing CR
  // is removed per line, so CRLF files read the same.
  if (data.startsWith("\xEF\xBB\xBF")) data.remove(0, 3);
  QStringList lines = QString::fromUtf8(data).split('\n');
  for (QString &l : lines)
    if (l.endsWith('\r')) l.chop(1);
  // The newline WriteLines puts after the last line yields one empty element here; dropping it
  // keeps each read-write cycle from adding a blank line.
  if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
  return lines;
}

void TIniWorker::WriteLines(const QStringList &Lines) {
  if (FAccess == ReadOnly) throw ESettings("The settings file " + FFileName.toStdString() + " is open read-only");
  const QFileInfo info(FFileName);
  if (FPrivateFile)
    EnsurePrivateFolder(info.absolutePath());
  else if (!QDir().mkpath(info.absolutePath()))
    throw ESettings("Could not create the folder " + info.absolutePath().toStdString());
  // The target is only replaced on commit, so a failure anywhere leaves the old file whole.
  QSaveFile f(FFileName);
  if (!f.open(QIODevice::WriteOnly))
    throw ESettings("Could not write the settings file " + FFileName.toStdString() + ": " + f.errorString().toStdString());
  // Whatever the umask, and whatever mode an older file had.
  if (FPrivateFile) f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  QByteArray out;
  for (const QString &l : Lines) {
    out += l.toUtf8();
    out += '\n';
  }
  f.write(out);
  if (!f.commit())
    throw ESettings("Could not write the settings file " + FFileName.toStdString() + ": " + f.errorString().toStdString());
}

QString TIniWorker::ReadRaw(const QString &Name) const {
  const QStringList lines = ReadLines();
  qsizetype begin, end;
  findSection(lines, FSection, begin, end);
  if (begin < 0) return QString();
  QString name, value;
  for (qsizetype i = begin; i < end; ++i) {
    const QString trimmed = lines[i].trimmed();
    if (isComment(trimmed) || !splitAssignment(lines[i], name, value)) continue;
    // A name with nothing after '=' gives an empty but non-null string, which callers can tell
    // apart from an absent name; the first matching line wins.
    if (name.compare(Name, Qt::CaseInsensitive) == 0) return value.isNull() ? QString("") : value;
  }
  return QString();
}

void TIniWorker::Store(const QString &Name, const QString *Value) {
  QStringList lines = ReadLines();
  qsizetype begin, end;
  findSection(lines, FSection, begin, end);
  const QString newLine = Value ? Name + '=' + EncodeValue(*Value) : QString();
  // Without the section a delete has nothing to do; a write appends the header and the line, after
  // a blank separator unless the file already ends with one.
  if (begin < 0) {
    if (!Value) return;
    if (!lines.isEmpty() && !lines.back().trimmed().isEmpty()) lines << QString();
    lines << '[' + FSection + ']' << newLine;
    WriteLines(lines);
    return;
  }
  // Starting at the header's index puts the new line right after the header when the section has
  // no assignment; otherwise it follows the last assignment, leaving trailing comments and blank
  // lines below it.
  qsizetype lastAssignment = begin - 1;
  QString name, value;
  for (qsizetype i = begin; i < end; ++i) {
    if (isComment(lines[i].trimmed()) || !splitAssignment(lines[i], name, value)) continue;
    if (name.compare(Name, Qt::CaseInsensitive) == 0) {
      if (Value)
        lines[i] = newLine;
      else
        lines.removeAt(i);
      WriteLines(lines);
      return;
    }
    lastAssignment = i;
  }
  if (!Value) return;
  lines.insert(lastAssignment + 1, newLine);
  WriteLines(lines);
}

void TIniWorker::WriteValue(const QString &Name, int Value) {
  const QString text = QString::number(Value);
  Store(Name, &text);
}

void TIniWorker::WriteValue(const QString &Name, const QString &Value) { Store(Name, &Value); }

int TIniWorker::ReadValue(const QString &Name, int Default) {
  const QString raw = ReadRaw(Name);
  if (raw.isNull()) return Default;
  // Characters outside Latin-1 become '?' and fail the parse; one optional sign, then decimal,
  // "0x" hex or "$" hex are accepted, so "-0x1F" gives -31 and "$FF" gives 255.
  const QByteArray text = DecodeValue(raw).toLatin1();
  const char *first = text.constData();
  const char *last = first + text.size();
  int base = 10;
  bool negative = false;
  if (first != last && (*first == '-' || *first == '+')) negative = *first++ == '-';
  if (last - first > 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X')) {
    base = 16;
    first += 2;
  } else if (first != last && *first == '$') {
    base = 16;
    ++first;
  }
  long long v = 0;
  const auto [ptr, ec] = std::from_chars(first, last, v, base);
  // Empty text, a bare sign, or trailing characters as in "12a" give Default.
  if (ec != std::errc() || ptr != last || first == last) return Default;
  if (negative) v = -v;
  // Parsing as long long lets a value just past int range, such as 2147483648, be caught here and
  // give Default instead of wrapping.
  if (v < INT_MIN || v > INT_MAX) return Default;
  return static_cast<int>(v);
}

QString TIniWorker::ReadValue(const QString &Name, const QString &Default) {
  const QString raw = ReadRaw(Name);
  return raw.isNull() ? Default : DecodeValue(raw);
}

void TIniWorker::UpdateValue(const QString &Name, const QString &Value) {
  // QString treats null and empty as equal, so an empty Value for an absent name writes nothing;
  // otherwise the file is rewritten only when the decoded value changes.
  if (ReadValue(Name, QString()) != Value) WriteValue(Name, Value);
}

bool TIniWorker::ValueExists(const QString &Name) { return !ReadRaw(Name).isNull(); }

void TIniWorker::DeleteValue(const QString &Name) { Store(Name, nullptr); }
