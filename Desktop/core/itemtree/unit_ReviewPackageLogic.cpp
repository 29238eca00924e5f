/*
 * Provides the logic behind the protocol review dialog and the package import and export dialogs.
 * TProtocolReviewLogic lists in-review and rejected protocols the reviewer may read as rows. It
 * finds the reviewer's access through the item that holds each protocol and allows Approve and
 * Reject only when may passes. Buttons gives the view that same check. The package helpers check a
 * path before any work, complete the export file name, and export items read afresh from the
 * database, reporting the outcome through the prompter.
 */
#include "itemtree/unit_ReviewPackageLogic.h"

#include <QFileInfo>
#include <QLocale>

#include "entities/Entities.h"
#include "models/unit_ItemModel.h"
#include "models/unit_ProtocolStatusModel.h"
#include "models/unit_TemplateModel.h"
#include "models/unit_UserModel.h"
#include "templates/unit_PackageExport.h"
#include "templates/unit_PackageImport.h"
#include "unit_DataModel.h"
#include "itemtree/unit_ItemTreeVM.h"
#include "shared/unit_Prompter.h"

namespace {

// An empty date gives an empty string rather than a formatted default; others show only the date
// part, in the user's locale short format.
QString shortDate(const TDateTime &Value) {
  if (Value.IsEmpty()) return {};
  return QLocale().toString(Value.ToQDateTime().date(), QLocale::ShortFormat);
}

}  // namespace

// Joins the nine fields with the character 0x0001 as separator, so the text changes whenever any
// field does.
QString TReviewPreview::Text() const {
  return QStringList{ProtocolType, Status,     CreatedDate,       ModifiedDate, FormData,
                     TemplateHtml, EquipModel, EquipManufacturer, EquipLocation}
      .join(QChar(0x0001));
}

// The filter decides which status lists are read: InReview reads only in-review protocols,
// Rejected only rejected ones, and any other value both, in-review first. A protocol with no item
// keeps an empty ItemTitle, and a creator with no user row shows as "User #7" for key 7.
std::vector<TReviewRow> TProtocolReviewLogic::Load(TFilter Filter) {
  std::vector<std::shared_ptr<TProtocol>> list;
  auto &status = FDataModel.ProtocolStatus();
  // Only protocols of projects the reviewer may read, none of an item in the recycle bin.
  const TAccessUser reviewer = TProjectAccessReader(FDataModel.Manager()).User(FUserId, FRole);
  if (Filter != TFilter::Rejected) list = status.GetProtocolsByStatus(vsInReview, -1, reviewer);
  if (Filter != TFilter::InReview)
    for (auto &p : status.GetProtocolsByStatus(vsRejected, -1, reviewer)) list.push_back(std::move(p));
  std::vector<TReviewRow> rows;
  for (const auto &p : list) {
    const auto item = FDataModel.Items().GetItemForEntry(p->Id);
    TReviewRow r;
    r.Protocol = p;
    r.Title = p->Title;
    if (item) r.ItemTitle = item->Title;
    if (p->CreatedBy) {
      const auto u = FDataModel.Users().GetUser(*p->CreatedBy);
      r.CreatedBy = u ? u->DisplayName() : QStringLiteral("User #%1").arg(*p->CreatedBy);
    }
    rows.push_back(std::move(r));
  }
  return rows;
}

// Access comes from the project of the item that holds the protocol, judged by the same rule for
// the same user and role.
TProjectAccess TProtocolReviewLogic::accessTo(const TProtocol &Protocol) const {
  TProjectAccessReader reader(FDataModel.Manager());
  const TAccessUser user = reader.User(FUserId, FRole);
  const auto item = FDataModel.Items().GetItemForEntry(Protocol.Id);
  // A protocol of no project is reached only by the roles that reach every project.
  if (!item) return UserActs(user) && ReachesEveryProject(user) ? paOwner : paNone;
  return reader.Access(user, item->ProjectID);
}

// A review decision changes the protocol: it needs a project the reviewer
// may change (a signed item's protocols still go through the workflow).
bool TProtocolReviewLogic::may(const TProtocol *Protocol, TValidationStatus To) const {
  // False for no protocol and for any protocol not in review now, so a rejected row from Load
  // offers neither decision. Both the role's transition rule and write access to the project must
  // hold.
  return Protocol && Protocol->ValidationStatus == vsInReview &&
         TProtocolStatusModel::CanTransition(Protocol->ValidationStatus, To, FRole) && CanWriteProject(accessTo(*Protocol));
}

TProtocolReviewLogic::TButtons TProtocolReviewLogic::Buttons(const TProtocol *Protocol) const {
  // The first flag only needs a selection; approve and reject each ask may for their own target
  // status.
  return {Protocol != nullptr, may(Protocol, vsApproved), may(Protocol, vsRejected)};
}

