/*
 * Signs an item by turning its stored records into one canonical text, hashing that text with
 * SHA-256 and saving both in a signature row, and later checks a signature by reading the rows
 * again and rebuilding the text. There are two kinds of text. The first is unmarked and unescaped,
 * and its numbers depend on a decimal separator. The current kind starts with kCurrentMark,
 * escapes each field and carries the SHA-256 of each file's stored bytes and picture. Before
 * signing, a caller gets those digests through StoredFileRefs and ReadFileDigests, and
 * CheckSignature recovers them from the signed text with SignedDigests.
 */
#include "models/unit_SignatureModel.h"

#include <QCryptographicHash>
#include <algorithm>
#include <charconv>
#include <cmath>

#include <QFile>
#include <QUuid>

#include "Bcrypt.h"
#include "unit_AuditWriter.h"
#include "unit_FileStore.h"
#include "unit_KeyBatches.h"
#include "orm/Projection.h"
#include "util/unit_TempFolder.h"

using namespace qor;
using namespace qor::orm;

// Takes a single row through the manager's query: one signature is enough to answer.
bool ItemHasSignature(TObjectManager &Manager, qint32 ItemId) {
  static const TSignatureDictionary Dic;
  return !Manager.Query<TSignature>().Where(Eq(Dic.ItemId(), ItemId)).Take(1).List().empty();
}

// Counts the signature rows with a direct statement on the connection, ending in the manager's
// locking-read clause and run inside Manager.Statements, so the answer comes from the stored rows
// rather than from entities the manager holds.
bool ItemSignedNow(TObjectManager &Manager, qint32 ItemId) {
  auto &c = Manager.Connection();
  return Manager.Statements([&] {
    return db::toInt(c.scalar("SELECT COUNT(*) FROM " + c.quote(QStringLiteral("Signatures")) + " WHERE " +
                                  c.quote(QStringLiteral("ItemId")) + " = ?" + Manager.LockingRead(),
                              {qint64(ItemId)}, db::ValueType::Integer)) > 0;
  });
}

// Writes 15 significant digits in general format and rewrites the exponent. For example, 1e20
// gives "1e+20", which becomes mantissa "1" and exponent "20", so "1E20"; 1.5e-07 becomes
// "1.5E-7". With ',' as separator, 0.5 gives "0,5". Assigning 0 turns -0.0 into +0.0.
QString TSignatureModel::FloatText(double Value, QChar DecimalSeparator) {
  if (std::isnan(Value)) return QStringLiteral("NAN");
  if (std::isinf(Value)) return Value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
  if (Value == 0) Value = 0;  // no "-0"
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, Value, std::chars_format::general, 15);
  QString s = QString::fromLatin1(buf, int(r.ptr - buf));
  // "1e+20" -> "1E20", "1.5e-07" -> "1.5E-7"
  const int e = s.indexOf(QLatin1Char('e'));
  if (e >= 0) {
    QString mant = s.left(e), exp = s.mid(e + 1);
    const bool neg = exp.startsWith(QLatin1Char('-'));
    if (neg || exp.startsWith(QLatin1Char('+'))) exp.remove(0, 1);
    while (exp.size() > 1 && exp.startsWith(QLatin1Char('0'))) exp.remove(0, 1);
    s = mant + QLatin1Char('E') + (neg ? QStringLiteral("-") : QString()) + exp;
  }
  if (DecimalSeparator != QLatin1Char('.')) s.replace(QLatin1Char('.'), DecimalSeparator);
  return s;
}

namespace {
// Sorts by Id so a record's place in the text does not depend on the collection's order; the
// stable sort keeps records with equal Ids in the order they came.
template <class T>
std::vector<std::shared_ptr<T>> byKey(std::vector<std::shared_ptr<T>> list) {
  std::stable_sort(list.begin(), list.end(), [](const auto &a, const auto &b) { return a->Id < b->Id; });
  return list;
}
}  // namespace

