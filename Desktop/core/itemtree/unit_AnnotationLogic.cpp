/*
 * Provides the dialog logic for signatures, tags, comments, links and the item picker, kept apart
 * from widgets. Each part reads and writes through the data model's sub-models, and asks or warns
 * the user through an IPrompter. Write rights come from MayAnnotate, evaluated once in each
 * constructor and checked again by every changing call. The item picker builds its whole project
 * and item tree once at construction. Later calls only test and translate the node the user picks.
 */
#include "itemtree/unit_AnnotationLogic.h"

#include <QLocale>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "entities/Entities.h"
#include "models/unit_CommentModel.h"
#include "models/unit_ItemLinkModel.h"
#include "models/unit_ItemModel.h"
#include "models/unit_SignatureModel.h"
#include "models/unit_TagModel.h"
#include "orm/ObjectManager.h"
#include "unit_DataModel.h"
#include "itemtree/unit_ItemTreeModel.h"
#include "shared/unit_Prompter.h"
#include "unit_QORDB_Dictionary.h"
#include "startup/unit_Session.h"

using namespace qor::orm;

namespace {

// An empty date gives an empty text. Other dates use the current locale's short format, with the
// time here and without it in dateText.
QString dateTimeText(const TDateTime &Value) {
  if (Value.IsEmpty()) return {};
  return QLocale().toString(Value.ToQDateTime(), QLocale::ShortFormat);
}

QString dateText(const TDateTime &Value) {
  if (Value.IsEmpty()) return {};
  return QLocale().toString(Value.ToQDateTime().date(), QLocale::ShortFormat);
}

// Returns 0 when the data model has no user. That is the id recorded for tags, links and
// verifications.
qint32 userId(const TDataModel &DataModel) { return DataModel.User() ? DataModel.User()->Id : 0; }

}  // namespace

// Without a session user the result keeps its defaults; only a known user gets an id, role and
// archived flag.
TAccessUser ActingUser(const TSession &Session) {
  TAccessUser u;
  if (const auto user = Session.User()) {
    u.Id = user->Id;
    u.Role = Session.Role();
    u.Known = true;
    u.Archived = user->IsArchived;
  }
  return u;
}

bool MayAnnotate(TDataModel &DataModel, const TAccessUser &User, qint32 ItemId) {
  // Guests and non-positive ids are refused before any lookup. Otherwise the item must exist and
  // its project's access for this user must allow writing.
  if (User.Role == dbGuest || ItemId <= 0) return false;
  const auto item = DataModel.Manager().Find<TItem>(ItemId);
  return item && CanWriteProject(TProjectAccessReader(DataModel.Manager()).Access(User, item->ProjectID));
}

// ---------------------------------------------------------------- signatures

QStringList TSignLogic::Meanings() {
  return {QStringLiteral("Authored"), QStringLiteral("Reviewed"), QStringLiteral("Approved"), QStringLiteral("Witnessed")};
}

// The meaning is checked before the password, and the field of the first failure is returned for
// focus. A password of only blanks counts as missing. The password is not verified here.
TSignLogic::TField TSignLogic::Check(const TSignInput &Input, IPrompter &Prompter) {
  if (Input.Meaning.isEmpty()) {
    Prompter.Warn(QStringLiteral("Please select a signature meaning."));
    return TField::Meaning;
  }
  if (Input.Password.trimmed().isEmpty()) {
    Prompter.Warn(QStringLiteral("Please enter your password to sign."));
    return TField::Password;
  }
  return TField::None;
}

std::optional<TSignatureDetails> TSignatureViewLogic::Load(TDataModel &DataModel, qint32 ItemId, IPrompter &Prompter) {
  // A missing signature is reported to the user and gives no details.
  const auto s = DataModel.Signatures().GetSignature(ItemId);
  if (!s) {
    Prompter.Inform(QStringLiteral("No signature found for this item."));
    return std::nullopt;
  }
  TSignatureDetails d;
  d.ItemId = ItemId;
  d.SignedBy = s->UserName;
  d.Date = dateTimeText(s->SignedDate);
  d.Meaning = s->Meaning;
  d.Comment = s->Comment;
  d.Hash = s->ContentHash;
  return d;
}