TReviewPreview TProtocolReviewLogic::Display(const TProtocol &Protocol) {
  TReviewPreview d;
  // A protocol with no type shows "Not specified"; one never modified gets an empty modified date.
  d.ProtocolType = Protocol.ProtocolType ? ProtocolTypeName(*Protocol.ProtocolType) : QStringLiteral("Not specified");
  d.Status = ValidationStatusName(Protocol.ValidationStatus);
  d.CreatedDate = shortDate(Protocol.CreatedDate);
  d.ModifiedDate = Protocol.ModifiedDate ? shortDate(*Protocol.ModifiedDate) : QString();
  d.FormData = Protocol.FormData;
  // The template HTML is filled only when the protocol names a template and that template is still
  // found.
  if (const auto id = Protocol.FormTemplateId()) {
    auto &templates = FDataModel.Templates();
    if (const auto t = templates.GetTemplateById(*id)) d.TemplateHtml = templates.GetTemplateHtml(t);
  }
  d.EquipModel = Protocol.EquipModel;
  d.EquipManufacturer = Protocol.EquipManufacturer;
  d.EquipLocation = Protocol.EquipLocation;
  return d;
}

bool TProtocolReviewLogic::Approve(const std::shared_ptr<TProtocol> &Protocol, IPrompter &Prompter) {
  // Checked again here, not only through Buttons, so a button left enabled by a stale view cannot
  // approve. No is the default answer, and any answer other than Yes leaves the status unchanged.
  if (!may(Protocol.get(), vsApproved)) return false;
  if (Prompter.Ask(QStringLiteral("Approve this protocol?"), IPrompter::Yes | IPrompter::No, IPrompter::No) != IPrompter::Yes)
    return false;
  FDataModel.ProtocolStatus().ChangeStatus(Protocol, vsApproved, FUserId, QString());
  return true;
}

bool TProtocolReviewLogic::Reject(const std::shared_ptr<TProtocol> &Protocol, const std::optional<QString> &Reason) {
  // An absent reason (the reason prompt cancelled) refuses before any check; an empty string still
  // counts as a reason.
  if (!Reason || !may(Protocol.get(), vsRejected)) return false;
  FDataModel.ProtocolStatus().ChangeStatus(Protocol, vsRejected, FUserId, *Reason);
  return true;
}

// ---------------------------------------------------------------- packages

QString TPackageImportLogic::Preview(TDataModel &DataModel, const QString &Path) {
  return TQORPackageImporter(DataModel).PreviewPackage(Path);
}

bool TPackageImportLogic::CheckFile(const QString &Path, IPrompter &Prompter) {
  // A path of only spaces counts as empty; isFile is false for a folder as well as for a missing
  // file.
  if (Path.trimmed().isEmpty()) {
    Prompter.Error(QStringLiteral("Please select a package file to import."));
    return false;
  }
  if (!QFileInfo(Path).isFile()) {
    Prompter.Error(QStringLiteral("File not found."));
    return false;
  }
  return true;
}

bool TPackageExportLogic::Check(const QString &Path, int CheckedCount, IPrompter &Prompter) {
  if (Path.trimmed().isEmpty()) {
    Prompter.Error(QStringLiteral("Please select an export path."));
    return false;
  }
  if (CheckedCount <= 0) {
    Prompter.Error(QStringLiteral("Please select at least one item to export."));
    return false;
  }
  return true;
}

// "  out " becomes "out.qorpkg" and "out.zip" stays as it is; "report.v2" also stays, since "v2"
// counts as a suffix.
QString TPackageExportLogic::OutputPath(const QString &Typed) {
  const QString path = Typed.trimmed();
  return QFileInfo(path).suffix().isEmpty() ? path + QStringLiteral(".qorpkg") : path;
}

bool TPackageExportLogic::Export(TDataModel &DataModel, const TPackageExportChoice &Choice, IPrompter &Prompter) {
  // An empty choice returns false without any message.
  if (Choice.Items.empty()) return false;
  QString by = QStringLiteral("Unknown");
  if (const auto u = DataModel.User()) by = u->DisplayName();
  TQORPackageExportOptions options;
  options.IncludeFiles = Choice.IncludeFiles;
  options.IncludeStatusHistory = Choice.IncludeHistory;
  const QString path = OutputPath(Choice.Path);
  // Read afresh: what this session holds may be older than the database
  // (another writer's rows, a list read while the server was away).
  TObjectManager fresh(DataModel.Manager().SharedConnection(), DataModel.Manager().Schema());
  std::vector<std::shared_ptr<TItem>> items;
  items.reserve(Choice.Items.size());
  // Null entries and items no longer stored are skipped, so the count in the final message can be
  // lower than the number chosen.
  for (const auto &item : Choice.Items)
    if (item)
      if (auto stored = fresh.Find<TItem>(item->Id)) items.push_back(std::move(stored));  // gone: not in the notebook
  if (!TQORPackageExporter(fresh).ExportItems(items, path, by, options)) {
    Prompter.Inform(QStringLiteral("Export failed."));
    return false;
  }
  Prompter.Inform(QStringLiteral("Export complete. %1 items exported to: %2").arg(items.size()).arg(path));
  return true;
}
