// The annotation dialogs' logic: signing and checking, tags, comments, the
// item picker, links, the review queue and the package round trip.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "UnstoredDigests.h"
#include "AnnotationFixture.h"
#include <QTemporaryDir>
#include "models/unit_CommentModel.h"
#include "models/unit_ItemLinkModel.h"
#include "models/unit_ItemModel.h"
#include "models/unit_ProjectPermissionModel.h"
#include "models/unit_ProtocolStatusModel.h"
#include "models/unit_SignatureModel.h"
#include "models/unit_TagModel.h"
#include "models/unit_UserModel.h"
#include "orm/ObjectManager.h"
#include "itemtree/unit_AnnotationLogic.h"
#include "itemtree/unit_ReviewPackageLogic.h"
#include "templates/unit_ProtocolEditorLogic.h"

namespace annotest {
namespace {

using Kind = IPrompter::Kind;

// ---------------------------------------------------------------- signatures

class SignatureLogic : public AnnotationFixture {};

// Each case gets a fresh prompter, so VerifyDone shows it raised exactly its own warning or
// nothing at all. A missing meaning is reported before the password. A password of spaces counts
// as blank, but a valid one is kept untrimmed.
TEST(SignInput, WarnsForAMissingMeaningOrABlankPasswordAndKeepsThePasswordUntrimmed) {
  struct Case {
    TSignInput in;
    TSignLogic::TField field;
    QString warning;
  };
  const Case cases[] = {
      {{"", "", "pw"}, TSignLogic::TField::Meaning, "Please select a signature meaning."},
      {{"Authored", "", "   "}, TSignLogic::TField::Password, "Please enter your password to sign."},
      {{"Authored", "", ""}, TSignLogic::TField::Password, "Please enter your password to sign."},
      {{"Witnessed", " c ", " pw "}, TSignLogic::TField::None, ""},
  };
  for (const Case &c : cases) {
    TScriptedPrompter p;
    if (!c.warning.isEmpty()) p.ExpectWarn(c.warning);
    EXPECT_EQ(TSignLogic::Check(c.in, p), c.field) << c.in.Meaning.toStdString() << "/" << c.in.Password.toStdString();
    p.VerifyDone();
  }
  // "Authored" is listed first, and the sign form shows it selected.
  EXPECT_EQ(TSignLogic::Meanings().first(), "Authored");
}

// Load informs and returns nothing when there is no signature. After signing, the details match
// the stored signature. Every Verify adds one audit row, whether it passes or fails.
TEST_P(SignatureLogic, SignThenChangeThenCheckReportsTheAlterationAndAuditsEveryCheck) {
  prompter.ExpectInform("No signature found for this item.");
  EXPECT_FALSE(TSignatureViewLogic::Load(*dm, p2->Id, prompter));

  const auto toSign = dm->Items().GetItem(p2->Id);
  ASSERT_TRUE(dm->Signatures().SignItem(toSign, dm->User(), "pw-olga", "Authored", "done", qortest::UnstoredDigests(*toSign)));
  const auto details = TSignatureViewLogic::Load(*dm, p2->Id, prompter);
  ASSERT_TRUE(details);
  const auto stored = dm->Signatures().GetSignature(p2->Id);
  EXPECT_EQ(details->SignedBy, stored->UserName);
  EXPECT_EQ(details->Meaning, "Authored");
  EXPECT_EQ(details->Comment, "done");
  // The hash shown is the one of the signed text kept with the signature.
  EXPECT_EQ(details->Hash, TSignatureModel::HashText(stored->SignedContent));

  // Counts audit rows for signature events on P2.
  const QString audits =
      QStringLiteral("SELECT COUNT(*) FROM AuditLog WHERE EntityType = %1 AND EntityId = %2").arg(int(aetSignature)).arg(p2->Id);
  const qint64 before = count(audits);
  auto ok = TSignatureViewLogic::Verify(*dm, p2->Id);
  EXPECT_TRUE(ok.Intact);
  EXPECT_EQ(ok.Text, "VERIFIED - Records match signature (types, roles and SHA-256 of the files; files: use Verify Integrity)");
  EXPECT_EQ(count(audits), before + 1);

  // Changed behind the program's back: the guard of signed items cannot see it.
  module->DBConnection()->exec(QStringLiteral("UPDATE Items SET Title = 'Polished' WHERE ID = %1").arg(p2->Id));
  // Two checks, to show the mismatch is found again on each call and audited each time, coloured
  // red.
  for (int click = 1; click <= 2; ++click) {
    const auto r = TSignatureViewLogic::Verify(*dm, p2->Id);
    EXPECT_FALSE(r.Intact);
    EXPECT_EQ(r.Text, "MISMATCH - Content has been altered!");
    EXPECT_EQ(r.Color, qRgb(0xFF, 0, 0));
    EXPECT_EQ(count(audits), before + 1 + click);
  }
}

// ---------------------------------------------------------------- tags

class TagLogic : public AnnotationFixture {};

// Colours are written blue first: qRgb(0x00, 0x40, 0xC0) has R=00, G=40, B=C0, which gives
// "#C04000". Reading trims and ignores case. Empty text reads as blue but shows a grey swatch, and
// text that does not parse ("green") gives blue for both.
TEST(TagColors, StoreBlueFirstAndReadBackWithFallbacks) {
  EXPECT_EQ(TagColorText(qRgb(0x00, 0x40, 0xC0)), "#C04000");
  EXPECT_EQ(TagColorText(qRgb(0xDD, 0x88, 0x55)), "#5588DD");
  struct Case {
    QString text;
    QRgb read, swatch;
  };
  const Case cases[] = {
      {"#C04000", qRgb(0x00, 0x40, 0xC0), qRgb(0x00, 0x40, 0xC0)},
      {" #c04000 ", qRgb(0x00, 0x40, 0xC0), qRgb(0x00, 0x40, 0xC0)},
      {"", qRgb(0, 0, 0xFF), qRgb(0xC0, 0xC0, 0xC0)},
      {"green", qRgb(0, 0, 0xFF), qRgb(0, 0, 0xFF)},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(TagColorFromText(c.text), c.read) << c.text.toStdString();
    EXPECT_EQ(TagSwatchColor(c.text), c.swatch) << c.text.toStdString();
  }
  // Blank names are refused; accepted names come back trimmed.
  EXPECT_EQ(AcceptTagName("  "), std::nullopt);
  EXPECT_EQ(AcceptTagName(" hot "), QString("hot"));
}

// Adding with palette entry 0 stores "#C04000", and the next proposal is entry 1. Once all twelve
// colours are in use, the proposal is chosen by tag count: 13 tags give 13 % 12 = 1.
TEST_P(TagLogic, ProposesTheFirstUnusedPaletteColourThenWrapsByCount) {
  TTagManagerLogic logic(*dm, access(olga), 0, {});
  EXPECT_EQ(logic.ProposedColor(), TagPalette[0]);
  logic.Add("first", logic.ProposedColor());
  EXPECT_EQ(dm->Tags().GetAllTags().front()->Color, "#C04000");
  EXPECT_EQ(logic.ProposedColor(), TagPalette[1]);
  for (size_t i = 1; i < TagPalette.size(); ++i) logic.Add(QString("t%1").arg(i), TagPalette[i]);
  logic.Add("extra", TagPalette[5]);  // 13 tags, all twelve colours used
  EXPECT_EQ(logic.ProposedColor(), TagPalette[13 % 12]);
  EXPECT_TRUE(logic.Changed());
}

// Rows come sorted by name, so "cold" is before "hot". Each SetAssigned writes at once. Edit
// stores the colour blue first. Delete does nothing when answered No and removes the tag when
// answered Yes.
TEST_P(TagLogic, AssignModeTicksTheItemsTagsAndWritesEachTickAtOnce) {
  auto hot = dm->Tags().AddTag("hot", "#0000FF", olga->Id);
  auto cold = dm->Tags().AddTag("cold", "", olga->Id);
  dm->Tags().AssignTag(p1->Id, hot->Id);
  TTagManagerLogic logic(*dm, access(olga), p1->Id, "Anneal");
  EXPECT_EQ(logic.Caption(), "Tags - Anneal");
  EXPECT_EQ(logic.Title(), "Check tags to assign to \"Anneal\"");
  auto rows = logic.Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Name, "cold");  // by name
  EXPECT_FALSE(rows[0].Checked);
  EXPECT_TRUE(rows[1].Checked);

