// The annotation, review and package forms on the offscreen platform: each
// is built without being shown modally, its controls are found by name and
// driven the way a user would, and what they write is read back.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "UnstoredDigests.h"
#include "AnnotationFixture.h"
#include "itemtree/dlg_Comments.h"
#include "itemtree/dlg_ItemPicker.h"
#include "itemtree/dlg_LinkManager.h"
#include "itemtree/dlg_PackageExport.h"
#include "itemtree/dlg_PackageImport.h"
#include "itemtree/dlg_ProtocolReview.h"
#include "itemtree/dlg_Sign.h"
#include "itemtree/dlg_TagManager.h"
#include "models/unit_CommentModel.h"
#include "models/unit_ItemLinkModel.h"
#include "models/unit_ItemModel.h"
#include "models/unit_ProjectPermissionModel.h"
#include "models/unit_SignatureModel.h"
#include "models/unit_TagModel.h"
#include "unit_QORPluginCore.h"
#include "settings/unit_Settings.h"

namespace annotest {
namespace {

// Looks a control up by object name anywhere under the form. It records a non-fatal failure naming
// the control when none is found and then returns null.
template <class T>
T *find(QWidget &form, const char *name) {
  T *w = form.findChild<T *>(QString::fromLatin1(name));
  EXPECT_TRUE(w) << "no control " << name;
  return w;
}

// Instantiated for both backends by QOR_BOTH_BACKENDS at the end of the file.
class AnnotationForms : public AnnotationFixture {};

// A password of spaces only counts as blank and gets a warning. A password with text is handed
// over exactly as typed, surrounding spaces included.
TEST_P(AnnotationForms, SignFormRefusesABlankPasswordAndHandsOverWhatWasTyped) {
  TdlgSign form(prompter);
  form.Setup("Polish");
  EXPECT_EQ(find<QLineEdit>(form, "edItemTitle")->text(), "Polish");
  EXPECT_EQ(find<QComboBox>(form, "cbMeaning")->currentText(), "Authored");
  ASSERT_TRUE(find<QLabel>(form, "lblWarning"));
  find<QLineEdit>(form, "edPassword")->setText("   ");
  prompter.ExpectWarn("Please enter your password to sign.");
  find<QPushButton>(form, "btnSign")->click();
  // The warning leaves the dialog open, so its result stays Rejected.
  EXPECT_EQ(form.result(), QDialog::Rejected);
  find<QLineEdit>(form, "edPassword")->setText(" pw-olga ");
  find<QPlainTextEdit>(form, "edComment")->setPlainText("ok");
  find<QPushButton>(form, "btnSign")->click();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(form.Input().Password, " pw-olga ");
  EXPECT_EQ(form.Input().Meaning, "Authored");
}

// The view shows the stored signature and recomputes integrity on each Verify click, so a change
// made after the first click shows on the second.
TEST_P(AnnotationForms, SignatureViewShowsTheSignatureAndVerifiesOnEveryClick) {
  const auto toSign = dm->Items().GetItem(p2->Id);
  ASSERT_TRUE(dm->Signatures().SignItem(toSign, dm->User(), "pw-olga", "Witnessed", "seen", qortest::UnstoredDigests(*toSign)));
  const auto details = TSignatureViewLogic::Load(*dm, p2->Id, prompter);
  ASSERT_TRUE(details);
  TdlgSignatureView form(*dm, prompter, *details);
  EXPECT_EQ(find<QLineEdit>(form, "edMeaning")->text(), "Witnessed");
  // Integrity is not computed when the form opens, only on a click.
  EXPECT_EQ(find<QLineEdit>(form, "edIntegrity")->text(), "(click Verify Now)");
  // 64 characters is the length of a SHA-256 digest written in hex.
  EXPECT_EQ(find<QLineEdit>(form, "edHash")->text().size(), 64);
  find<QPushButton>(form, "btnVerify")->click();
  EXPECT_EQ(find<QLineEdit>(form, "edIntegrity")->text(), "VERIFIED - Records match signature (types, roles and SHA-256 of the files; files: use Verify Integrity)");
  // Direct SQL bypasses the models, so the item's stored content no longer matches what was
  // signed.
  module->DBConnection()->exec(QStringLiteral("UPDATE Items SET Title = 'Other' WHERE ID = %1").arg(p2->Id));
  find<QPushButton>(form, "btnVerify")->click();
  EXPECT_EQ(find<QLineEdit>(form, "edIntegrity")->text(), "MISMATCH - Content has been altered!");
}

// Ticking a row writes the assignment at once, while the dialog is still open.
TEST_P(AnnotationForms, TagManagerTicksAndAddsThroughItsControls) {
  auto hot = dm->Tags().AddTag("hot", "", olga->Id);
  TTagManagerLogic logic(*dm, access(olga), p1->Id, "Anneal");
  TdlgTagManager form(logic, prompter);
  EXPECT_EQ(form.windowTitle(), "Tags - Anneal");
  auto *list = find<QTreeWidget>(form, "lvTags");
  ASSERT_EQ(list->topLevelItemCount(), 1);
  list->topLevelItem(0)->setCheckState(0, Qt::Checked);
  EXPECT_TRUE(dm->Tags().IsTagAssigned(p1->Id, hot->Id));

  QString askedTitle;
  QColor proposed;
  // Replaces the modal tag prompt. "hot" was added with an empty colour, so palette entry 0 is
  // still unused and is the colour proposed.
  form.AskTag = [&](QString &name, QColor &color, const QString &title) {
    askedTitle = title;
    proposed = color;
    name = "new";
    return true;
  };
  find<QPushButton>(form, "btnAddTag")->click();
  EXPECT_EQ(askedTitle, "New Tag");
  EXPECT_EQ(proposed.rgb(), TagPalette[0]);
  EXPECT_EQ(list->topLevelItemCount(), 2);
  // Buttons that need a selection do nothing without one.
  list->clearSelection();
  // No prompt is scripted here, so TearDown's VerifyDone also checks that these clicks asked
  // nothing.
  find<QPushButton>(form, "btnDeleteTag")->click();
  find<QPushButton>(form, "btnEditTag")->click();
  ASSERT_TRUE(find<QPushButton>(form, "btnClose"));

  // The tag input dialog is checked on its own: an empty name is refused with no prompt, and
  // surrounding spaces are trimmed from an accepted name.
  TdlgTagInput input("New Tag", "", QColor(TagPalette[0]));
  find<QPushButton>(input, "btnOK")->click();  // empty name: refused silently
  EXPECT_EQ(input.result(), QDialog::Rejected);
  find<QLineEdit>(input, "edtName")->setText(" warm ");
  find<QPushButton>(input, "btnOK")->click();
  EXPECT_EQ(input.result(), QDialog::Accepted);
  EXPECT_EQ(input.Name(), "warm");
  ASSERT_TRUE(find<QWidget>(input, "pnlColorSwatch"));
}

// Posting updates the singular or plural count label and clears the edit box. An empty comment
// gets a warning. Editing goes through AskText, and the text it returns is stored trimmed.
TEST_P(AnnotationForms, CommentsFormPostsAndCounts) {
  TCommentsLogic logic(*dm, access(olga), p1->Id, "Anneal", "olga");
  TdlgComments form(logic, prompter);
  EXPECT_EQ(find<QLabel>(form, "lblCount")->text(), "0 comments");
  prompter.ExpectWarn("Please enter a comment.");
  find<QPushButton>(form, "btnAdd")->click();
  find<QPlainTextEdit>(form, "memoComment")->setPlainText(" first ");
  find<QPushButton>(form, "btnAdd")->click();
  EXPECT_EQ(find<QLabel>(form, "lblCount")->text(), "1 comment");
  EXPECT_TRUE(find<QPlainTextEdit>(form, "memoComment")->toPlainText().isEmpty());
  auto *list = find<QTreeWidget>(form, "lvComments");
  ASSERT_EQ(list->topLevelItemCount(), 1);
  list->setCurrentItem(list->topLevelItem(0));
  form.AskText = [](const QString &) { return std::optional<QString>(" second "); };
  find<QPushButton>(form, "btnEdit")->click();
  EXPECT_EQ(dm->Comments().GetComments(p1->Id).front()->Text, "second");
  // The row is selected again so that the delete acts on a current row.
  list->setCurrentItem(list->topLevelItem(0));
  prompter.ExpectAsk("Delete this comment?", IPrompter::Yes);
  find<QPushButton>(form, "btnDelete")->click();
  EXPECT_EQ(find<QLabel>(form, "lblCount")->text(), "0 comments");
}

// Lab and Shared are the only top-level nodes because Hidden is not olga's to see and Old is
// archived. In Link mode P1 is left out and Lab's children are listed flat by title (Heat, Polish,
// Sample), so child(1) is Polish. OK is enabled only once an item is current and the label is not
// blank.
TEST_P(AnnotationForms, ItemPickerEnablesOkOnlyForAnItemWithALabel) {
  TItemPickerLogic logic(*dm, access(olga), TItemPickerLogic::TMode::Link, p1->Id);
  TdlgItemPicker form(logic);
  auto *tree = find<QTreeWidget>(form, "Tree");
  auto *ok = find<QPushButton>(form, "btnOK");
  ASSERT_EQ(tree->topLevelItemCount(), 2);  // Lab and Shared
  EXPECT_FALSE(ok->isEnabled());
  tree->setCurrentItem(tree->topLevelItem(0)->child(1));  // Polish
  EXPECT_FALSE(ok->isEnabled());
  find<QLineEdit>(form, "edLabel")->setText("  ");
  EXPECT_FALSE(ok->isEnabled());
  find<QLineEdit>(form, "edLabel")->setText("uses");
  EXPECT_TRUE(ok->isEnabled());
  ok->click();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(form.LinkResult()->TargetItemId, p2->Id);

  // In Duplicate mode the link box starts ticked. A project node is itself a valid destination and
  // gives folder -1, the project's top level.
  TItemPickerLogic dup(*dm, access(olga), TItemPickerLogic::TMode::Duplicate, p1->Id);
  TdlgItemPicker dupForm(dup);
  EXPECT_TRUE(find<QCheckBox>(dupForm, "cbLink")->isChecked());
  auto *dupTree = find<QTreeWidget>(dupForm, "Tree");
  dupTree->setCurrentItem(dupTree->topLevelItem(0));
  EXPECT_TRUE(find<QPushButton>(dupForm, "btnOK")->isEnabled());
  EXPECT_EQ(dupForm.DuplicateResult()->FolderId, -1);
}

// PickTarget stands in for the picker dialog. NavigateClick stores the target in NavigateTo for
// the caller to act on.
TEST_P(AnnotationForms, LinkManagerAddsRemovesAndNavigatesAfterClosing) {
  TLinkManagerLogic logic(*dm, access(olga), p1->Id, "Anneal");
  TdlgLinkManager form(logic, prompter);
  auto *list = find<QTreeWidget>(form, "lvLinks");
  EXPECT_EQ(list->topLevelItemCount(), 0);
  form.PickTarget = [&] { return std::optional<TLinkChoice>(TLinkChoice{p2->Id, "next", ""}); };
  find<QPushButton>(form, "btnAdd")->click();
  ASSERT_EQ(list->topLevelItemCount(), 1);
  EXPECT_EQ(list->topLevelItem(0)->text(0), "Polish");
  std::optional<TNavigateTarget> went;
  form.OnNavigate = [&](const TNavigateTarget &t) { went = t; };
  list->setCurrentItem(list->topLevelItem(0));
  form.NavigateClick();
  ASSERT_TRUE(form.NavigateTo);
  EXPECT_EQ(form.NavigateTo->ItemId, p2->Id);
  list->setCurrentItem(list->topLevelItem(0));
  prompter.ExpectAsk("Remove this link?", IPrompter::Yes);
  find<QPushButton>(form, "btnRemove")->click();
  EXPECT_EQ(list->topLevelItemCount(), 0);
  EXPECT_FALSE(dm->ItemLinks().IsLinked(p1->Id, p2->Id));
}

// Approving the middle one of three rows reloads the list to two rows and keeps the selection at
// index 1, which now holds Q3. An AskReason that returns an empty optional means cancelled, so
// Reject changes nothing.
TEST_P(AnnotationForms, ReviewQueueKeepsTheIndexAfterApprovingAndWorksWithoutAViewer) {
  // The reviewer works on Lab through a read-write share.
  ASSERT_TRUE(dm->ProjectPermissions().GrantAccess(lab, pia, alReadWrite, olga->Id));
  for (const char *t : {"Q1", "Q2", "Q3"}) {
    auto p = dm->Items().AddProtocol(t, ptTesting, 0, olga->Id, p1, "{}");
    p->ValidationStatus = vsInReview;
    ASSERT_TRUE(dm->Items().UpdateEntry(p, olga->Id));
  }
  TProtocolReviewLogic logic(*dm, pia->Id, dbPowerUser);
  // No viewer plugin and no settings: the form must work with both null.
  TdlgProtocolReview form(logic, prompter, nullptr, nullptr);
  form.LoadList();
  auto *list = find<QTreeWidget>(form, "ListView");
  ASSERT_EQ(list->topLevelItemCount(), 3);
  EXPECT_EQ(find<QComboBox>(form, "cmbFilter")->currentText(), "In Review");
  list->setCurrentItem(list->topLevelItem(1));
  EXPECT_TRUE(find<QPushButton>(form, "btnApprove")->isEnabled());
  prompter.ExpectAsk("Approve this protocol?", IPrompter::Yes);
  find<QPushButton>(form, "btnApprove")->click();
  ASSERT_EQ(list->topLevelItemCount(), 2);
  EXPECT_EQ(form.SelectedRow()->Title, "Q3");  // the next one, at the same index
  form.AskReason = [] { return std::optional<QString>(); };
  find<QPushButton>(form, "btnReject")->click();  // cancelled: nothing changes
  EXPECT_EQ(list->topLevelItemCount(), 2);
  // Changing the filter reloads the list; with this data two rows remain.
  find<QComboBox>(form, "cmbFilter")->setCurrentIndex(2);
  EXPECT_EQ(list->topLevelItemCount(), 2);
  ASSERT_TRUE(find<QWidget>(form, "pnlPreview"));

  // For a plain user Approve stays disabled while View is available.
  TProtocolReviewLogic user(*dm, olga->Id, dbUser);
  TdlgProtocolReview userForm(user, prompter, nullptr, nullptr);
  userForm.LoadList();
  EXPECT_FALSE(find<QPushButton>(userForm, "btnApprove")->isEnabled());
  EXPECT_TRUE(find<QPushButton>(userForm, "btnView")->isEnabled());
}

// Unticking the second item leaves one item in Choice. Export without a path gives an error and
// the dialog stays open. The import dialog previews through the function it is given and accepts a
// chosen file that exists.
TEST_P(AnnotationForms, PackageFormsExportAndImportARoundTrip) {
  QTemporaryDir dir;
  const QString path = dir.path() + "/run.qorpkg";
  TdlgPackageExport out(prompter, {p1, p2});
  auto *items = find<QListWidget>(out, "clbItems");
  ASSERT_EQ(items->count(), 2);
  items->item(1)->setCheckState(Qt::Unchecked);
  prompter.ExpectError("Please select an export path.");
  find<QPushButton>(out, "btnExport")->click();
  find<QLineEdit>(out, "edtPath")->setText(path);
  find<QCheckBox>(out, "chkIncludeHistory")->setChecked(false);
  find<QPushButton>(out, "btnExport")->click();
  ASSERT_EQ(out.result(), QDialog::Accepted);
  const auto choice = out.Choice();
  ASSERT_EQ(choice.Items.size(), 1u);
  EXPECT_FALSE(choice.IncludeHistory);
  // The count in the message comes from the one ticked item.
  prompter.ExpectInform("Export complete. 1 items exported to: " + path);
  ASSERT_TRUE(TPackageExportLogic::Export(*dm, choice, prompter));

  TdlgPackageImport in(prompter, [this](const QString &p) { return TPackageImportLogic::Preview(*dm, p); });
  prompter.ExpectError("Please select a package file to import.");
  find<QPushButton>(in, "btnImport")->click();
  in.FileChosen(path);
  EXPECT_EQ(find<QLineEdit>(in, "edtFile")->text(), path);
  EXPECT_FALSE(find<QPlainTextEdit>(in, "mmoPreview")->toPlainText().isEmpty());
  find<QPushButton>(in, "btnImport")->click();
  ASSERT_EQ(in.result(), QDialog::Accepted);
  EXPECT_EQ(in.FilePath(), path);

  // Deleted after browsing: the dialog stays open.
  TdlgPackageImport again(prompter, {});
  again.FileChosen(path);
  QFile::remove(path);
  prompter.ExpectError("File not found.");
  find<QPushButton>(again, "btnImport")->click();
  EXPECT_EQ(again.result(), QDialog::Rejected);
}

// A protocol viewer that records what the review dialog asks of it.
class FakeProtocolViewer : public QObject, public IViewerPlugin, public IProtocolEditor {
 public:
  // The frame is a plain member widget, so the test can place it in its own layout and watch where
  // it is parented.
  QWidget *GetFrame() override { return &frame; }
  QString GetCaption() const override { return "fake"; }
  TPluginParams GetParams() const override { return {ptText, ".protocol"}; }
  bool LoadFromFile(const QString &) override { return false; }
  bool LoadFromStream(const QByteArray &) override { return false; }
  void DisplayText(const QString &caption, const QString &text) override {
    shownCaption = caption;
    shownText = text;
  }
  void LoadTemplate(const QString &, const QString &) override {}
  void LoadFreeText(const QString &) override {}
  QString GetFormData() override { return {}; }
  void SetReadOnly(bool) override {}
  // Counted so the test can see one call when the frame is borrowed and one when it is given back.
  void PrepareForReparent() override { ++reparents; }
  // The class has no Q_OBJECT, so this override lets qobject_cast to either interface IID find the
  // matching base.
  void *qt_metacast(const char *name) override {
    if (!qstrcmp(name, IViewerPlugin_iid)) return static_cast<IViewerPlugin *>(this);
    if (!qstrcmp(name, IProtocolEditor_iid)) return static_cast<IProtocolEditor *>(this);
    return QObject::qt_metacast(name);
  }
  QWidget frame;
  QString shownCaption, shownText;
  int reparents = 0;
};

// The frame sits between two labels in a viewer layout. The review form borrows it into pnlPreview
// while it exists. When the form goes out of scope, the frame must return to the same viewer at
// index 1.
TEST_P(AnnotationForms, ReviewQueueBorrowsTheViewerFrameAndGivesItBackInPlace) {
  ASSERT_TRUE(dm->ProjectPermissions().GrantAccess(lab, pia, alReadOnly, olga->Id));
  auto p = dm->Items().AddProtocol("Q1", ptTesting, 0, olga->Id, p1, "{\"a\":1}");
  p->ValidationStatus = vsInReview;
  ASSERT_TRUE(dm->Items().UpdateEntry(p, olga->Id));
  QWidget viewer;
  auto *cards = new QVBoxLayout(&viewer);
  QLabel before("before"), after("after");
  FakeProtocolViewer plugin;
  cards->addWidget(&before);
  cards->addWidget(&plugin.frame);
  cards->addWidget(&after);
  {
    TProtocolReviewLogic logic(*dm, pia->Id, dbPowerUser);
    TdlgProtocolReview form(logic, prompter, &plugin, nullptr);
    EXPECT_EQ(plugin.frame.parentWidget(), find<QWidget>(form, "pnlPreview"));
    form.LoadList();
    EXPECT_EQ(plugin.shownCaption, "Q1");
    // The displayed text is one string split on a separator character; field 0 is the type, 1 the
    // status and 4 the protocol's JSON content.
    const QStringList fields = plugin.shownText.split(QChar(1));
    ASSERT_EQ(fields.size(), 9);
    EXPECT_EQ(fields[0], "Testing");
    EXPECT_EQ(fields[1], "In Review");
    EXPECT_EQ(fields[4], "{\"a\":1}");
  }
  EXPECT_EQ(plugin.frame.parentWidget(), &viewer);
  EXPECT_EQ(cards->indexOf(&plugin.frame), 1);
  EXPECT_EQ(plugin.reparents, 2);
}

// The first form is shown so that widths are real, and the splitter is set to 300/700. When that
// form is destroyed, the second form opened on the same ini file comes back with the left panel
// 300 wide.
TEST_P(AnnotationForms, ReviewQueueRestoresTheListWidthTheUserLeft) {
  QTemporaryDir dir;
  TSettings settings(dir.path() + "/s.ini");
  TProtocolReviewLogic logic(*dm, pia->Id, dbPowerUser);
  {
    TdlgProtocolReview form(logic, prompter, nullptr, &settings);
    form.show();
    form.Splitter->setSizes({300, 700});
    EXPECT_EQ(form.pnlLeft->width(), 300);
  }
  TdlgProtocolReview again(logic, prompter, nullptr, &settings);
  again.show();
  EXPECT_EQ(again.pnlLeft->width(), 300);
}

QOR_BOTH_BACKENDS(AnnotationForms);

}  // namespace
}  // namespace annotest
