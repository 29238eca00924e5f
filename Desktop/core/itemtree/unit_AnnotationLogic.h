#pragma once
// The logic of the small dialogs that work on an item's annotations:
// signing and the signature view, tags, comments, the item picker and the
// link manager. Tags, comments and links are written at once, one change at a
// time, so closing a dialog never discards anything. Which projects the
// picker and the link list show follows the one access rule.
#include <QRgb>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <optional>
#include <vector>
#include <map>

#include "entities/unit_Types.h"
#include "models/unit_ProjectAccess.h"
#include "unit_Counted.h"

class IPrompter;
class TDataModel;
class TSession;
class TTag;
class TItem;
class TObjectManager;

// The acting user as the access rule sees him (the session's role).
TAccessUser ActingUser(const TSession &Session);

// Whether the user may change an item's tags, comments and links: only where
// they may change the item's project (never a guest). A signature does not
// freeze them.
bool MayAnnotate(TDataModel &DataModel, const TAccessUser &User, qint32 ItemId);

// ---------------------------------------------------------------- signatures

struct TSignInput {
  QString Meaning;
  QString Comment;
  QString Password;
};

class TSignLogic {
 public:
  enum class TField { None, Meaning, Password };

  static QStringList Meanings();
  // The control to focus after a warning, or None when the dialog may close.
  static TField Check(const TSignInput &Input, IPrompter &Prompter);
};

struct TSignatureDetails {
  qint32 ItemId = 0;
  QString SignedBy, Date, Meaning, Comment, Hash;
};

struct TIntegrityResult {
  bool Intact = false;
  QString Text;
  QRgb Color = 0;
};

class TSignatureViewLogic {
 public:
  static QString NotCheckedText() { return QStringLiteral("(click Verify Now)"); }
  // The latest signature; informs and gives nothing for an unsigned item.
  static std::optional<TSignatureDetails> Load(TDataModel &DataModel, qint32 ItemId, IPrompter &Prompter);
  // Checks the stored content against the signed hash; a failed check is
  // audited, once per call.
  static TIntegrityResult Verify(TDataModel &DataModel, qint32 ItemId);
};

// ---------------------------------------------------------------- tags

// "#" and six upper-case hex digits, blue byte first.
QString TagColorText(QRgb Color);
// The colour of a tag text; text that does not convert gives blue.
QRgb TagColorFromText(const QString &Text);
// The swatch of a tag: grey for an empty text.
QRgb TagSwatchColor(const QString &Text);
extern const std::array<QRgb, 12> TagPalette;

struct TTagRow {
  qint32 TagId = 0;
  QString Name;
  QString ColorText;
  bool Checked = false;
};

class TTagManagerLogic {
 public:
  // ItemId 0: manage mode (the tag editor), else assign mode for that item.
  TTagManagerLogic(TDataModel &DataModel, const TAccessUser &User, qint32 ItemId, const QString &ItemTitle);

  bool AssignMode() const { return FItemId != 0; }
  // Ticking needs the right to annotate the item; adding, renaming and
  // deleting tags every role but guest, as the tag editor. Refused calls
  // change nothing.
  bool CanAssign() const { return FCanAssign; }
  bool CanManage() const { return FCanManage; }
  QString Caption() const;
  QString Title() const;
  // By name; in assign mode ticked when assigned to the item.
  std::vector<TTagRow> Rows();
  void SetAssigned(qint32 TagId, bool Assigned);
  // The first palette colour no tag uses, else the one at (count mod 12).
  QRgb ProposedColor();
  void Add(const QString &Name, QRgb Color);
  std::shared_ptr<TTag> Tag(qint32 TagId);
  // Why the user may not edit or delete the tag (used on items they may not
  // change), empty when they may.
  QString Refusal(qint32 TagId);
  // Warns with the reason when refused; true when changed.
  bool Edit(qint32 TagId, const QString &Name, QRgb Color, IPrompter &Prompter);
  // Asks first; warns with the reason when refused; true when deleted.
  bool Delete(qint32 TagId, IPrompter &Prompter);
  bool Changed() const { return FChanged; }

 private:
  TDataModel &FDataModel;
  TAccessUser FUser;
  qint32 FItemId;
  QString FItemTitle;
  // The item's project as read when the right to assign was checked.
  qint32 FProjectId = 0;
  bool FCanAssign = false, FCanManage = false;
  bool FChanged = false;
};

// The name check of the tag input: the trimmed name, nothing when empty.
std::optional<QString> AcceptTagName(const QString &Name);

// ---------------------------------------------------------------- comments

struct TCommentRow {
  qint32 CommentId = 0;
  QString Date, User, Text;
  bool Own = false;  // the row is coloured as the user's own (name, ignoring case)
};

class TCommentsLogic {
 public:
  // The user's id is the author of what is posted; UserName is shown with it.
  TCommentsLogic(TDataModel &DataModel, const TAccessUser &User, qint32 ItemId, const QString &ItemTitle,
                 const QString &UserName);