  logic.SetAssigned(hot->Id, false);
  logic.SetAssigned(cold->Id, true);
  EXPECT_FALSE(dm->Tags().IsTagAssigned(p1->Id, hot->Id));
  EXPECT_TRUE(dm->Tags().IsTagAssigned(p1->Id, cold->Id));

  EXPECT_TRUE(logic.Edit(cold->Id, "frozen", qRgb(0x00, 0x40, 0xC0), prompter));
  EXPECT_EQ(dm->Tags().GetTag(cold->Id)->Name, "frozen");
  EXPECT_EQ(dm->Tags().GetTag(cold->Id)->Color, "#C04000");

  prompter.ExpectAsk("Delete tag \"hot\"? This will remove it from all items.", IPrompter::No);
  EXPECT_FALSE(logic.Delete(hot->Id, prompter));
  prompter.ExpectAsk("Delete tag \"hot\"?", IPrompter::Yes);
  EXPECT_TRUE(logic.Delete(hot->Id, prompter));
  EXPECT_FALSE(dm->Tags().GetTag(hot->Id));
}

// ---------------------------------------------------------------- comments

class CommentLogic : public AnnotationFixture {};

// Post trims text and refuses blank input with a warning. A row is marked Own when its author name
// matches "olga" in any case, but editing needs the author to be the same user. Delete has no such
// limit.
TEST_P(CommentLogic, PostsTrimmedTextAndLetsOnlyTheAuthorEdit) {
  TCommentsLogic logic(*dm, access(olga), p1->Id, "Anneal", "olga");
  EXPECT_EQ(logic.Caption(), "Comments - Anneal");
  prompter.ExpectWarn("Please enter a comment.");
  EXPECT_FALSE(logic.Post("  \n ", prompter));
  EXPECT_TRUE(logic.Post("  looks fine \n", prompter));
  // Same name in another case, another user: coloured as own, not editable.
  dm->Comments().AddComment(p1->Id, rita->Id, "OLGA", "not me");
  const auto rows = logic.Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Text, "looks fine");
  EXPECT_TRUE(rows[0].Own);
  EXPECT_TRUE(rows[1].Own);
  EXPECT_EQ(TCommentsLogic::CountText(1), "1 comment");
  EXPECT_EQ(TCommentsLogic::CountText(2), "2 comments");

