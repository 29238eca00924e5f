// Signatures: the canonical content text and its numbers, signing and
// integrity checks, and the frozen signed item: every refused change leaves
// the database and the audit log as they were.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "NotebookFixture.h"
#include "CommitHook.h"
#include "UnstoredDigests.h"

using namespace qor;
using qortest::NotebookFixture;

namespace {

// Builds the first kind of content text by hand: fields joined by "|", each closed by one, and the
// empty field after the title kept as a field. At this point only the note with key 40 is in the
// entries; the protocol with key 41 is made but not yet added.
TEST(SignatureContent, CanonicalTextOfTheExampleItem) {
  TItem item;
  item.Id = 12;
  item.Title = "Anneal";
  item.Level = TItemLevel::Action;
  item.Type_ = TItemType::Treatment;
  auto value = std::make_shared<TValue>();
  value->Id = 7;
  value->Value = 1.5;
  item.Values.Add(value);
  auto later = std::make_shared<TProtocol>();
  later->Id = 41;
  later->Title = "M";
  auto note = std::make_shared<TProtocol>();
  note->Id = 40;
  note->Title = "N";
  note->FormData = "x";
  item.Entries.Add(note);
  // The value was added before the note, yet the ENTRY section comes before the VALUE section, and
  // with the default separator the number prints as 1.5.
  EXPECT_EQ(TSignatureModel::BuildItemContent(item), QString("ITEM|12|Anneal||2|1|ENTRY|40|N|x|VALUE|7|1.5|0|"));
  // The second argument changes only the decimal separator of numbers, giving 1,5 in place of 1.5
  // and leaving every "|" where it was.
  EXPECT_EQ(TSignatureModel::BuildItemContent(item, ','), QString("ITEM|12|Anneal||2|1|ENTRY|40|N|x|VALUE|7|1,5|0|"));

  // Lists are taken in key order, whatever their order in memory; an empty
  // file hash stays an empty field.
  item.Entries.Clear();
  // The protocol with key 41 goes into the list before the one with key 40, yet the expected text
  // lists 40 then 41.
  item.Entries.Add(later);
  item.Entries.Add(note);
  // A file with no hash set shows as FILE|3|scan|| with an empty last field, and its section falls
  // between the entries and the values.
  auto file = std::make_shared<TFile>();
  file->Id = 3;
  file->Title = "scan";
  item.Files.Add(file);
  EXPECT_EQ(TSignatureModel::BuildItemContent(item),
            QString("ITEM|12|Anneal||2|1|ENTRY|40|N|x|ENTRY|41|M||FILE|3|scan||VALUE|7|1.5|0|"));
  // HashText gives 64 lowercase hex characters; this fixed digest of "abc" pins the hashing
  // itself, apart from any content text.
  EXPECT_EQ(TSignatureModel::HashText("abc"), QString("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

// The current kind: type and role of each value, the file's type and
// digests, numbers exact and with "." whatever the locale, and fields that
// cannot run into one another.
TEST(SignatureContent, TextOfTheCurrentKind) {
  TItem item;
  item.Id = 12;
  item.Title = "Anneal";
  item.Level = TItemLevel::Action;
  item.Type_ = TItemType::Treatment;
  // The value type's key, symbol, title and units all go into the value's section, so changing any
  // of them changes the signed text.
  auto hardness = std::make_shared<TValueType>();
  hardness->Id = 5;
  hardness->Symbol = "H";
  hardness->Title = "Hardness";
  hardness->Units = "GPa";
  auto value = std::make_shared<TValue>();
  value->Id = 7;
  // 0.1 + 0.2 is not exactly 0.3 as a double. This kind writes it as 0.30000000000000004, with
  // every digit needed to read back the same double, while FloatText below stops at fifteen
  // significant digits.
  value->Value = 0.1 + 0.2;
  value->RecType = TRecType::TEST_RESULT;
  value->ValueType = hardness;
  item.Values.Add(value);
  auto tif = std::make_shared<TFileType>();
  tif->Ext = ".tif";
  auto file = std::make_shared<TFile>();
  file->Id = 3;
  file->Title = "scan";
  file->Hash = "md5";
  file->FileType = tif;
  item.Files.Add(file);
  // With no digests for file 3, BuildSignedContent returns an empty string rather than a text with
  // blank digest fields.
  EXPECT_EQ(TSignatureModel::BuildSignedContent(item, {}), QString()) << "a file without its digest";
  // Digests are keyed by file id; the first string is read back as Bytes and the second as
  // Picture.
  const TFileDigests digests{{3, {QString(64, 'b'), QString(64, 'c')}}};
  // The German default locale uses a decimal comma. It is set only around this one call and put
  // back to C before any check can fail.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  const QString text = TSignatureModel::BuildSignedContent(item, digests);
  QLocale::setDefault(QLocale::c());
  // Expected layout: the QOR-SIGNED|2 prefix and the item fields. Then FILE with title, extension,
  // the file's Hash, the byte digest and the picture digest. Then VALUE with key, type key 5,
  // symbol, title, units, role name, the exact number and a trailing 0.
  EXPECT_EQ(text, QStringLiteral("QOR-SIGNED|2|ITEM|12|Anneal||2|1|FILE|3|scan|.tif|md5|%1|%2|"
                                 "VALUE|7|5|H|Hardness|GPa|TEST_RESULT|0.30000000000000004|0|")
                      .arg(QString(64, 'b'), QString(64, 'c')));
  // Built again under the C locale, the text must equal the one built under German.
  EXPECT_EQ(TSignatureModel::BuildSignedContent(item, digests), text) << "the same in every locale";
  // SignedDigests parses the digests back out of a signed text, keyed by file id.
  EXPECT_EQ(TSignatureModel::SignedDigests(text).at(3).Bytes, QString(64, 'b'));
  EXPECT_EQ(TSignatureModel::SignedDigests(text).at(3).Picture, QString(64, 'c'));
  // A title with the separator in it is not read as two fields.
  item.Title = "Anneal|2";
  // Joined naively, title "Anneal|2" with an empty description and title "Anneal" with description
  // "2|" would both read Anneal|2||. The check below requires the two texts to differ, so a "|"
  // inside a field must not end it.
  const QString shifted = TSignatureModel::BuildSignedContent(item, digests);
  item.Title = "Anneal";
  item.Description = "2|";
  EXPECT_NE(TSignatureModel::BuildSignedContent(item, digests), shifted);
  // Parsing the shifted text still finds file 3's byte digest in its own field.
  EXPECT_EQ(TSignatureModel::SignedDigests(shifted).at(3).Bytes, QString(64, 'b'));
}

// FloatText gives up to fifteen significant digits with no trailing zeros and writes negative zero
// as 0. It switches to a capital-E exponent for 1E15, 1E20, 1.5E-7 and 2.5E-300, while 0.0001 and
// the fifteen-digit 123456789012345 stay plain.
TEST(SignatureContent, RealsInShortestFormWithFifteenDigits) {
  const std::pair<double, const char *> cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {1.5, "1.5"},
      {-2.25, "-2.25"},
      {0.1, "0.1"},
      {1.0 / 3, "0.333333333333333"},
      {123456789012345.0, "123456789012345"},
      {1e15, "1E15"},
      {1e20, "1E20"},
      {1.5e-7, "1.5E-7"},
      {0.0001, "0.0001"},
      {2.5e-300, "2.5E-300"},
  };
  // Streaming v into the failure message shows which case failed.
  for (const auto &[v, text] : cases) EXPECT_EQ(TSignatureModel::FloatText(v), QString(text)) << v;
  // The separator argument replaces only the decimal point; the exponent part is written as
  // before.
  EXPECT_EQ(TSignatureModel::FloatText(1.5e-7, ','), QString("1,5E-7"));
}

// Each test gets an item with a note, a file and a value, plus a sibling item with a file of its
// own, so checks on one can show the other is untouched.
class Signatures : public NotebookFixture {
 protected:
  // What the store holds for the item's file, as read before signing.
  TFileDigests digests() const { return {{file->Id, {QString(64, 'a'), QString()}}}; }
  void SetUp() override {
    NotebookFixture::SetUp();
    if (!dm) return;
    item = addItem("Anneal", TItemLevel::Action);
    sibling = addItem("Sibling", TItemLevel::Action);
    note = items().AddNote("N", "x", ada->Id, item);
    file = items().AddFile(tif, "scan", ada->Id, item);
    // The value is stored as 1.5 with description "d"; the change table in the first test restores
    // exactly these.
    value = items().AddValue(temperature, TRecType::TEST_RESULT, 1.5, ada->Id, item, 0, "d");
    siblingFile = items().AddFile(tif, "other", ada->Id, sibling);
  }
  std::shared_ptr<TItem> item, sibling;
  std::shared_ptr<TProtocol> note;
  std::shared_ptr<TFile> file, siblingFile;
  std::shared_ptr<TValue> value;
};

TEST_P(Signatures, SigningOnceAndCheckingTheStoredContent) {
  // A wrong password is refused with false, and no signature is left behind.
  EXPECT_FALSE(signatures().SignItem(item, ada, "wrong", "Approved", "", digests()));
  EXPECT_FALSE(signatures().IsSigned(item->Id));
  // Its file's digests are part of what is signed: without them, no signature.
  EXPECT_THROW(signatures().SignItem(item, ada, "pw-ada", "Approved", "ok"), std::runtime_error);
  EXPECT_FALSE(signatures().IsSigned(item->Id));
  ASSERT_TRUE(signatures().SignItem(item, ada, "pw-ada", "Approved", "ok", digests()));
  auto sig = signatures().GetSignature(item->Id);
  ASSERT_TRUE(sig);
  EXPECT_EQ(sig->UserName, QString("Ada Tester"));
  EXPECT_TRUE(sig->SignedContent.startsWith("QOR-SIGNED|2|"));
  // ContentHash is the hash of the kept text itself, 64 hex characters long.
  EXPECT_EQ(sig->ContentHash, TSignatureModel::HashText(sig->SignedContent));
  EXPECT_EQ(sig->ContentHash.size(), 64);
  // A signature that keeps its text is checked as the current kind, with one file entry carrying
  // the byte digest passed at signing.
  const TSignatureCheck check = signatures().CheckSignature(item->Id);
  EXPECT_EQ(check.Kind, TSignatureKind::Current);
  ASSERT_EQ(check.Files.size(), 1u);
  EXPECT_EQ(check.Files[0].Signed.Bytes, QString(64, 'a'));
  // The newest audit row, taken by descending Id, is the one signing wrote.
  auto audit = m().Query<TAuditLog>().OrderBy("Id", false).Take(1).List().front();
  EXPECT_EQ(audit->Description, QString("Signed item \"Anneal\" (Approved)"));
  EXPECT_EQ(audit->EntityType, aetSignature);

  const qint64 audits = auditRows();
  // A second signature by another user is refused and writes no audit row, and the table still
  // holds one signature.
  EXPECT_FALSE(signatures().SignItem(item, bob, "pw-bob", "Reviewed", "", digests()));  // once only
  EXPECT_EQ(auditRows(), audits);
  EXPECT_EQ(count("SELECT COUNT(*) FROM Signatures"), 1);
  // Only the signed item is listed; the unsigned sibling is not.
  EXPECT_EQ(signatures().GetSignedItemIds(alloy->Id, runs->Id), std::vector<qint32>{item->Id});

  EXPECT_TRUE(signatures().VerifyIntegrity(item->Id));
  EXPECT_FALSE(signatures().VerifyIntegrity(sibling->Id));  // not signed
  EXPECT_FALSE(signatures().CheckSignature(sibling->Id).Signed);

  // What a reader of the record relies on, changed behind the program's back.
  auto modulus = std::make_shared<TValueType>();
  modulus->Symbol = "E";
  modulus->Title = "Modulus";
  modulus->Units = "GPa";
  modulus->CreatedDate = TDateTime::Now();
  m().Save(modulus);
  m().Flush();
  // Each change is an SQL edit made straight on the tables, with its undo, the row key, and
  // whether integrity should still pass while the change is in place.
  struct Change {
    const char *name, *change, *undo;
    qint64 key;
    bool passes;
  } changes[] = {
      {"value description", "UPDATE DataValues SET Description = 'other' WHERE Id = ?",
       "UPDATE DataValues SET Description = 'd' WHERE Id = ?", value->Id, true},
      {"value number", "UPDATE DataValues SET Value = 1.6 WHERE Id = ?", "UPDATE DataValues SET Value = 1.5 WHERE Id = ?",
       value->Id, false},
      {"value type", "UPDATE DataValues SET TypeID = ? WHERE Id = ?", "UPDATE DataValues SET TypeID = ? WHERE Id = ?",
       value->Id, false},
      {"value role", "UPDATE DataValues SET RecType = 0 WHERE Id = ?", "UPDATE DataValues SET RecType = 1 WHERE Id = ?",
       value->Id, false},
      {"units of its type", "UPDATE ValueTypes SET Units = 'mK' WHERE Id = ?", "UPDATE ValueTypes SET Units = 'K' WHERE Id = ?",
       temperature->Id, false},
      {"file title", "UPDATE Files SET Title = 'scan2' WHERE Id = ?", "UPDATE Files SET Title = 'scan' WHERE Id = ?",
       file->Id, false},
      {"file row hash", "UPDATE Files SET Hash = 'abc' WHERE Id = ?", "UPDATE Files SET Hash = '' WHERE Id = ?", file->Id,
       false},
  };
  // Each change is undone before the next one, and the check after the undo shows the item
  // verifies again, so one failure cannot hide another.
  for (const Change &c : changes) {
    SCOPED_TRACE(c.name);
    // Only the value-type edit binds two parameters, the new type key before the row key.
    const bool type = QString(c.name) == "value type";
    exec(c.change, type ? qor::db::Params{qint64(modulus->Id), c.key} : qor::db::Params{c.key});
    // Only the value's description lies outside what is checked. The number, type and role, its
    // type's units, and the file's title and Hash all fail the check.
    EXPECT_EQ(signatures().VerifyIntegrity(item->Id), c.passes);
    exec(c.undo, type ? qor::db::Params{qint64(temperature->Id), c.key} : qor::db::Params{c.key});
    EXPECT_TRUE(signatures().VerifyIntegrity(item->Id));
  }
  // The signed text kept with the signature is the one signed.
  exec("UPDATE Signatures SET SignedContent = REPLACE(SignedContent, ?, ?)", {QString(64, 'a'), QString(64, 'f')});
  // Only the kept text was edited, with its stored hash left as it was, and the check fails.
  EXPECT_FALSE(signatures().VerifyIntegrity(item->Id));
}

// Signed under a decimal-comma locale, checked under another: the same answer.
TEST_P(Signatures, TheSameAnswerInEveryLocale) {
  // Signing happens under the German locale, where a locale-bound number would be written as 1,5.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  ASSERT_TRUE(signatures().SignItem(item, ada, "pw-ada", "Approved", "", digests()));
  EXPECT_TRUE(signatures().VerifyIntegrity(item->Id));
  QLocale::setDefault(QLocale::c());
  EXPECT_TRUE(signatures().VerifyIntegrity(item->Id));
  // The kept text holds the value with a point.
  EXPECT_TRUE(signatures().GetSignature(item->Id)->SignedContent.contains("|1.5|"));
}

// A verification the user asks for leaves its audit row.
TEST_P(Signatures, AVerificationLeavesAnAuditRow) {
  ASSERT_TRUE(signatures().SignItem(item, ada, "pw-ada", "Approved", "", digests()));
  const qint64 before = auditRows();
  // RecordVerification writes the row itself; the message text is the caller's.
  signatures().RecordVerification(item->Id, bob->Id, "Integrity check PASSED for item \"Anneal\"");
  EXPECT_EQ(auditRows(), before + 1);
  // Exactly one row ties the signature entity type, the item and the verifying user bob together.
  EXPECT_EQ(count("SELECT COUNT(*) FROM AuditLog WHERE EntityType = ? AND EntityId = ? AND UserId = ? AND Description LIKE "
                  "'Integrity check PASSED%'",
                  {qint64(aetSignature), qint64(item->Id), qint64(bob->Id)}),
            1);
}

// What is shown of a signature is its row as stored, not as this session
// held it when it signed.
TEST_P(Signatures, TheSignatureReadIsTheOneStored) {
  ASSERT_TRUE(signatures().SignItem(item, ada, "pw-ada", "Approved", "", digests()));
  ASSERT_EQ(signatures().GetSignature(item->Id)->Meaning, "Approved");
  // The stored row is edited directly, so only a fresh read can show Reviewed.
  exec("UPDATE Signatures SET Meaning = ?, ContentHash = ? WHERE ItemId = ?",
       {QStringLiteral("Reviewed"), QString(64, 'e'), qint64(item->Id)});
  const auto sig = signatures().GetSignature(item->Id);
  EXPECT_EQ(sig->Meaning, "Reviewed");
  EXPECT_EQ(sig->ContentHash, QString(64, 'e'));
  // A hash of all 'e' matches nothing, so the check fails on the row as stored.
  EXPECT_FALSE(signatures().VerifyIntegrity(item->Id));
}

TEST_P(Signatures, ASignatureMadeWithADecimalCommaStillVerifies) {
  // A signature of the first kind, built by hand. It keeps no signed text, only a hash of the item
  // text written with a decimal comma, in uppercase hex.
  auto sig = std::make_shared<TSignature>();
  sig->ItemId = item->Id;
  sig->UserId = ada->Id;
  sig->UserName = "Ada Tester";
  sig->SignedDate = TDateTime::Now();
  sig->Meaning = "Approved";
  sig->ContentHash = TSignatureModel::HashText(TSignatureModel::BuildItemContent(*item, ',')).toUpper();
  m().Save(sig);
  // ComputeItemHash gives a different hash here, even when the stored one is compared in
  // lowercase.
  EXPECT_NE(sig->ContentHash.toLower(), signatures().ComputeItemHash(*item));
  // The check still passes with a stored hash that ComputeItemHash does not give.
  EXPECT_TRUE(signatures().VerifyIntegrity(item->Id));
  // A signature made before keeps its own check, in every locale.
  EXPECT_EQ(signatures().CheckSignature(item->Id).Kind, TSignatureKind::First);
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_TRUE(signatures().VerifyIntegrity(item->Id));
  QLocale::setDefault(QLocale::c());
  // Changing the stored number from 1.5 to 2.5 changes the text under either separator, so the
  // check fails.
  exec("UPDATE DataValues SET Value = 2.5 WHERE Id = ?", {qint64(value->Id)});
  EXPECT_FALSE(signatures().VerifyIntegrity(item->Id));
}

TEST_P(Signatures, EveryChangeOfASignedItemIsRefusedAndWritesNothing) {
  ASSERT_TRUE(signatures().SignItem(item, ada, "pw-ada", "Approved", "", digests()));
  // A second project gives MoveProc a real destination.
  auto beta = addProject("Beta", ada);
  // The dump is compared after every operation, not only at the end.
  const QString before = contentDump();
  // Bob attempts the changes, not the signer.
  const qint32 u = bob->Id;
  const std::pair<const char *, std::function<bool()>> refused[] = {
      {"AddNote", [&] { return items().AddNote("N2", "y", u, item) != nullptr; }},
      {"AddProtocol", [&] { return items().AddProtocol("P", ptOther, 0, u, item, "{}") != nullptr; }},
      {"AddFile", [&] { return items().AddFile(tif, "more", u, item) != nullptr; }},
      {"AddValue", [&] { return items().AddValue(temperature, TRecType::TEST_RESULT, 2, u, item, 0, "") != nullptr; }},
      {"RemoveValue", [&] { return items().RemoveValue(value, item, u); }},
      {"RemoveFile", [&] { return items().RemoveFile(file, item, u); }},
      {"RemoveFile through another item", [&] { return items().RemoveFile(file, sibling, u); }},
      {"RemoveEntry", [&] { return items().RemoveEntry(note, item, u); }},
      {"UpdateItem",
       [&] {
         // The title is changed on the held object before the update, so the flush afterwards must
         // store nothing of it; the entry and file cases below work the same way.
         item->Title = "Changed";
         return items().UpdateItem(item, u);
       }},
      {"UpdateEntry text",
       [&] {
         note->FormData = "changed";
         return items().UpdateEntry(note, u);
       }},
      {"UpdateFile title",
       [&] {
         file->Title = "renamed";
         return items().UpdateFile(file, u);
       }},
      {"UpdateFile hash",
       [&] {
         file->Hash = "0123";
         return items().UpdateFile(file, u);
       }},
      {"MoveFile out", [&] { return items().MoveFile(file, sibling->Id, u); }},
      {"MoveFile in", [&] { return items().MoveFile(siblingFile, item->Id, u); }},
      {"MoveProc", [&] { return items().MoveProc(item, beta->Id, 0, u); }},
      {"SoftDeleteItemTree", [&] { return items().SoftDeleteItemTree(item, u); }},
  };
  for (const auto &[name, op] : refused) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(op());
    m().Flush();  // nothing refused may linger as a pending change
    EXPECT_EQ(contentDump(), before);
  }
  // After every refusal the signature still verifies.
  EXPECT_TRUE(signatures().VerifyIntegrity(item->Id));

  // The review workflow still moves the protocol's status.
  note->ValidationStatus = vsInReview;
  // The entry's review status is outside what is signed, so this update goes through and the check
  // still passes.
  EXPECT_TRUE(items().UpdateEntry(note, u));
  EXPECT_EQ(count("SELECT ValidationStatus FROM LabEntries WHERE ID = ?", {qint64(note->Id)}), vsInReview);
  EXPECT_TRUE(signatures().VerifyIntegrity(item->Id));
  // Unsigned neighbours are not affected.
  EXPECT_TRUE(items().AddNote("free", "", u, sibling));
}

// The items' data set is what views bind to: no edit through it reaches an
// entity, signed or not, so the frozen item cannot be changed past the model.
TEST_P(Signatures, EditsThroughTheItemsDataSetChangeNothing) {
  ASSERT_TRUE(signatures().SignItem(item, ada, "pw-ada", "Approved", "", digests()));
  items().OpenDataSet();
  // This data set is what views bind to; every row and every column is tried.
  TEntityDataSet &ds = items().DataSet();
  // At least the signed item and its sibling appear.
  ASSERT_GE(ds.rowCount(), 2);
  const QString before = contentDump();
  // The edits cover text, a number, a bool and an invalid variant, so each kind of conversion is
  // tried.
  const QVariant edits[] = {QVariant(QStringLiteral("edited")), QVariant(qint64(4242)), QVariant(true), QVariant()};
  for (int r = 0; r < ds.rowCount(); ++r) {
    auto row = std::static_pointer_cast<TItem>(ds.Entity(r));
    SCOPED_TRACE(row->Title.toStdString());
    for (int c = 0; c < ds.columnCount(); ++c) {
      const QModelIndex index = ds.index(r, c);
      const QVariant shown = ds.data(index);
      SCOPED_TRACE(ds.headerData(c, Qt::Horizontal).toString().toStdString());
      // No cell offers editing, and each of the three ways of writing is refused for every edit.
      EXPECT_FALSE(ds.flags(index).testFlag(Qt::ItemIsEditable));
      for (const QVariant &v : edits) {
        EXPECT_FALSE(ds.setData(index, v));
        EXPECT_FALSE(ds.setData(index, v, Qt::DisplayRole));
        EXPECT_FALSE(ds.setItemData(index, {{Qt::EditRole, v}}));
      }
      // The shown value is read again to prove no refused write changed it.
      EXPECT_EQ(ds.data(index), shown);
    }
    // HasChanges is false for every row.
    EXPECT_FALSE(m().HasChanges(row));
  }
  m().Flush();
  EXPECT_EQ(contentDump(), before);
  EXPECT_TRUE(signatures().VerifyIntegrity(item->Id));
}

// A signature and a value added by another session at the same moment: the
// value is stored before the signature (and the signed content holds it) or
// refused after it, never stored on a signed item behind its hash. Each side
// waits at its commit while the other one starts.
TEST_P(Signatures, ASignatureAndAValueAddedAtTheSameMomentNeverLeaveAValueBehindTheSignature) {
  // A second module with its own data model, logged in as bob, plays the other session.
  auto otherModule = db->connect();
  TDataModel other(*otherModule);
  ASSERT_TRUE(other.Login("bob", "pw-bob"));
  // This session's connection is wrapped in a commit hook so code can run just before its commit;
  // the manager and both models below use it.
  auto held = std::make_shared<qortest::TCommitHook>(module->DBConnection());
  TObjectManager manager(held, m().Schema());
  TItemModel mine(manager);
  TSignatureModel mySignatures(manager);
  // Waits up to 600 ms for the other side. A ready result means it finished while this side was
  // held before its commit, which both blocks forbid.
  const auto started = [](std::future<bool> &Other) {
    // Started while this side waits at its commit: it cannot finish before.
    return Other.wait_for(std::chrono::milliseconds(600)) == std::future_status::ready;
  };

  // This session adds a value while bob signs.
  {
    std::future<bool> signing;
    bool signedFirst = false;
    // Set before the add, so bob's signing starts only once this add has reached its commit.
    held->BeforeCommit = [&] {
      signing = std::async(std::launch::async, [&] {
        return other.Signatures().SignItem(other.Items().GetItem(item->Id), other.Manager().Find<TUser>(bob->Id), "pw-bob",
                                           "Reviewed", "", digests());
      });
      signedFirst = started(signing);
    };
    // The add itself must still succeed.
    EXPECT_TRUE(mine.AddValue(temperature, TRecType::TEST_RESULT, 2.5, ada->Id, manager.Find<TItem>(item->Id), 0, ""));
    EXPECT_FALSE(signedFirst) << "the signature was stored while a value of its item waited for its commit";
    // Bob's signature goes through once the add has committed.
    EXPECT_TRUE(signing.get());
    // Two values: the fixture's and the one just added.
    EXPECT_EQ(count("SELECT COUNT(*) FROM DataValues WHERE ItemID = ?", {qint64(item->Id)}), 2);
    // The signature's text holds both values, so the check passes.
    EXPECT_TRUE(signatures().VerifyIntegrity(item->Id)) << "the signature does not hold the value stored before it";
  }

  // This session signs the sibling while bob adds a value to it.
  {
    std::future<bool> adding;
    bool addedFirst = false;
    // The roles swap: bob's add starts when this session's signing reaches its commit.
    held->BeforeCommit = [&] {
      adding = std::async(std::launch::async, [&] {
        return other.Items().AddValue(other.Manager().Find<TValueType>(temperature->Id), TRecType::TEST_RESULT, 3.5, bob->Id,
                                      other.Items().GetItem(sibling->Id), 0, "") != nullptr;
      });
      addedFirst = started(adding);
    };
    const auto toSign = manager.Find<TItem>(sibling->Id);
    EXPECT_TRUE(mySignatures.SignItem(toSign, manager.Find<TUser>(ada->Id), "pw-ada", "Approved", "",
                                      qortest::UnstoredDigests(*toSign)));
    EXPECT_FALSE(addedFirst) << "a value was stored while its item's signature waited for its commit";
    // Bob's add must fail; the sibling keeps no values, and its signature verifies.
    EXPECT_FALSE(adding.get()) << "a value was added to a signed item";
    EXPECT_EQ(count("SELECT COUNT(*) FROM DataValues WHERE ItemID = ?", {qint64(sibling->Id)}), 0);
    EXPECT_TRUE(signatures().VerifyIntegrity(sibling->Id));
  }
}

QOR_BOTH_BACKENDS(Signatures);

}  // namespace