TIntegrityResult TSignatureViewLogic::Verify(TDataModel &DataModel, qint32 ItemId) {
  // This view reads rows only; a pass says so, since only Verify Integrity
  // also reads the stored files' bytes. Each verification leaves its audit row.
  const TSignatureCheck check = DataModel.Signatures().CheckSignature(ItemId);
  // Current signatures cover types, roles and file hashes; any other kind is described as the
  // earlier kind in both the audit row and the message.
  const QString kind = check.Kind == TSignatureKind::Current ? QStringLiteral("types, roles and SHA-256 of the files")
                                                             : QStringLiteral("signature of the earlier kind");
  const qint32 user = DataModel.User() ? DataModel.User()->Id : 0;
  if (check.RecordsMatch) {
    DataModel.Signatures().RecordVerification(ItemId, user,
                                              QStringLiteral("Integrity check PASSED for item (records; %1)").arg(kind));
    return {true, QStringLiteral("VERIFIED - Records match signature (%1; files: use Verify Integrity)").arg(kind),
            qRgb(0x00, 0x80, 0x00)};
  }
  // An unsigned item also reports MISMATCH, but only a signed one records a failed verification
  // row.
  if (check.Signed)
    DataModel.Signatures().RecordVerification(ItemId, user, QStringLiteral("Integrity check FAILED for item (%1)").arg(kind));
  return {false, QStringLiteral("MISMATCH - Content has been altered!"), qRgb(0xFF, 0x00, 0x00)};
}

// ---------------------------------------------------------------- tags

const std::array<QRgb, 12> TagPalette = {qRgb(0x00, 0x40, 0xC0), qRgb(0x2A, 0x9F, 0x2A), qRgb(0xCC, 0x22, 0x22),
                                         qRgb(0x00, 0x88, 0xCC), qRgb(0xCC, 0x66, 0x00), qRgb(0xCC, 0x33, 0x99),
                                         qRgb(0x99, 0x66, 0x33), qRgb(0x00, 0x99, 0x99), qRgb(0xBB, 0x66, 0x44),
                                         qRgb(0x44, 0xAA, 0x44), qRgb(0x88, 0x44, 0xAA), qRgb(0xDD, 0x88, 0x55)};

// For example qRgb(0x00, 0x40, 0xC0) becomes 0xC04000, since blue is placed highest and red
// lowest. The result is formatted as "#C04000".
QString TagColorText(QRgb Color) {
  // The stored value keeps the byte order older databases were written with.
  const quint32 v = quint32(qBlue(Color)) << 16 | quint32(qGreen(Color)) << 8 | quint32(qRed(Color));
  // Pads to six hex digits, so a value such as 0x0000FF becomes "#0000FF", and the result is in
  // upper case.
  return QStringLiteral("#%1").arg(v, 6, 16, QLatin1Char('0')).toUpper();
}

// The item tree's chips read the same text.
QRgb TagColorFromText(const QString &Text) { return TagColor(Text).rgb(); }

// An empty text gives a grey swatch instead of being parsed.
QRgb TagSwatchColor(const QString &Text) { return Text.isEmpty() ? qRgb(0xC0, 0xC0, 0xC0) : TagColorFromText(Text); }

// Blank names, even ones of only whitespace, are refused. Accepted names come back trimmed.
std::optional<QString> AcceptTagName(const QString &Name) {
  const QString t = Name.trimmed();
  if (t.isEmpty()) return std::nullopt;
  return t;
}

TTagManagerLogic::TTagManagerLogic(TDataModel &DataModel, const TAccessUser &User, qint32 ItemId, const QString &ItemTitle)
    : FDataModel(DataModel),
      FUser(User),
      FItemId(ItemId),
      FItemTitle(ItemTitle),
      FProjectId([&] {
        // The project is 0 when the id is not positive or the item cannot be found. Assign and
        // unassign calls receive that value.
        const auto item = ItemId > 0 ? DataModel.Manager().Find<TItem>(ItemId) : nullptr;
        return item ? qint32(item->ProjectID) : 0;
      }()),
      FCanAssign(ItemId != 0 && MayAnnotate(DataModel, User, ItemId)),
      FCanManage(UserActs(User) && User.Role != dbGuest) {}

QString TTagManagerLogic::Caption() const {
  // The caption names the item only in assign mode.
  return AssignMode() ? QStringLiteral("Tags - ") + FItemTitle : QStringLiteral("Tag Editor");
}

QString TTagManagerLogic::Title() const {
  return AssignMode() ? QStringLiteral("Check tags to assign to \"%1\"").arg(FItemTitle)
                      : QStringLiteral("Manage tags: add, edit, or delete");
}

