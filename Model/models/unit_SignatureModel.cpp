#include "models/unit_SignatureModel.h"

#include <QCryptographicHash>
#include <algorithm>
#include <charconv>
#include <cmath>

#include "Bcrypt.h"
#include "unit_AuditWriter.h"
#include "unit_KeyBatches.h"
#include "orm/Projection.h"

using namespace qor;
using namespace qor::orm;

bool ItemHasSignature(TObjectManager &Manager, qint32 ItemId) {
  static const TSignatureDictionary Dic;
  return !Manager.Query<TSignature>().Where(Eq(Dic.ItemId(), ItemId)).Take(1).List().empty();
}

bool ItemSignedNow(TObjectManager &Manager, qint32 ItemId) {
  auto &c = Manager.Connection();
  return Manager.Statements([&] {
    return db::toInt(c.scalar("SELECT COUNT(*) FROM " + c.quote(QStringLiteral("Signatures")) + " WHERE " +
                                  c.quote(QStringLiteral("ItemId")) + " = ?" + Manager.LockingRead(),
                              {qint64(ItemId)}, db::ValueType::Integer)) > 0;
  });
}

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
template <class T>
std::vector<std::shared_ptr<T>> byKey(std::vector<std::shared_ptr<T>> list) {
  std::stable_sort(list.begin(), list.end(), [](const auto &a, const auto &b) { return a->Id < b->Id; });
  return list;
}
}  // namespace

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

QString TSignatureModel::HashText(const QString &Content) {
  return QString::fromLatin1(QCryptographicHash::hash(Content.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString TSignatureModel::ComputeItemHash(const TItem &Item) const { return HashText(BuildItemContent(Item)); }

bool TSignatureModel::SignItem(const std::shared_ptr<TItem> &Item, const std::shared_ptr<TUser> &User, const QString &Password,
                               const QString &Meaning, const QString &Comment) {
  if (!Item || !User || Item->Id <= 0) return false;
  if (!TBCrypt::CheckPassword(Password, User->Password)) return false;
  if (IsSigned(Item->Id)) return false;
  TUnitOfWork work(FManager);
  // Every write under the item (a value, file or note added on any node)
  // meets this one, and so does an edit of the item: its row is written.
  FManager.MovePlaces<TItem>({Item->Id}, TObjectManager::TPlace::Both);
  FManager.Touch<TItem>(Item->Id, {{QStringLiteral("IsDeleted"), qint64(0)}});
  if (ItemSignedNow(FManager, Item->Id)) return false;
  // The content as stored now, read on this transaction by a manager of its
  // own: nothing this session holds or has pending enters the hash.
  TObjectManager fresh(std::shared_ptr<db::Connection>(&FManager.Connection(), [](db::Connection *) {}), FManager.Schema());
  const auto stored = fresh.Find<TItem>(Item->Id);
  if (!stored) return false;
  auto sig = std::make_shared<TSignature>();
  sig->ItemId = Item->Id;
  sig->UserId = User->Id;
  sig->UserName = User->FirstName + QLatin1Char(' ') + User->LastName;
  sig->SignedDate = TDateTime::Now();
  sig->Meaning = Meaning;
  sig->Comment = Comment;
  sig->ContentHash = ComputeItemHash(*stored);
  FManager.Save(sig);
  FManager.Flush();
  WriteAuditLog(FManager, aetSignature, Item->Id, aoCreate, User->Id,
                QStringLiteral("Signed item \"%1\" (%2)").arg(stored->Title, Meaning));
  work.Commit();
  return true;
}

std::shared_ptr<TSignature> TSignatureModel::GetSignature(qint32 ItemId) {
  auto rows = FManager.Query<TSignature>()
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

bool TSignatureModel::VerifyIntegrity(qint32 ItemId) {
  const auto sig = GetSignature(ItemId);
  if (!sig) return false;
  // A private manager on the same connection: fresh rows, and nothing of the
  // shared manager's cache or pending changes enters the check.
  TObjectManager fresh(std::shared_ptr<db::Connection>(&FManager.Connection(), [](db::Connection *) {}), FManager.Schema());
  const auto item = fresh.Find<TItem>(ItemId);
  if (!item) return false;
  const QString stored = sig->ContentHash.toLower();
  if (HashText(BuildItemContent(*item)) == stored) return true;
  // Signatures made where the decimal separator was a comma.
  return HashText(BuildItemContent(*item, QLatin1Char(','))) == stored;
}

std::vector<TSignedFile> TSignatureModel::SignedFiles(qint32 ItemId) {
  std::vector<TSignedFile> out;
  TObjectManager fresh(std::shared_ptr<db::Connection>(&FManager.Connection(), [](db::Connection *) {}), FManager.Schema());
  const auto item = fresh.Find<TItem>(ItemId);
  if (!item) return out;
  for (const auto &f : item->Files.Items()) out.push_back({f->Id, f->Title, f->FullName(), f->Hash});
  std::sort(out.begin(), out.end(), [](const TSignedFile &a, const TSignedFile &b) { return a.Id < b.Id; });
  return out;
}
