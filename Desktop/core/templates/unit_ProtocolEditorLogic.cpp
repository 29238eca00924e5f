/*
 * The protocol editor and template chooser as plain logic over the data model. The constructor
 * fixes everything the dialog shows: the read-only decision (signed item, access refusal or a
 * read-only status), the status list (current status first, then allowed transitions), and the
 * template box (entry 0 "(No template)", then category headers with their templates). Save checks
 * the input, reads the form data and asks for a rejection reason before anything is assigned, then
 * writes the protocol and any status decision in one unit of work. The chooser groups the same
 * sorted templates into parallel lists of category names and template vectors.
 */
#include "templates/unit_ProtocolEditorLogic.h"

#include <QLocale>

#include <algorithm>

#include "db/Connection.h"
#include "entities/Entities.h"
#include "models/unit_ItemModel.h"
#include "models/unit_ProjectAccess.h"
#include "models/unit_ProtocolStatusModel.h"
#include "models/unit_SignatureModel.h"
#include "models/unit_TemplateModel.h"
#include "orm/ObjectManager.h"
#include "unit_DataModel.h"
#include "shared/unit_CommandRunner.h"
#include "shared/unit_Prompter.h"
#include "itemtree/unit_ReviewPackageLogic.h"
#include "shared/unit_DesktopLog.h"

namespace {

// Used both to sort and to start a new header in the editor, so headers follow the sort order.
int compareNoCase(const QString &A, const QString &B) { return A.compare(B, Qt::CaseInsensitive); }

}  // namespace

// The stable sort keeps the model's order among templates whose category and name differ only in
// letter case.
std::vector<std::shared_ptr<TTemplate>> SortedLatestTemplates(TDataModel &Dm) {
  auto list = Dm.Templates().GetLatestVersions();
  std::stable_sort(list.begin(), list.end(), [](const auto &a, const auto &b) {
    const int c = compareNoCase(a->Category, b->Category);
    return c != 0 ? c < 0 : compareNoCase(a->Name, b->Name) < 0;
  });
  return list;
}

QString TemplateVersionText(const TTemplate &T) {
  // Version 1 (or lower) gives the bare name; version 3 of "Assay" gives "Assay (v3)".
  return T.Version >= 2 ? QStringLiteral("%1 (v%2)").arg(T.Name).arg(T.Version) : QString(T.Name);
}

TProtocolEditorLogic::TProtocolEditorLogic(TDataModel &Dm, IPrompter &Prompter, std::shared_ptr<TProtocol> Protocol,
                                           qint32 UserId, TDBRole Role)
    : FDm(Dm), FPrompter(Prompter), FProtocol(std::move(Protocol)), FUserId(UserId) {
  // Kept unchanged so Save can tell a workflow decision from an untouched status, and so Caption
  // can explain why the editor is read-only.
  FOriginalStatus = FProtocol->ValidationStatus;
  // Only a stored protocol has an ItemID; a new one stays unsigned with no refusal.
  if (FProtocol->Id > 0) {
    const auto item = Dm.Manager().StoredValue(FProtocol, QStringLiteral("ItemID"));
    if (!qor::db::isNull(item)) {
      const auto itemId = qint32(qor::db::toInt(item));
      FSigned = Dm.Signatures().IsSigned(itemId);
      // Whichever window opens the editor, the access rule decides.
      TProjectAccessReader reader(Dm.Manager());
      FRefusal = ItemChangeRefusal(Dm.Manager(), reader.User(UserId, Role), itemId);
    }
  }
  FReadOnly = FSigned || !FRefusal.isEmpty() || TProtocolStatusModel::IsProtocolReadOnly(FOriginalStatus);

  // The current status is always entry 0; a read-only editor offers nothing else.
  FStatusValues.push_back(FOriginalStatus);
  if (!FReadOnly)
    for (const auto s : TProtocolStatusModel::GetAllowedTransitions(FOriginalStatus, Role)) FStatusValues.push_back(s);

  FTemplateEntries.push_back({QStringLiteral("(No template)"), nullptr, false});
  bool first = true;
  QString category;
  for (const auto &t : SortedLatestTemplates(Dm)) {
    // A header starts whenever the category changes ignoring case, spelled as its first template
    // spells it: "Assay", "assay", "PCR" give the headers "--- Assay ---" and "--- PCR ---".
    if (first || compareNoCase(t->Category, category) != 0) {
      category = t->Category;
      first = false;
      FTemplateEntries.push_back(
          {QStringLiteral("--- ") + (category.isEmpty() ? QStringLiteral("Uncategorized") : category) + QStringLiteral(" ---"),
           nullptr, true});
    }
    FTemplateEntries.push_back({QStringLiteral("   ") + TemplateVersionText(*t), t, false});
  }
}