std::vector<TTagRow> TTagManagerLogic::Rows() {
  // Outside assign mode no tag is marked, but every tag is still listed.
  std::set<qint32> assigned;
  if (AssignMode())
    for (const auto &t : FDataModel.Tags().GetTagsForItem(FItemId)) assigned.insert(t->Id);
  std::vector<TTagRow> rows;
  for (const auto &t : FDataModel.Tags().GetAllTags()) rows.push_back({t->Id, t->Name, t->Color, assigned.count(t->Id) > 0});
  return rows;
}

void TTagManagerLogic::SetAssigned(qint32 TagId, bool Assigned) {
  // Needs both assign mode and the write right from MayAnnotate. FChanged is set after the call
  // whatever the model made of it.
  if (!AssignMode() || !FCanAssign) return;
  if (Assigned)
    FDataModel.Tags().AssignTag(FItemId, TagId, FUser.Id, FProjectId);
  else
    FDataModel.Tags().UnassignTag(FItemId, TagId, FUser.Id, FProjectId);
  FChanged = true;
}

QRgb TTagManagerLogic::ProposedColor() {
  const auto tags = FDataModel.Tags().GetAllTags();
  std::set<QRgb> used;
  // Stored color texts are read back into QRgb so they can be compared with the palette entries.
  for (const auto &t : tags) used.insert(TagColorFromText(t->Color));
  for (QRgb c : TagPalette)
    if (!used.count(c)) return c;
  // Once all twelve colors are taken, the choice cycles by tag count: with 14 tags, 14 % 12 = 2
  // picks the third entry.
  return TagPalette[tags.size() % TagPalette.size()];
}

void TTagManagerLogic::Add(const QString &Name, QRgb Color) {
  // The name is not checked here; callers are expected to pass it through AcceptTagName first.
  if (!FCanManage) return;
  FDataModel.Tags().AddTag(Name, TagColorText(Color), userId(FDataModel));
  FChanged = true;
}

std::shared_ptr<TTag> TTagManagerLogic::Tag(qint32 TagId) { return FDataModel.Tags().GetTag(TagId); }

QString TTagManagerLogic::Refusal(qint32 TagId) { return FDataModel.Tags().ChangeRefusal(TagId, FUser); }

bool TTagManagerLogic::Edit(qint32 TagId, const QString &Name, QRgb Color, IPrompter &Prompter) {
  if (!FCanManage) return false;
  // An empty text from EditTag means success; anything else is the reason, shown as a warning.
  const QString no = FDataModel.Tags().EditTag(TagId, Name, TagColorText(Color), FUser);
  if (!no.isEmpty()) {
    Prompter.Warn(no);
    return false;
  }
  FChanged = true;
  return true;
}

// The steps run in a fixed order. The tag must exist, the model must not refuse the change, and
// the user must confirm, with No as the default. DeleteTag may still refuse, and that reason is
// shown too.
bool TTagManagerLogic::Delete(qint32 TagId, IPrompter &Prompter) {
  if (!FCanManage) return false;
  const auto t = FDataModel.Tags().GetTag(TagId);
  if (!t) return false;
  if (const QString no = Refusal(TagId); !no.isEmpty()) {
    Prompter.Warn(no);
    return false;
  }
  const QString q = QStringLiteral("Delete tag \"%1\"? This will remove it from all items.").arg(t->Name);
  if (Prompter.Ask(q, IPrompter::Yes | IPrompter::No, IPrompter::No) != IPrompter::Yes) return false;
  if (const QString no = FDataModel.Tags().DeleteTag(TagId, FUser); !no.isEmpty()) {
    Prompter.Warn(no);
    return false;
  }
  FChanged = true;
  return true;
}

// ---------------------------------------------------------------- comments

TCommentsLogic::TCommentsLogic(TDataModel &DataModel, const TAccessUser &User, qint32 ItemId, const QString &ItemTitle,
                               const QString &UserName)
    : FDataModel(DataModel),
      FItemId(ItemId),
      FItemTitle(ItemTitle),
      FUserId(User.Id),
      FUserName(UserName),
      FCanWrite(MayAnnotate(DataModel, User, ItemId)) {}