  prompter.ExpectWarn("You can only edit your own comments.");
  EXPECT_FALSE(logic.BeginEdit(rows[1].CommentId, prompter));
  // Refused without a prompt, since none is scripted.
  EXPECT_FALSE(logic.FinishEdit(rows[1].CommentId, "hijacked"));
  // BeginEdit returns the current text for editing; FinishEdit refuses blank text and stores the
  // trimmed text.
  EXPECT_EQ(logic.BeginEdit(rows[0].CommentId, prompter), QString("looks fine"));
  EXPECT_FALSE(logic.FinishEdit(rows[0].CommentId, "   "));
  EXPECT_TRUE(logic.FinishEdit(rows[0].CommentId, " better "));
  EXPECT_EQ(logic.Rows()[0].Text, "better");
  EXPECT_EQ(logic.Rows()[1].Text, "not me");

  // Deleting is not limited to the author.
  prompter.ExpectAsk("Delete this comment?", IPrompter::Yes);
  EXPECT_TRUE(logic.Delete(rows[1].CommentId, prompter));
  EXPECT_EQ(logic.Rows().size(), 1u);
}

// ---------------------------------------------------------------- readers

class ReaderAnnotations : public AnnotationFixture {};

// Who may only read an item's project changes none of its tags, comments or
// links, whatever the dialogs are asked; a guest manages no tags either.
TEST_P(ReaderAnnotations, ChangeNothingOfAnItemTheyMayOnlyRead) {
  // Rita's tag, link and comment on X1 give each reader something to try to change. gus gets
  // read-write on Shared, but as a guest this must not let him write.
  auto hot = dm->Tags().AddTag("hot", "#0000FF", rita->Id);
  dm->Tags().AssignTag(x1->Id, hot->Id);
  const auto link = dm->ItemLinks().AddLink(x1->Id, p1->Id, "uses", "", rita->Id);
  ASSERT_TRUE(link);
  dm->Comments().AddComment(x1->Id, rita->Id, "rita", "mine");
  ASSERT_TRUE(dm->ProjectPermissions().GrantAccess(shared, gus, alReadWrite, rita->Id));
  // Snapshot of the four table counts, joined as "tags/itemtags/comments/links", compared after
  // each reader's attempts.
  const auto state = [&] {
    return QStringList{
        QString::number(count("SELECT COUNT(*) FROM Tags")), QString::number(count("SELECT COUNT(*) FROM ItemTags")),
        QString::number(count("SELECT COUNT(*) FROM Comments")), QString::number(count("SELECT COUNT(*) FROM ItemLinks"))}
        .join(u'/');
  };
  const QString before = state();
  struct Case {
    const char *who;
    TAccessUser user;
    bool manage;
  };
  // olga reads Shared; gus is a guest even with a read-write permission.
  for (const Case &c : {Case{"olga", access(olga), true}, Case{"gus", access(gus), false}}) {
    SCOPED_TRACE(c.who);
    TTagManagerLogic tags(*dm, c.user, x1->Id, "Shared run");
    EXPECT_FALSE(tags.CanAssign());
    EXPECT_EQ(tags.CanManage(), c.manage);
    // The untick is attempted even though CanAssign is false; the unchanged counts show it was not
    // written.
    tags.SetAssigned(hot->Id, false);
    // Add, Edit and Delete are tried only for the guest. olga may manage tags, so trying them for
    // her would change the counts.
    if (!c.manage) {
      tags.Add("new", TagPalette[0]);
      EXPECT_FALSE(tags.Edit(hot->Id, "renamed", TagPalette[1], prompter));
      EXPECT_FALSE(tags.Delete(hot->Id, prompter));
    }
    TCommentsLogic comments(*dm, c.user, x1->Id, "Shared run", c.who);
    EXPECT_FALSE(comments.CanWrite());
    EXPECT_FALSE(comments.Post("hello", prompter));
    // The only row is rita's comment, which this reader may neither delete nor edit.
    const qint32 mine = comments.Rows().front().CommentId;
    EXPECT_FALSE(comments.Delete(mine, prompter));
    EXPECT_FALSE(comments.FinishEdit(mine, "changed"));
    TLinkManagerLogic links(*dm, c.user, x1->Id, "Shared run");
    EXPECT_FALSE(links.CanChange());
    EXPECT_FALSE(links.Add({p2->Id, "next", ""}));
    EXPECT_FALSE(links.Remove(link->Id, prompter));
    EXPECT_EQ(state(), before);
  }
  EXPECT_EQ(dm->Tags().GetTag(hot->Id)->Name, "hot");
  // Where olga may write, she may.
  EXPECT_TRUE(TTagManagerLogic(*dm, access(olga), p1->Id, "Anneal").CanAssign());
  EXPECT_TRUE(TCommentsLogic(*dm, access(olga), p1->Id, "Anneal", "olga").CanWrite());
  EXPECT_TRUE(TLinkManagerLogic(*dm, access(olga), p1->Id, "Anneal").CanChange());
}