QString TProtocolEditorLogic::Caption() const {
  if (!FReadOnly) return QStringLiteral("Protocol Editor");
  // Signed wins over approved when both apply, matching the order of the warnings in Save.
  if (FSigned) return QStringLiteral("View Protocol (Signed - Read Only)");
  if (TProtocolStatusModel::IsProtocolReadOnly(FOriginalStatus)) return QStringLiteral("View Protocol (Approved - Read Only)");
  return QStringLiteral("View Protocol (Read Only)");
}

bool TProtocolEditorLogic::HistoryVisible() const { return FProtocol->Id > 0; }

QStringList TProtocolEditorLogic::StatusNames() const {
  QStringList names;
  for (const auto s : FStatusValues) names << ValidationStatusName(s);
  return names;
}

int TProtocolEditorLogic::InitialTemplateIndex() const {
  // A template id that is not among the latest versions also falls back to 0.
  if (!FProtocol->TemplateId) return 0;
  for (int i = 0; i < int(FTemplateEntries.size()); ++i)
    if (FTemplateEntries[i].Template && FTemplateEntries[i].Template->Id == *FProtocol->TemplateId) return i;
  return 0;
}

int TProtocolEditorLogic::ResolveTemplateIndex(int Index) const {
  if (Index < 0 || Index >= int(FTemplateEntries.size())) return 0;
  if (!FTemplateEntries[Index].Header) return Index;
  // A header is followed by its first template in the box; a header in last place would give 0.
  return Index + 1 < int(FTemplateEntries.size()) ? Index + 1 : 0;
}

QString TProtocolEditorLogic::TemplateHtml(int Index) const {
  // Headers and "(No template)" hold no template, so they give an empty text.
  if (Index < 0 || Index >= int(FTemplateEntries.size()) || !FTemplateEntries[Index].Template) return {};
  return FDm.Templates().GetTemplateHtml(FTemplateEntries[Index].Template);
}