// The first kind of text: fields are joined by '|' without escaping. An entry that is not a
// TProtocol adds only its tag and key, so its record is shorter than a protocol's. Only
// CheckSignature and ComputeItemHash use this text.
QString TSignatureModel::BuildItemContent(const TItem &Item, QChar DecimalSeparator) {
  QString t;
  const auto field = [&t](const QString &v) { t += v + QLatin1Char('|'); };
  const auto num = [&field](qint64 v) { field(QString::number(v)); };
  field(QStringLiteral("ITEM"));
  num(Item.Id);
  field(Item.Title);
  field(Item.Description);
  num(int(Item.Level));
  num(int(Item.Type_));
  for (const auto &e : byKey(Item.Entries.Items())) {
    field(QStringLiteral("ENTRY"));
    num(e->Id);
    if (auto p = std::dynamic_pointer_cast<TProtocol>(e)) {
      field(p->Title);
      field(p->FormData);
    }
  }
  for (const auto &f : byKey(Item.Files.Items())) {
    field(QStringLiteral("FILE"));
    num(f->Id);
    field(f->Title);
    field(f->Hash);
  }
  for (const auto &v : byKey(Item.Values.Items())) {
    field(QStringLiteral("VALUE"));
    num(v->Id);
    field(FloatText(v->Value, DecimalSeparator));
    field(FloatText(v->Tol, DecimalSeparator));
  }
  return t;
}

namespace {

// The shortest text that reads back as the same double, "." always.
QString exactNumber(double Value) {
  if (std::isnan(Value)) return QStringLiteral("NAN");
  if (std::isinf(Value)) return Value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
  if (Value == 0) Value = 0;  // no "-0"
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, Value);
  return QString::fromLatin1(buf, int(r.ptr - buf));
}

// A field of the current kind's text: "|" ends it, "\" escapes.
QString escaped(QString Text) {
  Text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
  Text.replace(QLatin1Char('|'), QStringLiteral("\\|"));
  return Text;
}

// Undoes escaped: a backslash takes the next character literally, and a backslash at the very end
// is kept as it is. Text after the last unescaped '|' is dropped, so "a\|b|c|" gives ["a|b", "c"].
QStringList fieldsOf(const QString &Text) {
  QStringList out;
  QString field;
  for (qsizetype i = 0; i < Text.size(); ++i) {
    const QChar c = Text[i];
    if (c == QLatin1Char('\\') && i + 1 < Text.size()) {
      field += Text[++i];
    } else if (c == QLatin1Char('|')) {
      out << field;
      field.clear();
    } else {
      field += c;
    }
  }
  return out;
}

const QString kCurrentMark = QStringLiteral("QOR-SIGNED|2|");

// Any record type other than EXP_CONDITION is written as TEST_RESULT.
const char *recTypeName(TRecType Type) { return Type == TRecType::EXP_CONDITION ? "EXP_CONDITION" : "TEST_RESULT"; }

}  // namespace

// Every record has a fixed number of fields, which SignedDigests relies on: ITEM 6, ENTRY 4 (an
// entry that is not a protocol gets two empty fields), FILE 7 and VALUE 9.
QString TSignatureModel::BuildSignedContent(const TItem &Item, const TFileDigests &Digests) {
  QString t = kCurrentMark;
  const auto field = [&t](const QString &v) { t += escaped(v) + QLatin1Char('|'); };
  const auto num = [&field](qint64 v) { field(QString::number(v)); };
  field(QStringLiteral("ITEM"));
  num(Item.Id);
  field(Item.Title);
  field(Item.Description);
  num(int(Item.Level));
  num(int(Item.Type_));
  for (const auto &e : byKey(Item.Entries.Items())) {
    const auto p = std::dynamic_pointer_cast<TProtocol>(e);
    field(QStringLiteral("ENTRY"));
    num(e->Id);
    field(p ? p->Title : QString());
    field(p ? p->FormData : QString());
  }
  for (const auto &f : byKey(Item.Files.Items())) {
    const auto digest = Digests.find(f->Id);
    // A file without a digest ends the build with an empty text rather than a partial one;
    // SignItem refuses to sign on this empty result.
    if (digest == Digests.end()) return {};
    const auto type = f->FileType.Get();
    field(QStringLiteral("FILE"));
    num(f->Id);
    field(f->Title);
    field(type ? type->Ext : QString());
    field(f->Hash);
    field(digest->second.Bytes);
    field(digest->second.Picture);
  }
  for (const auto &v : byKey(Item.Values.Items())) {
    const auto type = v->ValueType.Get();
    field(QStringLiteral("VALUE"));
    num(v->Id);
    num(type ? type->Id : 0);
    field(type ? type->Symbol : QString());
    field(type ? type->Title : QString());
    field(type ? type->Units : QString());
    field(QString::fromLatin1(recTypeName(v->RecType)));
    field(exactNumber(v->Value));
    field(exactNumber(v->Tol));
  }
  return t;
}