// ---------------------------------------------------------------- item picker

class PickerLogic : public AnnotationFixture {};

// Flattens the picker tree into titles indented two spaces per depth, so a whole tree can be
// compared in one assertion.
QStringList lines(const std::vector<TPickerNode> &nodes, int depth = 0) {
  QStringList out;
  for (const auto &n : nodes) {
    out << QString(depth * 2, ' ') + n.Title;
    out += lines(n.Children, depth + 1);
  }
  return out;
}

// Link mode lists the visible projects with their items flat under each project, sorted by title,
// and leaves out P1 itself. A project node cannot be accepted, a blank label blocks OK, and
// LinkResult trims both label and notes.
TEST_P(PickerLogic, LinkModeListsVisibleProjectsFlatWithoutTheCurrentItem) {
  TItemPickerLogic logic(*dm, access(olga), TItemPickerLogic::TMode::Link, p1->Id);
  EXPECT_EQ(logic.Caption(), "Select Item to Link");
  // Hidden is not olga's to see; Old is archived.
  EXPECT_EQ(lines(logic.Tree()), QStringList({"Lab", "  Heat", "  Polish", "  Sample", "Shared", "  Shared run"}));
  const TPickerNode &lab = logic.Tree()[0];
  EXPECT_FALSE(logic.Acceptable(&lab));
  EXPECT_FALSE(logic.CanAccept(&lab.Children[0], "  "));
  EXPECT_TRUE(logic.CanAccept(&lab.Children[0], "uses"));
  const auto r = logic.LinkResult(&lab.Children[1], " uses ", " n ");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->TargetItemId, p2->Id);
  EXPECT_EQ(r->Label, "uses");
  EXPECT_EQ(r->Notes, "n");
}

// Duplicating P2 offers only Lab, because olga only reads Shared. Items appear under their parents
// and P2 is left out. A project node gives folder -1 and parent 0. Heat gives the Runs folder with
// A1 as parent. Sample, a specimen, cannot be chosen.
TEST_P(PickerLogic, WriteModesOfferOnlyWritableProjectsWithChildrenUnderTheirParents) {
  {
    TItemPickerLogic logic(*dm, access(olga), TItemPickerLogic::TMode::Duplicate, p2->Id);
    EXPECT_EQ(lines(logic.Tree()), QStringList({"Lab", "  Anneal", "    Heat", "    Sample"}));
    const TPickerNode &lab = logic.Tree()[0];
    const auto top = logic.DuplicateResult(&lab, true);
    ASSERT_TRUE(top);
    EXPECT_EQ(top->ProjectId, lab.Id);
    EXPECT_EQ(top->FolderId, -1);
    EXPECT_EQ(top->ParentItemId, 0);
    EXPECT_TRUE(top->LinkToOriginal);
    const TPickerNode &heat = lab.Children[0].Children[0];
    const auto under = logic.DuplicateResult(&heat, false);
    ASSERT_TRUE(under);
    EXPECT_EQ(under->FolderId, runs->Id);
    EXPECT_EQ(under->ParentItemId, a1->Id);
    EXPECT_FALSE(logic.Acceptable(&lab.Children[0].Children[1]));  // a specimen takes no children
  }
  {
    // The children of the item being duplicated stay at the top.
    TItemPickerLogic logic(*dm, access(olga), TItemPickerLogic::TMode::Move, p1->Id);
    EXPECT_EQ(lines(logic.Tree()), QStringList({"Lab", "  Heat", "  Sample", "  Polish"}));
    // In Move mode LinkToOriginal stays false even when true is passed.
    EXPECT_FALSE(logic.DuplicateResult(&logic.Tree()[0], true)->LinkToOriginal);
  }
  // A reader gets no destination; an administrator reaches every live project.
  struct Case {
    std::shared_ptr<TUser> user;
    QStringList projects;
  };
  auto admin = dm->Users().AddUser("ada", "Ada", "Admin", "pw-ada", dbAdmin);
  dm->Manager().Flush();
  // gus gets nothing; rita gets the two projects she owns, by name; the admin gets every project
  // except archived Old.
  for (const Case &c : {Case{gus, {}}, Case{rita, {"Hidden", "Shared"}}, Case{admin, {"Hidden", "Lab", "Shared"}}}) {
    TItemPickerLogic logic(*dm, access(c.user), TItemPickerLogic::TMode::Duplicate, 0);
    QStringList names;
    for (const auto &n : logic.Tree()) names << n.Title;
    EXPECT_EQ(names, c.projects) << c.user->Username.toStdString();
  }
}