std::vector<TCommentRow> TCommentsLogic::Rows() {
  std::vector<TCommentRow> rows;
  for (const auto &c : FDataModel.Comments().GetComments(FItemId))
    rows.push_back(
        {c->Id, dateTimeText(c->CreatedDate), c->UserName, c->Text, c->UserName.compare(FUserName, Qt::CaseInsensitive) == 0});
  return rows;
}

bool TCommentsLogic::Post(const QString &Text, IPrompter &Prompter) {
  // Stores the trimmed text; a comment of only blanks is refused with a warning.
  if (!FCanWrite) return false;
  const QString t = Text.trimmed();
  if (t.isEmpty()) {
    Prompter.Warn(QStringLiteral("Please enter a comment."));
    return false;
  }
  FDataModel.Comments().AddComment(FItemId, FUserId, FUserName, t);
  return true;
}

// An unknown comment id gives nullopt without any message; someone else's comment gives a warning.
std::optional<QString> TCommentsLogic::BeginEdit(qint32 CommentId, IPrompter &Prompter) {
  if (!FCanWrite) return std::nullopt;
  for (const auto &c : FDataModel.Comments().GetComments(FItemId)) {
    if (c->Id != CommentId) continue;
    // By id, never by name: two users may share a name in another case.
    if (c->UserId != FUserId) {
      Prompter.Warn(QStringLiteral("You can only edit your own comments."));
      return std::nullopt;
    }
    return c->Text;
  }
  return std::nullopt;
}

// Ownership is checked again here, so only the user's own comment is changed. The fetched comment
// object gets the trimmed text and is then stored.
bool TCommentsLogic::FinishEdit(qint32 CommentId, const QString &Answer) {
  if (!FCanWrite) return false;
  const QString t = Answer.trimmed();
  if (t.isEmpty()) return false;
  for (const auto &c : FDataModel.Comments().GetComments(FItemId)) {
    if (c->Id != CommentId || c->UserId != FUserId) continue;
    c->Text = t;
    FDataModel.Comments().UpdateComment(c);
    return true;
  }
  return false;
}

bool TCommentsLogic::Delete(qint32 CommentId, IPrompter &Prompter) {
  if (!FCanWrite) return false;
  // Asks first, with No as the default. It then deletes by id.
  if (Prompter.Ask(QStringLiteral("Delete this comment?"), IPrompter::Yes | IPrompter::No, IPrompter::No) != IPrompter::Yes)
    return false;
  FDataModel.Comments().DeleteComment(CommentId);
  return true;
}

// ---------------------------------------------------------------- item picker

TItemPickerLogic::TItemPickerLogic(TDataModel &DataModel, const TAccessUser &User, TMode Mode, qint32 CurrentItemId)
    : FMode(Mode), FCurrentItemId(CurrentItemId) {
  // The tree is built once here; the same object keeps no link to later data changes.
  build(DataModel, User);
}

QString TItemPickerLogic::Caption() const {
  switch (FMode) {
    case TMode::Link:
      return QStringLiteral("Select Item to Link");
    case TMode::Duplicate:
      return QStringLiteral("Duplicate Item \u2014 Select Destination");
    case TMode::Move:
      return QStringLiteral("Move Item \u2014 Select Destination");
  }
  // Reached only for a mode value outside the three named ones.
  return {};
}

// Builds a path of folder titles from the folder chain, outermost first, followed by the titles of
// the item's parent items. For example, folder "B" inside "A" and parent item "P" give "A > B >
// P". An item with neither gives "top level".
QString TItemPickerLogic::placeOf(TObjectManager &Manager, const TItem &Item,
                                  const std::map<qint32, std::shared_ptr<TItem>> &Items) {
  QStringList path;
  // Chains are short; a broken one must not loop.
  for (qint32 folder = Item.FolderID, depth = 0; folder > 0 && depth < 64; ++depth) {
    const auto f = Manager.Find<TFolder>(folder);
    if (!f) break;
    path.prepend(f->Title);
    folder = f->ParentFolderID;
  }
  QStringList above;
  for (qint32 parent = Item.Parent, depth = 0; parent > 0 && depth < 64; ++depth) {
    const auto it = Items.find(parent);
    if (it == Items.end()) break;
    above.prepend(it->second->Title);
    parent = it->second->Parent;
  }
  path += above;
  return path.isEmpty() ? QStringLiteral("top level") : path.join(QStringLiteral(" > "));
}

