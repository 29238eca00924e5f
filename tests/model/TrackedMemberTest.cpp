// Column and reference members reach the database only through writes their
// object manager hears of: what would write behind its back does not
// compile, and every write a member allows is stored by the next flush.
#include <gtest/gtest.h>

#include <QTextStream>
#include <functional>
#include <utility>

#include "ModelTestSupport.h"
#include "entities/Entities.h"
#include "orm/ObjectManager.h"

using namespace qor;
using namespace qor::orm;

namespace {

using TrackedText = decltype(TItem::Title);
using TrackedBytes = decltype(TFileType::Icon);
using TrackedWhen = decltype(TItem::CreatedDate);
using TrackedMaybeWhen = decltype(TItem::DeletedDate);
using TrackedMaybeNumber = decltype(TItem::DeletedBy);
using TrackedNumber = decltype(TItem::SortOrder);
using TrackedRef = decltype(TItem::ActionType);
using TrackedBackRef = decltype(TFile::Item);
using FileList = decltype(TItem::Files);

// Probes of what a member lets through (a requires-expression only fails
// softly in a template).
template <class M, class V>
concept CastsTo = requires(M &m) { static_cast<V &>(m); };
// A probe that names a private field or a missing function is simply false, so each assert below
// holds whether a write path is hidden or absent.
template <class M>
concept AppendsThroughGet = requires(M &m) { m.get().append(u'x'); };
template <class M>
concept AppendsThroughArrow = requires(M &m) { m->append(u'x'); };
// Writing a character through operator[] would change the text without the member seeing it.
template <class M>
concept IndexAssigns = requires(M &m) { m[0] = QChar(u'x'); };
template <class M>
concept HasMs = requires(M &m) { m.Ms; };
template <class M>
concept WritesMsThroughArrow = requires(M &m) { m->Ms = 1; };
template <class M>
concept WritesMsThroughStar = requires(M &m) { (*m).Ms = 1; };
// For the optional number, assigning through operator* would reach the stored value directly.
template <class M>
concept WritesThroughStar = requires(M &m) { *m = 1; };
template <class M>
concept HasRaw = requires(M &m) { m.raw(); };
template <class M, class V>
concept SwapsWith = requires(M &m, V &v) { m.swap(v); };
template <class M, class V>
concept SwappedBy = requires(M &m, V &v) { v.swap(m); };
template <class M>
concept SetsUtf16 = requires(M &m) { m.setUtf16(static_cast<const ushort *>(nullptr), 1); };
template <class M>
concept SetsUnicode = requires(M &m) { m.setUnicode(static_cast<const QChar *>(nullptr), 0); };
template <class M>
concept SetsRawData = requires(M &m) { m.setRawData("x", 1); };
template <class M>
concept HasData = requires(M &m) { m.data(); };
template <class M>
concept HasBegin = requires(M &m) { m.begin(); };
template <class M>
concept Detaches = requires(M &m) { m.detach(); };
template <class M>
concept Adopts = requires(M &m) { m.adopt(); };
// References: the reference type's own writes and fields.
template <class M>
concept Holds = requires(M &m) { m.Hold(TEntityPtr()); };
template <class M>
concept KeepsKeyOnly = requires(M &m) { m.KeepKeyOnly(); };
// Naming TRefBase's SetId explicitly reaches the base class's function past any SetId the member
// declares.
template <class M>
concept SetsIdPastTheMember = requires(M &m) { m.TRefBase::SetId(1); };
template <class M>
concept ClearsPastTheMember = requires(M &m) { m.TRefBase::Clear(); };
// The F-prefixed names are the reference's and the list's own fields; naming them from outside
// must not compile.
template <class M>
concept WritesKeyField = requires(M &m) { m.FId = 1; };
// The key field is also tried through a const object, since a mutable field could be written even
// there.
template <class M>
concept WritesKeyFieldThroughConst = requires(const M &m) { m.FId = 1; };
template <class M>
concept WritesTargetField = requires(M &m) { m.FObj = nullptr; };
template <class M>
concept RebindsManager = requires(M &m) { m.FManager = nullptr; };
// Lists and entities: the members and join columns the manager keeps.
template <class M>
concept PushesPastAdd = requires(M &m) { m.FItems.push_back(nullptr); };
template <class M>
concept MarksLoaded = requires(M &m) { m.FLoaded = false; };
template <class M>
concept RebindsOwner = requires(M &m) { m.FOwner = nullptr; };
template <class E>
concept WritesJoinColumns = requires(E &e) { e.FJoinValues.clear(); };
template <class E>
concept LeavesItsManager = requires(E &e) { e.FManager = nullptr; };

// Read access: the value as a const reference.
static_assert(std::is_convertible_v<TrackedText &, const QString &>);
static_assert(std::is_convertible_v<TrackedBytes &, const QByteArray &>);
static_assert(std::is_convertible_v<TrackedWhen &, const TDateTime &>);
static_assert(std::is_convertible_v<TrackedMaybeNumber &, const std::optional<qint32> &>);

// No writable reference to the value.
static_assert(!std::is_convertible_v<TrackedText &, QString &>);
static_assert(!std::is_convertible_v<TrackedBytes &, QByteArray &>);
static_assert(!std::is_convertible_v<TrackedWhen &, TDateTime &>);
static_assert(!std::is_convertible_v<TrackedMaybeNumber &, std::optional<qint32> &>);
// A function taking QString& cannot be called with the member, so no helper can change the text in
// place.
static_assert(!std::is_invocable_v<void (*)(QString &), TrackedText &>);
// QTextStream has constructors taking QString* and QByteArray*. A member's address must convert to
// neither, or streamed text would land in the value unseen.
static_assert(!std::is_constructible_v<QTextStream, TrackedText *>);
static_assert(!std::is_constructible_v<QTextStream, TrackedBytes *>);
// Neither a static_cast nor the member's get() or -> hands out the value writable.
static_assert(!CastsTo<TrackedText, QString>);
static_assert(!CastsTo<TrackedWhen, TDateTime>);
static_assert(!AppendsThroughGet<TrackedText>);
static_assert(!AppendsThroughArrow<TrackedText>);
static_assert(!IndexAssigns<TrackedText>);
// The date-time exposes no Ms field, whether directly, through -> or through *.
static_assert(!HasMs<TrackedWhen>);
static_assert(!WritesMsThroughArrow<TrackedWhen>);
static_assert(!WritesMsThroughStar<TrackedMaybeWhen>);
static_assert(!WritesThroughStar<TrackedMaybeNumber>);
// The number has no raw() and no writable qint32 reference.
static_assert(!HasRaw<TrackedNumber>);
static_assert(!std::is_convertible_v<TrackedNumber &, qint32 &>);

// No swap with a plain value.
static_assert(!std::is_swappable_with_v<TrackedText &, QString &>);
// Swapping with a plain value would change the member without an assignment; both directions are
// refused, through std::swap and through a swap member.
static_assert(!std::is_swappable_with_v<TrackedBytes &, QByteArray &>);
static_assert(!SwapsWith<TrackedText, QString>);
static_assert(!SwappedBy<TrackedText, QString>);

// None of the value's changing functions that bypass the member.
static_assert(!SetsUtf16<TrackedText>);
// Calls that set text from raw buffers, or that hand out writable data or iterators, are absent
// for text and bytes alike.
static_assert(!SetsUnicode<TrackedText>);
static_assert(!HasData<TrackedText>);
static_assert(!HasBegin<TrackedText>);
static_assert(!Detaches<TrackedText>);
static_assert(!SetsRawData<TrackedBytes>);
static_assert(!HasData<TrackedBytes>);
// A changing call the member allows gives back the member, not the value.
static_assert(std::is_same_v<decltype(std::declval<TrackedText &>().append(QString())), TrackedText &>);
static_assert(std::is_same_v<decltype(std::declval<TrackedText &>().replace(QString(), QString())), TrackedText &>);

// A reference member reads as the key, the target and null checks.
static_assert(std::is_same_v<decltype(std::declval<const TrackedRef &>().Id()), std::optional<qint32>>);
static_assert(std::is_same_v<decltype(std::declval<const TrackedRef &>().Get()), std::shared_ptr<TActionType>>);
// Through -> on a back-reference, the target's Title is itself a tracked member.
static_assert(std::is_same_v<decltype(std::declval<const TrackedBackRef &>()->Title), TrackedText>);
static_assert(std::is_constructible_v<bool, const TrackedRef &>);
// It is written only as itself: by a target, nullptr or another member.
static_assert(std::is_assignable_v<TrackedRef &, std::shared_ptr<TActionType>>);
static_assert(std::is_assignable_v<TrackedRef &, std::nullptr_t>);
// Assigning from another entity's member with the same target type is allowed; a different target
// type is not.
static_assert(std::is_assignable_v<TrackedRef &, const decltype(TFileTypeLink::ActionType) &>);
static_assert(!std::is_assignable_v<TrackedRef &, std::shared_ptr<TEquipment>>);

// No reference to the reference it holds, writable or not (its key is
// mutable), and none of its writes past the member.
static_assert(!std::is_convertible_v<TrackedRef &, TRef<TActionType> &>);
static_assert(!std::is_convertible_v<TrackedRef &, TRefBase &>);
static_assert(!std::is_convertible_v<TrackedRef &, const TRefBase &>);
static_assert(!std::is_convertible_v<TrackedBackRef &, TBackRef<TItem> &>);
static_assert(!std::is_invocable_v<void (*)(TRefBase &), TrackedRef &>);
static_assert(!CastsTo<TrackedRef, TRef<TActionType>>);
static_assert(!CastsTo<TrackedBackRef, TRefBase>);
// Hold and KeepKeyOnly cannot be called from outside on either kind of reference.
static_assert(!Holds<TrackedRef>);
static_assert(!Holds<TrackedBackRef>);
static_assert(!KeepsKeyOnly<TrackedRef>);
static_assert(!SetsIdPastTheMember<TrackedRef>);
static_assert(!ClearsPastTheMember<TrackedBackRef>);
static_assert(!WritesKeyField<TrackedRef>);
static_assert(!WritesKeyFieldThroughConst<TrackedBackRef>);
static_assert(!WritesTargetField<TrackedRef>);
static_assert(!RebindsManager<TrackedRef>);
// Taking up a member as part of an entity is the manager's.
static_assert(!Adopts<TrackedRef>);
static_assert(!Adopts<TrackedText>);
static_assert(!Adopts<TrackedNumber>);

// A list changes only by Add, Remove and Clear; an entity's join columns
// and manager are the manager's.
static_assert(!PushesPastAdd<FileList>);
static_assert(!MarksLoaded<FileList>);
static_assert(!RebindsOwner<FileList>);
static_assert(!RebindsManager<FileList>);
static_assert(!WritesJoinColumns<TFolder>);
static_assert(!LeavesItsManager<TItem>);

// Each write a member allows marks its entity and is stored by the next flush.
class TrackedMembers : public qortest::BothBackends {};

// Builds two items, two file types, two users, two action types, a file on the first item and a
// link naming Etch, then flushes so every case starts from stored rows.
TEST_P(TrackedMembers, EveryAllowedWriteIsStoredByTheNextFlush) {
  auto module = db->connect();
  auto m = module->GetManager();
  auto owner = std::make_shared<TUser>();
  owner->Username = "ada";
  owner->Password = "x";
  auto project = std::make_shared<TProject>();
  project->Title = "Alloy";
  project->Owner = owner;
  m->Save(project);
  auto item = std::make_shared<TItem>();
  item->ProjectID = project->Id;
  item->Title = "Run";
  m->Save(item);
  auto type = std::make_shared<TFileType>();
  type->Ext = ".tif";
  m->Save(type);
  auto pdf = std::make_shared<TFileType>();
  pdf->Ext = ".pdf";
  m->Save(pdf);
  auto other = std::make_shared<TUser>();
  other->Username = "grace";
  other->Password = "x";
  m->Save(other);
  const auto actionType = [&](const char *title) {
    auto a = std::make_shared<TActionType>();
    a->Title = title;
    m->Save(a);
    return a;
  };
  auto anneal = actionType("Anneal"), etch = actionType("Etch");
  auto item2 = std::make_shared<TItem>();
  item2->ProjectID = project->Id;
  item2->Title = "Run B";
  m->Save(item2);
  auto file = std::make_shared<TFile>();
  file->Title = "scan";
  file->FileType = type;
  file->Item = item;
  m->Save(file);
  auto link = std::make_shared<TFileTypeLink>();
  link->ActionType = etch;
  link->FileType = pdf;
  m->Save(link);
  m->Flush();

  // when carries 123 ms, so the date-time cases also check that the milliseconds are stored.
  const TDateTime start = TDateTime::FromParts(2024, 1, 2, 3, 4, 5);
  const TDateTime when = TDateTime::FromParts(2024, 3, 5, 14, 7, 9, 123);
  // Each case gives a write, the table, key column and column to read back, the value expected
  // there, and how many entities the write marks.
  struct Case {
    const char *what;
    std::function<void()> write;
    const char *table, *key, *column;
    db::Value expected;
    // Most writes mark one entity; swapping two items' references marks both.
    size_t marked = 1;
  };
  // Keys are turned into qint64, the form the stored values are compared in.
  const auto key = [](const auto &e) { return qint64(e->Id); };
  // Text cases start from "Run": inserting "i" at 1 gives "Riun", replacing "u" with "a" gives
  // "Ran", removing the first character gives "un", and truncating to 1 or chopping 2 both give
  // "R". In the swap case item names Anneal and item2 Etch, so afterwards item's column holds
  // Etch's key. Adding the file to item2's list moves its ItemID there.
  const Case cases[] = {
      {"assigned", [&] { item->Title = "Renamed"; }, "Items", "ID", "Title", QString("Renamed")},
      {"assigned another member", [&] { item->Title = item->Description; }, "Items", "ID", "Title", QString("note")},
      {"set", [&] { item->Title.set(QStringLiteral("Set")); }, "Items", "ID", "Title", QString("Set")},
      {"added to", [&] { item->Title += " 2"; }, "Items", "ID", "Title", QString("Run 2")},
      {"appended", [&] { item->Title.append(" 3"); }, "Items", "ID", "Title", QString("Run 3")},
      {"prepended", [&] { item->Title.prepend("A "); }, "Items", "ID", "Title", QString("A Run")},
      {"inserted", [&] { item->Title.insert(1, "i"); }, "Items", "ID", "Title", QString("Riun")},
      {"replaced", [&] { item->Title.replace("u", "a"); }, "Items", "ID", "Title", QString("Ran")},
      {"removed from", [&] { item->Title.remove(0, 1); }, "Items", "ID", "Title", QString("un")},
      {"truncated", [&] { item->Title.truncate(1); }, "Items", "ID", "Title", QString("R")},
      {"chopped", [&] { item->Title.chop(2); }, "Items", "ID", "Title", QString("R")},
      {"changing calls chained", [&] { item->Title.append(")").prepend("("); }, "Items", "ID", "Title", QString("(Run)")},
      {"cleared", [&] { item->Description.clear(); }, "Items", "ID", "Description", QString()},
      {"date-time", [&] { item->CreatedDate = when; }, "Items", "ID", "CreatedDate", when},
      {"optional date-time", [&] { item->DeletedDate = when; }, "Items", "ID", "DeletedDate", when},
      {"optional date-time emptied", [&] { item->DeletedDate.reset(); }, "Items", "ID", "DeletedDate", db::Value()},
      {"optional number", [&] { item->DeletedBy = 4; }, "Items", "ID", "DeletedBy", qint64(4)},
      {"optional number emplaced", [&] { item->DeletedBy.emplace(5); }, "Items", "ID", "DeletedBy", qint64(5)},
      {"optional number emptied", [&] { item->DeletedBy.reset(); }, "Items", "ID", "DeletedBy", db::Value()},
      {"bytes assigned", [&] { type->Icon = QByteArray("\x89PNG", 4); }, "FileTypes", "Id", "Icon", QByteArray("\x89PNG", 4)},
      {"bytes appended", [&] { type->Icon.append("!"); }, "FileTypes", "Id", "Icon", QByteArray("icon!")},
      {"reference to a target", [&] { item->ActionType = etch; }, "Items", "ID", "ActionType", key(etch)},
      {"reference to a target found", [&] { item->ActionType = m->Find<TActionType>(etch->Id); }, "Items", "ID", "ActionType", key(etch)},
      {"reference to nothing", [&] { item->ActionType = nullptr; }, "Items", "ID", "ActionType", db::Value()},
      {"reference by key", [&] { item->ActionType.SetId(etch->Id); }, "Items", "ID", "ActionType", key(etch)},
      {"reference by no key", [&] { item->ActionType.SetId(std::nullopt); }, "Items", "ID", "ActionType", db::Value()},
      {"reference cleared", [&] { item->ActionType.Clear(); }, "Items", "ID", "ActionType", db::Value()},
      {"reference to what another member names", [&] { item->ActionType = link->ActionType; }, "Items", "ID", "ActionType", key(etch)},
      {"reference to what another entity's member names", [&] { item->ActionType = item2->ActionType; }, "Items", "ID", "ActionType", key(etch)},
      {"references swapped", [&] { std::swap(item->ActionType, item2->ActionType); }, "Items", "ID", "ActionType", key(etch), 2},
      {"reference of a file", [&] { file->FileType = pdf; }, "Files", "Id", "TypeID", key(pdf)},
      {"reference of a file by key", [&] { file->FileType.SetId(pdf->Id); }, "Files", "Id", "TypeID", key(pdf)},
      {"owner reference of a file", [&] { file->Item = item2; }, "Files", "Id", "ItemID", key(item2)},
      {"owner reference of a file by key", [&] { file->Item.SetId(item2->Id); }, "Files", "Id", "ItemID", key(item2)},
      {"owner of a project", [&] { project->Owner = other; }, "Projects", "Id", "OwnerId", key(other)},
      {"owner of a project cleared", [&] { project->Owner = nullptr; }, "Projects", "Id", "OwnerId", db::Value()},
      {"file added to another item's list", [&] { item2->Files.Add(file); }, "Files", "Id", "ItemID", key(item2)},
  };
  // Maps a case's table to the row it checks; any other table means the file type's row.
  const auto rowOf = [&](const QString &table) {
    if (table == "Items") return key(item);
    if (table == "Files") return key(file);
    if (table == "Projects") return key(project);
    return key(type);
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The same stored state before each write.
    item->Title = "Run";
    item->Description = "note";
    item->CreatedDate = start;
    item->DeletedDate = start;
    item->DeletedBy = 3;
    type->Icon = QByteArray("icon");
    item->ActionType = anneal;
    item2->ActionType = etch;
    file->FileType = type;
    file->Item = item;
    // Takes the file back out of the second item's list, undoing the last case.
    item2->Files.Remove(file);
    project->Owner = owner;
    m->Flush();
    // The reset must leave nothing pending, so the count after the write belongs to the write
    // alone.
    ASSERT_EQ(m->WrittenCount(), 0u);

    c.write();
    // The write marks its entity at once, before any flush.
    EXPECT_EQ(m->WrittenCount(), c.marked);
    m->Flush();
    // The flush stores and clears every mark.
    EXPECT_EQ(m->WrittenCount(), 0u);
    const qint64 id = rowOf(c.table);
    const QString sql = QString("SELECT COUNT(*) FROM %1 WHERE %2 = ? AND ").arg(c.table, c.key);
    // A null expected value is matched with IS NULL, since an equality with NULL matches no row in
    // SQL.
    const qint64 stored =
        db::isNull(c.expected)
            ? db::toInt(module->DBConnection()->scalar(sql + c.column + " IS NULL", {id}, db::ValueType::Integer))
            : db::toInt(module->DBConnection()->scalar(sql + c.column + " = ?", {id, c.expected}, db::ValueType::Integer));
    // Exactly one row, the one keyed by the case's entity, holds the expected value.
    EXPECT_EQ(stored, 1);
  }
}

QOR_BOTH_BACKENDS(TrackedMembers);

}  // namespace
