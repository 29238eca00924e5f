#pragma once
// Electronic signatures of items: signing with a hash of the item's content,
// the frozen-item guard, and the integrity check of signed items.
#include <QChar>

#include <map>
#include <set>
#include <vector>

#include "entities/Entities.h"
#include "unit_QORDB_Dictionary.h"
#include "unit_TQORModel.h"

class IFileStore;
enum class TStoreLayout;

// True when at least one signature row names the item; the guard of every
// content change of an item.
bool ItemHasSignature(TObjectManager &Manager, qint32 ItemId);
// The same, inside a change's transaction, as committed now (a locking read
// on MariaDB): the guard of a change that holds the item's place.
bool ItemSignedNow(TObjectManager &Manager, qint32 ItemId);

// What a signature covers. The first kind (made before): the item's rows,
// each file by its row's MD5 and each value by its numbers, in the decimal
// separator of whoever signed. The current kind adds each value's type and
// role, each file's type and the SHA-256 of its stored bytes (and of its
// preview picture as stored when signed), numbers with "." always; the
// signed text is kept with the signature.
enum class TSignatureKind { First = 1, Current = 2 };

// The SHA-256 (64 lower-case hex digits) of what is stored for one file:
// its bytes (empty: none were stored) and its preview picture (empty: none).
struct TFileDigest {
  QString Bytes, Picture;
};
using TFileDigests = std::map<qint32, TFileDigest>;

// A file of a signed item and what its stored bytes must hash to.
struct TSignedFile {
  qint32 Id = 0;
  QString Title, FullName;
  QString Hash;     // the row's MD5, which a signature of the first kind covers
  TFileDigest Signed;  // a signature of the current kind: what was stored when signed
};

// A signature read against the item as stored now.
struct TSignatureCheck {
  bool Signed = false;        // the item exists and carries a signature
  TSignatureKind Kind = TSignatureKind::First;
  bool RecordsMatch = false;  // the rows are what was signed (the stored bytes are the caller's to read)
  std::vector<TSignedFile> Files;  // in key order
};

class TSignatureModel : public TManagerModel {
 public:
  explicit TSignatureModel(TObjectManager &Manager) : TManagerModel(Manager) {}

  bool IsSigned(qint32 ItemId) { return ItemHasSignature(FManager, ItemId); }
  // SHA-256 (64 lowercase hex digits) of the item's content text of the first kind as held in memory.
  QString ComputeItemHash(const TItem &Item) const;
  // False for a wrong password and for an item that carries a signature
  // already. One unit of work: the item's place and row are written first,
  // so a write under it or an edit of it at the same moment (on any node)
  // conflicts, then the guard and the content hashed are read as stored.
  // Digests holds what is stored for each of the item's files now (one
  // entry per file; ReadFileDigests); a file without one raises, so an item
  // with files is signed only with them.
  bool SignItem(const std::shared_ptr<TItem> &Item, const std::shared_ptr<TUser> &User, const QString &Password,
                const QString &Meaning, const QString &Comment, const TFileDigests &Digests = {});
  // The signature with the latest SignedDate as stored now (not as this
  // manager may hold it); nullptr when none.
  std::shared_ptr<TSignature> GetSignature(qint32 ItemId);
  // Keys (ascending) of the signed, not deleted items of that project and folder.
  std::vector<qint32> GetSignedItemIds(qint32 ProjectID, qint32 FolderID);
  // Those of the items that carry a signature, in one statement.
  std::set<qint32> SignedAmong(const std::vector<qint32> &ItemIds);
  // The item's latest signature read against its rows as stored now (read
  // afresh, so edits made behind this manager's back are seen), with what
  // each file's stored bytes must hash to.
  TSignatureCheck CheckSignature(qint32 ItemId);
  // True when the item exists, is signed, and its stored rows are what was
  // signed. The same answer in every locale.
  bool VerifyIntegrity(qint32 ItemId) { return CheckSignature(ItemId).RecordsMatch; }
  // The audit row of one verification by the user, in a unit of work of its own.
  void RecordVerification(qint32 ItemId, qint32 UserId, const QString &Description);

  // The canonical content text of the first kind: "ITEM|12|Anneal||2|1|ENTRY|40|N|x|VALUE|7|1.5|0|".
  // Entries, files and values in ascending key order; reals in the shortest
  // form of up to 15 significant digits with DecimalSeparator.
  static QString BuildItemContent(const TItem &Item, QChar DecimalSeparator = QLatin1Char('.'));
  // The content text of the current kind; empty when Digests lacks a file.
  static QString BuildSignedContent(const TItem &Item, const TFileDigests &Digests);
  // What a text of the current kind says was stored for each file.
  static TFileDigests SignedDigests(const QString &SignedContent);
  static QString FloatText(double Value, QChar DecimalSeparator = QLatin1Char('.'));
  static QString HashText(const QString &Content);

 private:
  std::shared_ptr<TSignature> latest(TObjectManager &Manager, qint32 ItemId);
  TSignatureDictionary Dic;
};

// The SHA-256 of what is stored at the store-relative Path, read through a
// private temporary copy; empty when nothing can be read there (Failure,
// when given, says why).
QString StoredSha256(IFileStore &Store, const QString &Path, QString *Failure = nullptr);
// Where one file of an item is stored: its bytes and its preview picture.
struct TStoredFilePlace {
  qint32 Id = 0;
  QString Title, Bytes, Picture;  // store-relative paths (Bytes empty: its project is gone)
};
// Those of each of the item's files, in the store's layout (read on the
// manager's thread).
std::vector<TStoredFilePlace> StoredFileRefs(TObjectManager &Manager, const TItem &Item, TStoreLayout Layout);
// What is stored for each of those files now (StoredSha256 of its bytes and
// of its preview picture); any thread with a store of its own. Missing bytes
// are an empty digest when AbsentIsEmpty, else a failure: nullopt, Failure
// naming the file.
std::optional<TFileDigests> ReadFileDigests(const std::vector<TStoredFilePlace> &Files, IFileStore &Store, bool AbsentIsEmpty,
                                            QString *Failure = nullptr);