  QString Caption() const { return QStringLiteral("Comments - ") + FItemTitle; }
  QString Title() const { return QStringLiteral("Discussion for \"%1\"").arg(FItemTitle); }
  std::vector<TCommentRow> Rows();
  static QString CountText(int Count) { return Counted(Count, QStringLiteral("comment")); }
  // Posting, editing and deleting; refused calls change nothing.
  bool CanWrite() const { return FCanWrite; }
  // Warns on an empty text; true when posted.
  bool Post(const QString &Text, IPrompter &Prompter);
  // The text to edit, or nothing (with a warning for another user's comment).
  std::optional<QString> BeginEdit(qint32 CommentId, IPrompter &Prompter);
  // An empty trimmed answer changes nothing.
  bool FinishEdit(qint32 CommentId, const QString &Answer);
  bool Delete(qint32 CommentId, IPrompter &Prompter);

 private:
  TDataModel &FDataModel;
  qint32 FItemId;
  QString FItemTitle;
  qint32 FUserId;
  QString FUserName;
  bool FCanWrite = false;
};

// ---------------------------------------------------------------- item picker

// The destination chosen for a duplicate (or a move).
struct TDuplicateResult {
  qint32 ProjectId = 0;
  qint32 FolderId = -1;     // -1: the project's top level
  qint32 ParentItemId = 0;  // 0: no parent
  bool LinkToOriginal = false;
};

struct TLinkChoice {
  qint32 TargetItemId = 0;
  QString Label;
  QString Notes;
};

struct TPickerNode {
  bool IsProject = false;
  qint32 Id = 0;  // the project's or the item's
  qint32 ProjectId = 0;
  qint32 FolderId = 0;  // 0 on a project node
  QString Title;
  TItemLevel Level = TItemLevel::Item;
  // Link mode, where the flat list does not show it: the item's folders and
  // the items above it ("Heat treatment > Run 3"), "top level" without any;
  // and when it was made, for two of one title in one place.
  QString Where;
  QString Created;
  std::vector<TPickerNode> Children;
};

class TItemPickerLogic {
 public:
  // Link: a target in any project the user may see. Duplicate and Move write
  // into the destination: only projects he may write.
  enum class TMode { Link, Duplicate, Move };

  TItemPickerLogic(TDataModel &DataModel, const TAccessUser &User, TMode Mode, qint32 CurrentItemId);

  TMode Mode() const { return FMode; }
  QString Caption() const;
  const std::vector<TPickerNode> &Tree() const { return FTree; }
  bool Acceptable(const TPickerNode *Node) const;
  // The OK button's state.
  bool CanAccept(const TPickerNode *Node, const QString &Label) const;
  std::optional<TLinkChoice> LinkResult(const TPickerNode *Node, const QString &Label, const QString &Notes) const;
  std::optional<TDuplicateResult> DuplicateResult(const TPickerNode *Node, bool LinkToOriginal) const;

 private:
  void build(TDataModel &DataModel, const TAccessUser &User);
  static QString placeOf(TObjectManager &Manager, const TItem &Item, const std::map<qint32, std::shared_ptr<TItem>> &Items);

  TMode FMode;
  qint32 FCurrentItemId;
  std::vector<TPickerNode> FTree;
};

// ---------------------------------------------------------------- links

struct TLinkRow {
  qint32 LinkId = 0;
  qint32 ItemId = 0;
  qint32 ProjectId = 0;
  QString Item, Project, Label, Date;
};

// Where following a link leads, with the access the user really has there.
struct TNavigateTarget {
  qint32 ItemId = 0;
  qint32 ProjectId = 0;
  TProjectAccess Access = paNone;
};

class TLinkManagerLogic {
 public:
  TLinkManagerLogic(TDataModel &DataModel, const TAccessUser &User, qint32 ItemId, const QString &ItemTitle);

  QString Caption() const { return QStringLiteral("Links - ") + FItemTitle; }
  qint32 ItemId() const { return FItemId; }
  // Adding and removing; refused calls change nothing.
  bool CanChange() const { return FCanChange; }
  // Outgoing links, then incoming ones; links to items the user may not see
  // (another's project, a recycle bin they do not see) are left out.
  const std::vector<TLinkRow> &Refill();
  const std::vector<TLinkRow> &Rows() const { return FRows; }
  // Adds nothing when the two are linked already.
  bool Add(const TLinkChoice &Choice);
  bool Remove(qint32 LinkId, IPrompter &Prompter);
  // Nothing for a row out of range or a project the user cannot read.
  std::optional<TNavigateTarget> Navigate(int Row) const;

 private:
  TDataModel &FDataModel;
  TAccessUser FUser;
  qint32 FItemId;
  QString FItemTitle;
  bool FCanChange = false;
  std::vector<TLinkRow> FRows;
};