// Walks the records by their fixed lengths and stops at an unknown tag or a record cut short,
// keeping the files read up to then. A FILE record whose key does not parse as a number is
// skipped. Text without the current mark gives no digests.
TFileDigests TSignatureModel::SignedDigests(const QString &SignedContent) {
  TFileDigests out;
  if (!SignedContent.startsWith(kCurrentMark)) return out;
  const QStringList f = fieldsOf(SignedContent.mid(kCurrentMark.size()));
  // Records of a fixed length each; FILE|key|title|extension|row's MD5|
  // SHA-256 of the bytes|SHA-256 of the picture|.
  const std::map<QString, qsizetype> lengths{{QStringLiteral("ITEM"), 6},
                                             {QStringLiteral("ENTRY"), 4},
                                             {QStringLiteral("FILE"), 7},
                                             {QStringLiteral("VALUE"), 9}};
  for (qsizetype i = 0; i < f.size();) {
    const auto length = lengths.find(f[i]);
    if (length == lengths.end() || i + length->second > f.size()) break;
    if (f[i] == QLatin1String("FILE")) {
      bool ok = false;
      const qint32 id = f[i + 1].toInt(&ok);
      if (ok) out[id] = {f[i + 5], f[i + 6]};
    }
    i += length->second;
  }
  return out;
}