// ---------------------------------------------------------------- links

class LinkLogic : public AnnotationFixture {};

// The link to H1 is left out because olga cannot see Hidden. The incoming link from X1 is listed
// with its project. Navigate gives olga's own access to the target, read-only for Shared and owner
// for Lab, and returns nothing outside the row range.
TEST_P(LinkLogic, ListsBothDirectionsButOnlyVisibleProjectsAndNavigatesWithRealAccess) {
  ASSERT_TRUE(dm->ItemLinks().AddLink(x1->Id, p1->Id, "from shared", "", rita->Id));
  ASSERT_TRUE(dm->ItemLinks().AddLink(p1->Id, h1->Id, "secret", "", rita->Id));
  TLinkManagerLogic logic(*dm, access(olga), p1->Id, "Anneal");
  EXPECT_EQ(logic.Caption(), "Links - Anneal");
  EXPECT_TRUE(logic.Add({p2->Id, "next", ""}));
  // Already linked the other way: nothing is added.
  EXPECT_FALSE(TLinkManagerLogic(*dm, access(olga), p2->Id, "Polish").Add({p1->Id, "back", ""}));

  const auto &rows = logic.Refill();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Item, "Polish");
  EXPECT_EQ(rows[0].Label, "next");
  EXPECT_EQ(rows[1].Item, "Shared run");
  EXPECT_EQ(rows[1].Project, "Shared");

  const auto toShared = logic.Navigate(1);
  ASSERT_TRUE(toShared);
  EXPECT_EQ(toShared->ItemId, x1->Id);
  EXPECT_EQ(toShared->Access, paReadOnly);  // never the owner's rights
  EXPECT_EQ(logic.Navigate(0)->Access, paOwner);
  EXPECT_FALSE(logic.Navigate(2));
  EXPECT_FALSE(logic.Navigate(-1));

  // Removing the incoming link removes it for both items.
  prompter.ExpectAsk("Remove this link?", IPrompter::No);
  EXPECT_FALSE(logic.Remove(rows[1].LinkId, prompter));
  prompter.ExpectAsk("Remove this link?", IPrompter::Yes);
  EXPECT_TRUE(logic.Remove(rows[1].LinkId, prompter));
  EXPECT_FALSE(dm->ItemLinks().IsLinked(x1->Id, p1->Id));
  EXPECT_EQ(logic.Refill().size(), 1u);
}

// ---------------------------------------------------------------- review

class ReviewLogic : public AnnotationFixture {
 protected:
  // Returns early without a database, like the base SetUp.
  void SetUp() override {
    AnnotationFixture::SetUp();
    if (!db) return;
    // The reviewer works on Lab through a read-write share.
    ASSERT_TRUE(dm->ProjectPermissions().GrantAccess(lab, pia, alReadWrite, olga->Id));
  }
  // Adds a protocol to P1 and stores the given status through UpdateEntry.
  std::shared_ptr<TProtocol> protocol(const QString &title, TValidationStatus status, qint32 creator) {
    auto p = dm->Items().AddProtocol(title, ptTesting, 0, creator, p1, "{}");
    p->ValidationStatus = status;
    EXPECT_TRUE(dm->Items().UpdateEntry(p, creator));
    return p;
  }
  QStringList titles(const std::vector<TReviewRow> &rows) {
    QStringList out;
    for (const auto &r : rows) out << r.Title;
    return out;
  }
};