void TItemPickerLogic::build(TDataModel &DataModel, const TAccessUser &User) {
  TObjectManager &m = DataModel.Manager();
  TProjectAccessReader reader(m);
  // Users who reach every project see all of them. Others see only projects whose access allows
  // reading when linking, or writing when duplicating or moving.
  const auto reach = reader.Reach(User);
  std::vector<std::shared_ptr<TProject>> projects;
  if (reach.Every) {
    projects = m.Query<TProject>().List();
  } else {
    for (const auto &r : reach.Projects) {
      const bool ok = FMode == TMode::Link ? CanReadProject(r.Access) : CanWriteProject(r.Access);
      if (ok) projects.push_back(r.Project);
    }
  }
  // Missing and archived projects are dropped even when every project is reachable.
  projects.erase(std::remove_if(projects.begin(), projects.end(), [](const auto &p) { return !p || p->IsArchived; }),
                 projects.end());
  std::stable_sort(projects.begin(), projects.end(),
                   [](const auto &a, const auto &b) { return QString::localeAwareCompare(a->Title, b->Title) < 0; });

  TItemDictionary dic;
  for (const auto &p : projects) {
    TPickerNode pn;
    pn.IsProject = true;
    pn.Id = pn.ProjectId = p->Id;
    pn.Title = p->Title;
    // Deleted items never appear. Linking sorts by title, duplicating and moving by the tree's
    // sort order, and both break ties by id.
    auto q = m.Query<TItem>().Where(Eq(dic.ProjectID(), p->Id) && Eq(dic.IsDeleted(), false));
    if (FMode == TMode::Link)
      q.OrderBy(dic.Title()).OrderBy(dic.ID());
    else
      q.OrderBy(dic.SortOrder()).OrderBy(dic.ID());
    std::vector<TPickerNode> nodes;
    const auto listed = q.List();
    std::map<qint32, std::shared_ptr<TItem>> itemById;
    for (const auto &i : listed) itemById[i->Id] = i;
    for (const auto &i : listed) {
      // The current item is never offered, and folder-level items are offered only for linking.
      if (i->Id == FCurrentItemId) continue;
      if (FMode != TMode::Link && i->Level == TItemLevel::Folder) continue;
      TPickerNode n;
      n.Id = i->Id;
      n.ProjectId = p->Id;
      n.FolderId = i->FolderID;
      n.Title = i->Title;
      n.Level = i->Level;
      // Only linking needs the place and creation date columns.
      if (FMode == TMode::Link) {
        n.Where = placeOf(m, *i, itemById);
        n.Created = QLocale().toString(i->CreatedDate.ToQDateTime(), QLocale::ShortFormat);
      }
      nodes.push_back(std::move(n));
    }
    if (FMode == TMode::Link) {
      pn.Children = std::move(nodes);
    } else {
      // Children go under their parent's node when it has one; the rest
      // (whose parent is the current item, a folder item or deleted) stays
      // at the top. Parents are placed before their children are moved, in
      // list order, so deeper levels follow along.
      std::map<qint32, qint32> parentOf;
      // Parent ids come from the query's listing again; the items left out above are absent from
      // nodes and so cannot become parents.
      for (const auto &i : q.List()) parentOf[i->Id] = i->Parent;
      std::set<qint32> present;
      for (const auto &n : nodes) present.insert(n.Id);
      std::map<qint32, std::vector<qint32>> kids;
      std::vector<qint32> top;
      for (const auto &n : nodes) {
        const qint32 parent = parentOf[n.Id];
        // A parent that was left out, or an item naming itself, sends the item to the top.
        if (parent > 0 && present.count(parent) && parent != n.Id)
          kids[parent].push_back(n.Id);
        else
          top.push_back(n.Id);
      }
      std::map<qint32, const TPickerNode *> byId;
      // The pointers into nodes stay valid because nodes is not changed after this point.
      for (const auto &n : nodes) byId[n.Id] = &n;
      std::set<qint32> placed;
      // Copies the node and marks it placed before adding its children, so a child already placed
      // elsewhere is not added twice.
      std::function<TPickerNode(qint32)> make = [&](qint32 id) {
        TPickerNode n = *byId[id];
        placed.insert(id);
        for (qint32 k : kids[id])
          if (!placed.count(k)) n.Children.push_back(make(k));
        return n;
      };
      for (qint32 id : top) pn.Children.push_back(make(id));
      // A parent cycle has no top: keep such items reachable at the top.
      for (const auto &n : nodes)
        if (!placed.count(n.Id)) pn.Children.push_back(make(n.Id));
    }
    FTree.push_back(std::move(pn));
  }
}

