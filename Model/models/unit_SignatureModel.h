#pragma once
// Electronic signatures of items: signing with a hash of the item's content,
// the frozen-item guard, and the integrity check of signed items.
#include <QChar>

#include "entities/Entities.h"
#include "unit_QORDB_Dictionary.h"
#include "unit_TQORModel.h"

// True when at least one signature row names the item; the guard of every
// content change of an item.
bool ItemHasSignature(TObjectManager &Manager, qint32 ItemId);
// The same, inside a change's transaction, as committed now (a locking read
// on MariaDB): the guard of a change that holds the item's place.
bool ItemSignedNow(TObjectManager &Manager, qint32 ItemId);

// A file of a signed item and the hash its stored bytes must have.
struct TSignedFile {
  qint32 Id = 0;
  QString Title, FullName, Hash;
};

class TSignatureModel : public TManagerModel {
 public:
  explicit TSignatureModel(TObjectManager &Manager) : TManagerModel(Manager) {}

  bool IsSigned(qint32 ItemId) { return ItemHasSignature(FManager, ItemId); }
  // SHA-256 (64 lowercase hex digits) of the item's content text as held in memory.
  QString ComputeItemHash(const TItem &Item) const;
  // False for a wrong password and for an item that carries a signature
  // already. One unit of work: the item's place and row are written first,
  // so a write under it or an edit of it at the same moment (on any node)
  // conflicts, then the guard and the content hashed are read as stored.
  bool SignItem(const std::shared_ptr<TItem> &Item, const std::shared_ptr<TUser> &User, const QString &Password,
                const QString &Meaning, const QString &Comment);
  // The signature with the latest SignedDate; nullptr when none.
  std::shared_ptr<TSignature> GetSignature(qint32 ItemId);
  // Keys (ascending) of the signed, not deleted items of that project and folder.
  std::vector<qint32> GetSignedItemIds(qint32 ProjectID, qint32 FolderID);
  // True when the item exists, is signed, and its stored content still has
  // the signed hash. Reads the item afresh, so edits made behind this
  // manager's back are seen.
  bool VerifyIntegrity(qint32 ItemId);
  // The files the item's content holds, read afresh: what their stored bytes
  // must hash to (the hash the content, and so the signature, covers).
  std::vector<TSignedFile> SignedFiles(qint32 ItemId);

  // The canonical content text: "ITEM|12|Anneal||2|1|ENTRY|40|N|x|VALUE|7|1.5|0|".
  // Entries, files and values in ascending key order; reals in the shortest
  // form of up to 15 significant digits with DecimalSeparator.
  static QString BuildItemContent(const TItem &Item, QChar DecimalSeparator = QLatin1Char('.'));
  static QString FloatText(double Value, QChar DecimalSeparator = QLatin1Char('.'));
  static QString HashText(const QString &Content);

 private:
  TSignatureDictionary Dic;
};