// In review comes before rejected in All. Approved protocols and notes are not listed. CreatedBy
// is the creator's full name, and the display text has nine fields.
TEST_P(ReviewLogic, ListsInReviewBeforeRejectedAndLeavesOutApprovedAndNotes) {
  protocol("R1", vsRejected, olga->Id);
  protocol("Q1", vsInReview, olga->Id);
  protocol("A1", vsApproved, olga->Id);
  protocol("Q2", vsInReview, rita->Id);
  ASSERT_TRUE(dm->Items().AddNote("N1", "text", olga->Id, p1));
  TProtocolReviewLogic logic(*dm, pia->Id, dbPowerUser);
  EXPECT_EQ(titles(logic.Load(TProtocolReviewLogic::TFilter::InReview)), QStringList({"Q1", "Q2"}));
  EXPECT_EQ(titles(logic.Load(TProtocolReviewLogic::TFilter::Rejected)), QStringList({"R1"}));
  const auto all = logic.Load(TProtocolReviewLogic::TFilter::All);
  EXPECT_EQ(titles(all), QStringList({"Q1", "Q2", "R1"}));
  EXPECT_EQ(all[0].ItemTitle, "Anneal");
  EXPECT_EQ(all[1].CreatedBy, "Rita Reader");
  const auto d = logic.Display(*all[0].Protocol);
  EXPECT_EQ(d.ProtocolType, "Testing");
  EXPECT_EQ(d.Status, "In Review");
  EXPECT_EQ(d.Text().split(QChar(1)).size(), 9);
}

// For every role the Approve and Reject buttons agree with CanTransition, and Edit is always
// offered. A rejected protocol gets neither button. A plain user's Approve is refused before any
// question, so none is scripted.
TEST_P(ReviewLogic, ApproveAndRejectFollowTheWorkflowRulesOfTheRole) {
  auto q1 = protocol("Q1", vsInReview, olga->Id);
  auto q2 = protocol("Q2", vsInReview, olga->Id);
  auto r1 = protocol("R1", vsRejected, olga->Id);
  for (TDBRole role : {dbGuest, dbUser, dbPowerUser, dbSuper, dbAdmin}) {
    const bool may = TProtocolStatusModel::CanTransition(vsInReview, vsApproved, role);
    const auto b = TProtocolReviewLogic(*dm, olga->Id, role).Buttons(q1.get());
    EXPECT_EQ(b.Approve, may) << int(role);
    EXPECT_EQ(b.Reject, TProtocolStatusModel::CanTransition(vsInReview, vsRejected, role)) << int(role);
    EXPECT_TRUE(b.Edit);
    // A rejected protocol can be opened, never approved from the queue.
    const auto rb = TProtocolReviewLogic(*dm, olga->Id, role).Buttons(r1.get());
    EXPECT_TRUE(rb.Edit);
    EXPECT_FALSE(rb.Approve || rb.Reject);
  }
  EXPECT_FALSE(TProtocolReviewLogic(*dm, olga->Id, dbUser).Approve(q1, prompter));
  EXPECT_EQ(q1->ValidationStatus, vsInReview);

  TProtocolReviewLogic logic(*dm, pia->Id, dbPowerUser);
  prompter.ExpectAsk("Approve this protocol?", IPrompter::No);
  EXPECT_FALSE(logic.Approve(q1, prompter));
  prompter.ExpectAsk("Approve this protocol?", IPrompter::Yes);
  EXPECT_TRUE(logic.Approve(q1, prompter));
  const auto left = logic.Load(TProtocolReviewLogic::TFilter::InReview);
  EXPECT_EQ(titles(left), QStringList({"Q2"}));
  // RowAfterReload keeps the index when it is in range, clamps it to the last row (1 of 1 gives 0)
  // and gives -1 for an empty list.
  EXPECT_EQ(TProtocolReviewLogic::RowAfterReload(0, int(left.size())), 0);
  EXPECT_EQ(TProtocolReviewLogic::RowAfterReload(1, 1), 0);
  EXPECT_EQ(TProtocolReviewLogic::RowAfterReload(0, 0), -1);

  // nullopt means the reason prompt was cancelled; an empty reason is accepted and stored as "".
  EXPECT_FALSE(logic.Reject(q2, std::nullopt));  // cancelled
  EXPECT_TRUE(logic.Reject(q2, QString()));
  // The cache is dropped so the history is read from the database.
  dm->Items().EvictCache();
  const auto history = dm->ProtocolStatus().GetStatusHistory(q2->Id);
  ASSERT_FALSE(history.empty());
  EXPECT_EQ(history.back()->NewStatus, vsRejected);
  EXPECT_EQ(history.back()->Comment, "");
  EXPECT_EQ(dm->ProtocolStatus().GetStatusHistory(q1->Id).back()->ChangedBy, pia->Id);
}