// Linking accepts any item but no project. Duplicating and moving accept a project or a Proc or
// Action item.
bool TItemPickerLogic::Acceptable(const TPickerNode *Node) const {
  if (!Node) return false;
  if (FMode == TMode::Link) return !Node->IsProject;
  return Node->IsProject || Node->Level == TItemLevel::Proc || Node->Level == TItemLevel::Action;
}

bool TItemPickerLogic::CanAccept(const TPickerNode *Node, const QString &Label) const {
  if (!Acceptable(Node)) return false;
  // A link also needs a label that is not blank.
  return FMode != TMode::Link || !Label.trimmed().isEmpty();
}

std::optional<TLinkChoice> TItemPickerLogic::LinkResult(const TPickerNode *Node, const QString &Label,
                                                        const QString &Notes) const {
  if (FMode != TMode::Link || !CanAccept(Node, Label)) return std::nullopt;
  // The label and notes are returned trimmed.
  return TLinkChoice{Node->Id, Label.trimmed(), Notes.trimmed()};
}

std::optional<TDuplicateResult> TItemPickerLogic::DuplicateResult(const TPickerNode *Node, bool LinkToOriginal) const {
  if (FMode == TMode::Link || !Acceptable(Node)) return std::nullopt;
  TDuplicateResult r;
  // Serves both Duplicate and Move; the link to the original is kept only when duplicating.
  r.LinkToOriginal = FMode == TMode::Duplicate && LinkToOriginal;
  r.ProjectId = Node->ProjectId;
  // A project node means the project's top: folder -1 and no parent item. An item node puts the
  // copy under that item and in its folder.
  if (Node->IsProject) {
    r.FolderId = -1;
    r.ParentItemId = 0;
  } else {
    r.FolderId = Node->FolderId;
    r.ParentItemId = Node->Id;
  }
  return r;
}

// ---------------------------------------------------------------- links

TLinkManagerLogic::TLinkManagerLogic(TDataModel &DataModel, const TAccessUser &User, qint32 ItemId, const QString &ItemTitle)
    : FDataModel(DataModel),
      FUser(User),
      FItemId(ItemId),
      FItemTitle(ItemTitle),
      FCanChange(MayAnnotate(DataModel, User, ItemId)) {}

const std::vector<TLinkRow> &TLinkManagerLogic::Refill() {
  FRows.clear();
  // Lists only the links the model gives back for this user. FRows is kept so that Navigate can
  // work by row number, which is why Refill must run before Navigate.
  for (const auto &l : FDataModel.ItemLinks().GetLinksForItem(FItemId, FUser))
    FRows.push_back({l.LinkId, l.LinkedItemId, l.LinkedItemProjectId, l.LinkedItemTitle, l.LinkedProjectName, l.Label_,
                     dateText(l.CreatedDate)});
  return FRows;
}

bool TLinkManagerLogic::Add(const TLinkChoice &Choice) {
  if (!FCanChange) return false;
  // True only when the model returns the new link.
  return FDataModel.ItemLinks().AddLink(FItemId, Choice.TargetItemId, Choice.Label, Choice.Notes, userId(FDataModel)) != nullptr;
}

bool TLinkManagerLogic::Remove(qint32 LinkId, IPrompter &Prompter) {
  if (!FCanChange) return false;
  // Asks first, with No as the default, then removes the link by id.
  if (Prompter.Ask(QStringLiteral("Remove this link?"), IPrompter::Yes | IPrompter::No, IPrompter::No) != IPrompter::Yes)
    return false;
  FDataModel.ItemLinks().RemoveLink(LinkId);
  return true;
}

std::optional<TNavigateTarget> TLinkManagerLogic::Navigate(int Row) const {
  // Rows outside the last Refill give nullopt.
  if (Row < 0 || Row >= int(FRows.size())) return std::nullopt;
  const auto &r = FRows[size_t(Row)];
  // Asked afresh: the tree opens the project with what the user has there.
  const TProjectAccess a = TProjectAccessReader(FDataModel.Manager()).Access(FUser, r.ProjectId);
  // No target is returned unless the user may read the linked project.
  if (!CanReadProject(a)) return std::nullopt;
  return TNavigateTarget{r.ItemId, r.ProjectId, a};
}