// The content's UTF-8 bytes are hashed and the hash is returned as lowercase hex; CheckSignature
// lowercases the stored hash before comparing.
QString TSignatureModel::HashText(const QString &Content) {
  return QString::fromLatin1(QCryptographicHash::hash(Content.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString TSignatureModel::ComputeItemHash(const TItem &Item) const { return HashText(BuildItemContent(Item)); }

// Returns false for missing input, a wrong password or an item already signed. Each refusal after
// the unit of work starts returns before Commit. Missing file digests raise an exception instead.
bool TSignatureModel::SignItem(const std::shared_ptr<TItem> &Item, const std::shared_ptr<TUser> &User, const QString &Password,
                               const QString &Meaning, const QString &Comment, const TFileDigests &Digests) {
  if (!Item || !User || Item->Id <= 0) return false;
  if (!TBCrypt::CheckPassword(Password, User->Password)) return false;
  if (IsSigned(Item->Id)) return false;
  TUnitOfWork work(FManager);
  // Every write under the item (a value, file or note added on any node)
  // meets this one, and so does an edit of the item: its row is written.
  FManager.MovePlaces<TItem>({Item->Id}, TObjectManager::TPlace::Both);
  FManager.Touch<TItem>(Item->Id, {{QStringLiteral("IsDeleted"), qint64(0)}});
  // Checked again after the item's row has been written in this transaction, so a signature saved
  // by another session since IsSigned is seen here.
  if (ItemSignedNow(FManager, Item->Id)) return false;
  // The content as stored now, read on this transaction by a manager of its
  // own: nothing this session holds or has pending enters the hash.
  TObjectManager fresh(std::shared_ptr<db::Connection>(&FManager.Connection(), [](db::Connection *) {}), FManager.Schema());
  const auto stored = fresh.Find<TItem>(Item->Id);
  if (!stored) return false;
  const QString content = BuildSignedContent(*stored, Digests);
  if (content.isEmpty())
    throw std::runtime_error("What is stored for the item's files was not read before signing: the item is not signed.");
  auto sig = std::make_shared<TSignature>();
  sig->ItemId = Item->Id;
  sig->UserId = User->Id;
  sig->UserName = User->FirstName + QLatin1Char(' ') + User->LastName;
  sig->SignedDate = TDateTime::Now();
  sig->Meaning = Meaning;
  sig->Comment = Comment;
  sig->SignedContent = content;
  sig->ContentHash = HashText(content);
  // Flushed before the audit entry and the commit, so the signature row is written in the same
  // transaction as the log.
  FManager.Save(sig);
  FManager.Flush();
  WriteAuditLog(FManager, aetSignature, Item->Id, aoCreate, User->Id,
                QStringLiteral("Signed item \"%1\" (%2)").arg(stored->Title, Meaning));
  work.Commit();
  return true;
}

std::shared_ptr<TSignature> TSignatureModel::GetSignature(qint32 ItemId) {
  // As stored: a row this session's manager holds may be older than it.
  TObjectManager fresh(std::shared_ptr<db::Connection>(&FManager.Connection(), [](db::Connection *) {}), FManager.Schema());
  return latest(fresh, ItemId);
}

// The newest signature by SignedDate, with the higher Id breaking ties; null when the item has
// none.
std::shared_ptr<TSignature> TSignatureModel::latest(TObjectManager &Manager, qint32 ItemId) {
  auto rows = Manager.Query<TSignature>()
                  .Where(Eq(Dic.ItemId(), ItemId))
                  .OrderBy(Dic.SignedDate(), false)
                  .OrderBy(Dic.Id(), false)
                  .Take(1)
                  .List();
  return rows.empty() ? nullptr : rows.front();
}

std::vector<qint32> TSignatureModel::GetSignedItemIds(qint32 ProjectID, qint32 FolderID) {
  // Keys only, in one statement from the signatures' side (few beside the
  // folder's items): no item or signature entity is made.
  auto &c = FManager.Connection();
  const auto q = [&](const char *Name) { return c.quote(QString::fromLatin1(Name)); };
  // DISTINCT because an item may have several signatures; only items that are not deleted and sit
  // in exactly this project and folder are counted.
  auto st = c.prepare("SELECT DISTINCT s." + q("ItemId") + " FROM " + q("Signatures") + " s JOIN " + q("Items") + " i ON i." +
                      q("ID") + " = s." + q("ItemId") + " WHERE i." + q("ProjectID") + " = ? AND i." + q("FolderID") +
                      " = ? AND i." + q("IsDeleted") + " = ?");
  st->bindAll({qint64(ProjectID), qint64(FolderID), qint64(0)});
  st->execute();
  std::vector<qint32> out;
  while (st->next()) out.push_back(qint32(db::toInt(st->value(0, db::ValueType::Integer))));
  std::sort(out.begin(), out.end());
  return out;
}

std::set<qint32> TSignatureModel::SignedAmong(const std::vector<qint32> &ItemIds) {
  std::set<qint32> out;
  // An empty list returns without any statement. Otherwise the whole key list is bound as one
  // parameter through KeyListSql/KeyListParam.
  if (ItemIds.empty()) return out;
  auto &c = FManager.Connection();
  auto st = c.prepare("SELECT DISTINCT " + c.quote("ItemId") + " FROM " + c.quote("Signatures") + " WHERE " + c.quote("ItemId") +
                      " IN (" + FManager.KeyListSql() + ")");
  st->bind(1, TObjectManager::KeyListParam(std::vector<qint64>(ItemIds.begin(), ItemIds.end())));
  st->execute();
  while (st->next()) out.insert(qint32(db::toInt(st->value(0, db::ValueType::Integer))));
  return out;
}

TSignatureCheck TSignatureModel::CheckSignature(qint32 ItemId) {
  TSignatureCheck check;
  // A private manager on the same connection: fresh rows, the signature's
  // too, and nothing of the shared manager's cache or pending changes enters
  // the check.
  TObjectManager fresh(std::shared_ptr<db::Connection>(&FManager.Connection(), [](db::Connection *) {}), FManager.Schema());
  // Signed stays false when there is no signature or the item is no longer found.
  const auto sig = latest(fresh, ItemId);
  if (!sig) return check;
  const auto item = fresh.Find<TItem>(ItemId);
  if (!item) return check;
  check.Signed = true;
  const QString stored = sig->ContentHash.toLower();
  const QString signedText = sig->SignedContent;
  TFileDigests digests;
  if (signedText.startsWith(kCurrentMark)) {
    check.Kind = TSignatureKind::Current;
    digests = SignedDigests(signedText);
    // The text kept is the one signed, and the rows still give it.
    check.RecordsMatch = HashText(signedText) == stored && BuildSignedContent(*item, digests) == signedText;
  } else {
    // The first kind was written with the signer's decimal separator.
    check.RecordsMatch = HashText(BuildItemContent(*item)) == stored ||
                         HashText(BuildItemContent(*item, QLatin1Char(','))) == stored;
  }
  // A first-kind signature yields no digests, so each of its files gets an empty TFileDigest.
  for (const auto &f : byKey(item->Files.Items())) {
    const auto d = digests.find(f->Id);
    check.Files.push_back({f->Id, f->Title, f->FullName(), f->Hash, d == digests.end() ? TFileDigest{} : d->second});
  }
  return check;
}

void TSignatureModel::RecordVerification(qint32 ItemId, qint32 UserId, const QString &Description) {
  // The verification goes into the audit log in a unit of work of its own.
  TUnitOfWork work(FManager);
  WriteAuditLog(FManager, aetSignature, ItemId, aoUpdate, UserId, Description);
  work.Commit();
}

// Fetches a copy of the stored file into a private temporary folder under a random name and hashes
// the copy. TRemove's destructor deletes the copy on every return path. On failure it returns
// empty and writes the reason to Failure when one is given.
QString StoredSha256(IFileStore &Store, const QString &Path, QString *Failure) {
  const QString folder = PrivateTempSubFolder(QStringLiteral("digest"));
  if (folder.isEmpty()) {
    if (Failure) *Failure = QStringLiteral("No private temporary folder to read %1 into").arg(Path);
    return {};
  }
  const QString copy = folder + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::Id128);
  struct TRemove {
    QString File;
    ~TRemove() { QFile::remove(File); }
  } remove{copy};
  if (Store.Fetch(Path, copy).isEmpty()) {
    if (Failure) *Failure = Store.Failure();
    return {};
  }
  QFile f(copy);
  QCryptographicHash sha(QCryptographicHash::Sha256);
  if (!f.open(QIODevice::ReadOnly) || !sha.addData(&f)) {
    if (Failure) *Failure = QStringLiteral("Cannot read the copy of %1: %2").arg(Path, f.errorString());
    return {};
  }
  return QString::fromLatin1(sha.result().toHex());
}

std::vector<TStoredFilePlace> StoredFileRefs(TObjectManager &Manager, const TItem &Item, TStoreLayout Layout) {
  std::vector<TStoredFilePlace> out;
  // When the project is not found, the bytes path is left empty; the preview path needs only the
  // item and file keys.
  const auto project = Manager.Find<TProject>(Item.ProjectID);
  for (const auto &f : Item.Files.Items())
    out.push_back({f->Id, f->Title,
                   project ? StoredFilePath(Layout, project->FileFolder, Item.FolderName(), f->FullName()) : QString(),
                   StoredPreviewPath(Layout, Item.Id, f->Id)});
  return out;
}

// Returns nullopt at the first file whose bytes cannot be read. With AbsentIsEmpty, bytes with no
// path or absent from the store are signed as an empty digest instead.
std::optional<TFileDigests> ReadFileDigests(const std::vector<TStoredFilePlace> &Files, IFileStore &Store, bool AbsentIsEmpty,
                                            QString *Failure) {
  TFileDigests out;
  for (const TStoredFilePlace &f : Files) {
    TFileDigest d;
    QString why;
    d.Bytes = f.Bytes.isEmpty() ? QString() : StoredSha256(Store, f.Bytes, &why);
    if (d.Bytes.isEmpty() && !(AbsentIsEmpty && (f.Bytes.isEmpty() || Store.Absent(f.Bytes)))) {
      if (Failure)
        *Failure = QStringLiteral("The stored bytes of \"%1\" cannot be read%2")
                       .arg(f.Title, why.isEmpty() ? QString() : QStringLiteral(": ") + why);
      return std::nullopt;
    }
    // A picture that is not there is signed as none.
    if (!Store.Absent(f.Picture)) d.Picture = StoredSha256(Store, f.Picture);
    out[f.Id] = d;
  }
  return out;
}