// The queue lists what the reviewer may read, out of the recycle bin; a
// decision, like an edit, needs a project they may change; a signed item's
// protocols still go through the review.
TEST_P(ReviewLogic, TheReviewerReadsAndDecidesByTheAccessRule) {
  // Cases: Lab is writable through pia's share; Shared is read-only for her; Hidden is not hers to
  // see. P2 is signed and lists, but its editor is read-only. A1's protocol is in the recycle bin
  // and is not listed, yet Lab still lets her decide on it.
  ASSERT_TRUE(dm->ProjectPermissions().GrantAccess(shared, pia, alReadOnly, rita->Id));
  const auto inReview = [&](const std::shared_ptr<TItem> &Item, const QString &Title) {
    auto p = dm->Items().AddProtocol(Title, ptTesting, 0, olga->Id, dm->Items().GetItem(Item->Id), "{}");
    p->ValidationStatus = vsInReview;
    EXPECT_TRUE(dm->Items().UpdateEntry(p, olga->Id));
    return p;
  };
  const auto signedOne = inReview(p2, "On signed");
  const auto binned = inReview(a1, "In the bin");
  ASSERT_TRUE(dm->Items().SoftDeleteItemTree(dm->Items().GetItem(a1->Id), olga->Id));
  ASSERT_TRUE(dm->Signatures().SignItem(dm->Items().GetItem(p2->Id), olga, "pw-olga", "Approved", "", qortest::UnstoredDigests(*dm->Items().GetItem(p2->Id))));
  struct Case {
    std::shared_ptr<TProtocol> protocol;
    bool listed, decides;
    const char *editor;  // the editor's caption
  } cases[] = {
      {inReview(p1, "In Lab"), true, true, "Protocol Editor"},
      {inReview(x1, "In Shared"), true, false, "View Protocol (Read Only)"},
      {inReview(h1, "In Hidden"), false, false, nullptr},
      {signedOne, true, true, "View Protocol (Signed - Read Only)"},
      {binned, false, true, nullptr},
  };
  TProtocolReviewLogic logic(*dm, pia->Id, dbPowerUser);
  const QStringList listed = titles(logic.Load(TProtocolReviewLogic::TFilter::InReview));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.protocol->Title.toStdString());
    EXPECT_EQ(listed.contains(c.protocol->Title), c.listed);
    const auto b = logic.Buttons(c.protocol.get());
    EXPECT_EQ(b.Approve, c.decides);
    EXPECT_EQ(b.Reject, c.decides);
    if (c.editor) EXPECT_EQ(TProtocolEditorLogic(*dm, prompter, c.protocol, pia->Id, dbPowerUser).Caption(), c.editor);
  }
  // Refused without a question, and nothing changes.
  EXPECT_FALSE(logic.Approve(cases[1].protocol, prompter));
  EXPECT_FALSE(logic.Reject(cases[1].protocol, QStringLiteral("no")));
  dm->Items().EvictCache();
  // The count stays at 5, the number of protocols this test created, so neither refused call wrote
  // anything.
  EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM LabEntries WHERE ValidationStatus = 1")), 5);
  // The same editor refuses a guest on a project shared with them.
  ASSERT_TRUE(dm->ProjectPermissions().GrantAccess(lab, gus, alReadWrite, olga->Id));
  // A guest stays read-only even with a read-write share, and Save warns and refuses.
  TProtocolEditorLogic guest(*dm, prompter, cases[0].protocol, gus->Id, dbGuest);
  EXPECT_TRUE(guest.ReadOnly());
  prompter.ExpectWarn("Guests cannot change items.");
  EXPECT_FALSE(guest.Save({"Changed", 0, 0, 0, {}}, {}));
}

// ---------------------------------------------------------------- packages

class PackageLogic : public AnnotationFixture {};