bool TProtocolEditorLogic::Save(const TInput &Input, const std::function<std::optional<QString>()> &AskReason) {
  if (FReadOnly) {
    FPrompter.Warn(FSigned ? QStringLiteral("This protocol belongs to a signed item and cannot be changed.")
                   : TProtocolStatusModel::IsProtocolReadOnly(FOriginalStatus)
                       ? QStringLiteral("This protocol is approved and cannot be changed.")
                       : FRefusal);
    return false;
  }
  // Only a blank title is refused; the title is stored as typed, untrimmed.
  if (Input.Title.trimmed().isEmpty()) {
    FPrompter.Warn(QStringLiteral("Protocol title cannot be empty."));
    return false;
  }
  // Read first: a form that does not answer must not leave a half-assigned
  // protocol or an empty form behind.
  if (!Input.FormRefusal.isEmpty()) {
    FPrompter.Error(Input.FormRefusal);
    return false;
  }
  std::optional<QString> formData;
  if (Input.FormData) {
    try {
      // Called once, outside the unit of work, so a throwing form leaves the protocol untouched.
      formData = Input.FormData();
    } catch (const std::exception &e) {
      qor::log::Caught(lcDesktop, QStringLiteral("Reading the protocol form"));
      FPrompter.Error(QStringLiteral("The form data could not be read; nothing was saved.\n") + QString::fromUtf8(e.what()));
      return false;
    }
  }
  // A saved protocol's new status is a decision of the workflow: its history
  // row and audit row go with it. The reason of a rejection is asked first,
  // so that nothing waits on the user half-stored.
  TValidationStatus status = FProtocol->ValidationStatus;
  // An out-of-range index keeps the protocol's current status.
  if (Input.StatusIndex >= 0 && Input.StatusIndex < int(FStatusValues.size())) status = FStatusValues[Input.StatusIndex];
  // A new protocol never counts as a decision: its status is assigned directly below and gets no
  // history row.
  const bool decided = FProtocol->Id > 0 && status != FOriginalStatus;
  QString comment;
  // Cancelling the reason does not cancel the save; the rejection is stored with an empty comment.
  if (decided && status == vsRejected && AskReason) comment = AskReason().value_or(QString());
  bool refused = false, stored = false;
  RunCommand(FPrompter, [&] {
    TUnitOfWork work(FDm.Manager());
    FProtocol->Title = Input.Title;
    // An out-of-range type index is clamped, so -1 stores the first type and a large index stores
    // ptOther.
    FProtocol->ProtocolType = TProtocolType(std::clamp(Input.TypeIndex, 0, int(ptOther)));
    // For a decision, ChangeStatus sets the status together with its history and audit rows.
    if (!decided) FProtocol->ValidationStatus = status;
    if (formData) FProtocol->FormData = *formData;
    const int t = Input.TemplateIndex;
    // A header or "(No template)" clears the template link.
    if (t >= 0 && t < int(FTemplateEntries.size()) && FTemplateEntries[t].Template)
      FProtocol->TemplateId = FTemplateEntries[t].Template->Id;
    else
      FProtocol->TemplateId.reset();
    // Refused: nothing was written, and the unit puts the protocol back.
    if (!FDm.Items().UpdateEntry(FProtocol, FUserId)) {
      refused = true;
      return;
    }
    if (decided) FDm.ProtocolStatus().ChangeStatus(FProtocol, status, FUserId, comment);
    work.Commit();
    stored = true;
  });
  // Only a refused update warns here; stored stays false in that case and whenever the command did
  // not reach Commit.
  if (refused)
    FPrompter.Warn(QStringLiteral("The protocol was not saved: its item is signed and cannot be modified."));
  return stored;
}

std::vector<TStatusHistoryRow> TProtocolEditorLogic::History() const {
  std::vector<TStatusHistoryRow> rows;
  for (const auto &c : FDm.ProtocolStatus().GetStatusHistory(FProtocol->Id))
    rows.push_back({QLocale().toString(c->ChangedDate.ToQDateTime(), QLocale::ShortFormat),
                    ValidationStatusName(c->OldStatus), ValidationStatusName(c->NewStatus),
                    QString::number(c->ChangedBy), c->Comment});
  return rows;
}

TProtocolTemplateChooser::TProtocolTemplateChooser(TDataModel &Dm) {
  // Index 0 has an empty group so FCategories and FGroups stay index-for-index aligned.
  FCategories << QStringLiteral("(No template)");
  FGroups.emplace_back();
  for (const auto &t : SortedLatestTemplates(Dm)) {
    const QString c = t->Category.isEmpty() ? QStringLiteral("Uncategorized") : t->Category;
    // Grouping uses exact text, so "Assay" and "assay" become separate categories though sorted
    // side by side; a category literally named "Uncategorized" joins the empty-category group.
    int i = int(FCategories.indexOf(c));
    if (i <= 0) {
      FCategories << c;
      FGroups.emplace_back();
      i = int(FCategories.size()) - 1;
    }
    FGroups[i].push_back(t);
  }
}

const std::vector<std::shared_ptr<TTemplate>> &TProtocolTemplateChooser::TemplatesOf(int CategoryIndex) const {
  static const std::vector<std::shared_ptr<TTemplate>> none;
  // Index 0 ("(No template)") and any out-of-range index give one shared empty list.
  return CategoryIndex > 0 && CategoryIndex < int(FGroups.size()) ? FGroups[CategoryIndex] : none;
}

QStringList TProtocolTemplateChooser::TemplateTexts(int CategoryIndex) const {
  QStringList out;
  for (const auto &t : TemplatesOf(CategoryIndex)) out << TemplateVersionText(*t);
  return out;
}

std::shared_ptr<TTemplate> TProtocolTemplateChooser::Result(int CategoryIndex, int TemplateIndex) const {
  const auto &list = TemplatesOf(CategoryIndex);
  // A template index outside the category's list, such as -1 for no selection, gives nullptr.
  return TemplateIndex >= 0 && TemplateIndex < int(list.size()) ? list[TemplateIndex] : nullptr;
}