// Check refuses a blank path and a zero item count with errors. Export appends ".qorpkg" to a name
// without an extension, while OutputPath keeps one that is given. CheckFile refuses blank and
// missing files, and a file that does not parse previews as "Invalid package file."
TEST_P(PackageLogic, ExportChecksAndImportPreview) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/run.qorpkg";
  prompter.ExpectError("Please select an export path.");
  EXPECT_FALSE(TPackageExportLogic::Check("  ", 1, prompter));
  prompter.ExpectError("Please select at least one item to export.");
  EXPECT_FALSE(TPackageExportLogic::Check(path, 0, prompter));
  ASSERT_TRUE(TPackageExportLogic::Check(path, 1, prompter));
  // The outcome is told; a name typed without an extension gets ".qorpkg".
  prompter.ExpectInform("Export complete. 1 items exported to: " + path);
  ASSERT_TRUE(TPackageExportLogic::Export(*dm, {{p1}, dir.path() + "/run", true, true}, prompter));
  EXPECT_TRUE(QFileInfo(path).isFile());
  EXPECT_FALSE(QFileInfo(dir.path() + "/run").exists());
  EXPECT_EQ(TPackageExportLogic::OutputPath(dir.path() + "/run.json"), dir.path() + "/run.json");
  EXPECT_NE(TPackageImportLogic::Preview(*dm, path), "Invalid package file.");

  prompter.ExpectError("Please select a package file to import.");
  EXPECT_FALSE(TPackageImportLogic::CheckFile(" ", prompter));
  prompter.ExpectError("File not found.");
  EXPECT_FALSE(TPackageImportLogic::CheckFile(dir.path() + "/gone.qorpkg", prompter));
  EXPECT_TRUE(TPackageImportLogic::CheckFile(path, prompter));

  QFile bad(dir.path() + "/bad.qorpkg");
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write("not a package");
  bad.close();
  EXPECT_EQ(TPackageImportLogic::Preview(*dm, bad.fileName()), "Invalid package file.");
}

// The package carries what the notebook holds, not what this session read
// before: another writer's file and value on the exported item and on a child.
TEST_P(PackageLogic, ExportWritesWhatTheNotebookHoldsNotWhatTheSessionReadBefore) {
  // The session's copies of P1 and A1, read in SetUp, hold no files or values.
  for (const auto &i : {p1, a1}) {
    EXPECT_TRUE(i->Files.Items().empty());
    EXPECT_TRUE(i->Values.Items().empty());
  }
  // A second manager on the same module acts as another writer. It adds a file type, a value type
  // and a file and value to its own copies of P1 and A1, then flushes, leaving the session's
  // copies as they were.
  auto other = module->GetManager();
  auto tif = std::make_shared<TFileType>();
  tif->Ext = ".tif";
  other->Save(tif);
  auto spacing = std::make_shared<TValueType>();
  spacing->Symbol = "d";
  spacing->Title = "Lattice Spacing";
  spacing->Units = "nm";
  spacing->CreatedDate = TDateTime::Now();
  other->Save(spacing);
  for (const auto &i : {p1, a1}) {
    const auto theirs = other->Find<TItem>(i->Id);
    ASSERT_TRUE(theirs);
    auto file = std::make_shared<TFile>();
    file->Title = "scan of " + i->Title;
    file->FileType = tif;
    theirs->Files.Add(file);
    auto value = std::make_shared<TValue>();
    value->ValueType = spacing;
    value->Value = 0.15;
    value->Description = "peak of " + i->Title;
    theirs->Values.Add(value);
  }
  other->Flush();

  QTemporaryDir dir;
  const QString path = dir.path() + "/held.qorpkg";
  prompter.ExpectInform("Export complete. 1 items exported to: " + path);
  ASSERT_TRUE(TPackageExportLogic::Export(*dm, {{p1}, path, true, true}, prompter));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  QByteArray bytes = f.readAll();
  // Drops these three leading bytes when present, before parsing the JSON.
  if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
  const QJsonArray items = QJsonDocument::fromJson(bytes).object()["items"].toArray();
  ASSERT_EQ(items.size(), 1);
  const QJsonObject proc = items[0].toObject();
  QJsonObject action;
  // Finds A1 among P1's exported children by its original Id.
  for (const auto &c : proc["children"].toArray())
    if (c.toObject()["originalId"].toInt() == a1->Id) action = c.toObject();
  ASSERT_FALSE(action.isEmpty());
  // Each exported item must carry the other writer's one file, with its title and type extension,
  // and its one value, whose description appears as the label.
  for (const auto &[item, o] : {std::pair{p1, proc}, std::pair{a1, action}}) {
    SCOPED_TRACE(item->Title.toStdString());
    const QJsonArray files = o["files"].toArray();
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0].toObject()["title"].toString(), "scan of " + item->Title);
    EXPECT_EQ(files[0].toObject()["fileTypeExt"].toString(), ".tif");
    const QJsonArray values = o["values"].toArray();
    ASSERT_EQ(values.size(), 1);
    EXPECT_EQ(values[0].toObject()["label"].toString(), "peak of " + item->Title);
  }
}

// Instantiates each fixture for both backends.
QOR_BOTH_BACKENDS(SignatureLogic);
QOR_BOTH_BACKENDS(TagLogic);
QOR_BOTH_BACKENDS(CommentLogic);
QOR_BOTH_BACKENDS(ReaderAnnotations);
QOR_BOTH_BACKENDS(PickerLogic);
QOR_BOTH_BACKENDS(LinkLogic);
QOR_BOTH_BACKENDS(ReviewLogic);
QOR_BOTH_BACKENDS(PackageLogic);

}  // namespace
}  // namespace annotest
