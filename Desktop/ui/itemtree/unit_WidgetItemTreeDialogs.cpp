/*
 * Implements the item tree's dialog interface with Qt widget dialogs. Each method builds a modal
 * dialog on the session's current data model, runs it with exec(), and on acceptance copies the
 * result into the caller's item, value, file or note; it returns false on cancel. The edit
 * variants take a Save callback that runs inside the dialog before it closes: a Rebased outcome
 * refills the dialog from the stored item and keeps it open, while Closes lets it close. Dialogs
 * reached through static helpers get the data model, the prompter and an access user built from
 * the logged-in user. The only state kept between calls is the add-file dialog's last folder.
 */
#include "itemtree/unit_WidgetItemTreeDialogs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "itemtree/dlg_Action.h"
#include "itemtree/dlg_Comments.h"
#include "itemtree/dlg_ItemPicker.h"
#include "itemtree/dlg_LinkManager.h"
#include "itemtree/dlg_PackageExport.h"
#include "reports/dlg_ReportExport.h"
#include "values/dlg_ExtractValues.h"
#include "values/frm_Analysis.h"
#include "itemtree/dlg_Sign.h"
#include "itemtree/dlg_TagManager.h"
#include "itemtree/dlg_File.h"
#include "itemtree/dlg_FileEdit.h"
#include "itemtree/dlg_Item.h"
#include "templates/dlg_NewFromTemplate.h"
#include "itemtree/dlg_Note.h"
#include "templates/editor_Protocols.h"
#include "values/dlg_Value.h"
#include "entities/Entities.h"
#include "models/unit_ActionTypeModel.h"
#include "models/unit_EquipmentModel.h"
#include "models/unit_FileTypeModel.h"
#include "models/unit_ItemModel.h"
#include "models/unit_ProjectAccess.h"
#include "models/unit_ValueTypeModel.h"
#include "itemtree/unit_ActionDialogVM.h"
#include "itemtree/unit_FileDialogLogic.h"
#include "startup/unit_Session.h"
#include "values/unit_ValueDialogLogic.h"

TWidgetItemTreeDialogs::TWidgetItemTreeDialogs(TSession &Session, IPrompter &Prompter, std::function<TSettings *()> Settings,
                                               QWidget *Owner)
    : FSession(Session), FPrompter(Prompter), FSettings(std::move(Settings)), FOwner(Owner) {}

TWidgetItemTreeDialogs::~TWidgetItemTreeDialogs() = default;

bool TWidgetItemTreeDialogs::ItemDialog(TDlgMode Mode, TItem &Item) {
  TdlgItem dlg(PrepareItemDialog(Mode, Item), FPrompter, FOwner);
  if (dlg.exec() != QDialog::Accepted) return false;
  ApplyItemDialog(Item, dlg.Result());
  return true;
}

bool TWidgetItemTreeDialogs::EditItemDialog(TItem &Item, const TSaveInDialog &Save) {
  TdlgItem dlg(PrepareItemDialog(dmEdit, Item), FPrompter, FOwner);
  // Captures by reference and runs while the dialog is still open. The typed result goes into Item
  // before Save, so Save stores what was typed. The dialog closes only when Save answers Closes.
  dlg.SaveBeforeClosing = [&] {
    ApplyItemDialog(Item, dlg.Result());
    const TDialogSave saved = Save();
    // On Rebased the dialog shows Item again as Save left it and stays open, because the lambda
    // then returns false.
    if (saved == TDialogSave::Rebased) dlg.Show(PrepareItemDialog(dmEdit, Item));
    return saved == TDialogSave::Closes;
  };
  // No ApplyItemDialog after exec here, because SaveBeforeClosing already applied the result
  // before the dialog could be accepted.
  return dlg.exec() == QDialog::Accepted;
}

bool TWidgetItemTreeDialogs::EditActionDialog(TItem &Item, const TItemLevels &Allowed, const TSaveInDialog &Save) {
  return ActionDialog(dmEdit, Item, Allowed, Save);
}

bool TWidgetItemTreeDialogs::ActionDialog(TDlgMode Mode, TItem &Item, const TItemLevels &Allowed) {
  return ActionDialog(Mode, Item, Allowed, {});
}

bool TWidgetItemTreeDialogs::ActionDialog(TDlgMode Mode, TItem &Item, const TItemLevels &Allowed, const TSaveInDialog &Save) {
  const auto user = FSession.User();
  // With nobody logged in, the view model gets user id 0.
  TActionDialogVM vm(*FSession.DataModel(), user ? user->Id : 0);
  TdlgAction dlg(
      vm, FPrompter, [this](TDlgMode m, TValue &v) { return ValueDialog(m, v); }, FOwner);
  dlg.setWindowTitle(ActionDialogCaption(Mode, Allowed));
  if (Mode == dmNew) {
    // A new action starts empty, restricted to the Allowed levels. Item is only written on
    // acceptance.
    vm.LoadForNew(Allowed);
  } else {
    // Value changes are stored at once: they work on the data model's own
    // object of the item.
    if (!vm.LoadForEdit(Item.Id, Allowed)) return false;
  }
  // Only with a Save callback does the dialog store before closing. Without one, the edits reach
  // Item after exec.
  if (Save)
    dlg.SaveBeforeClosing = [&] {
      vm.ApplyTo(Item);
      const TDialogSave saved = Save();
      // Values are stored at once on the item model's object of the item:
      // that one, read again, with what was typed.
      if (saved == TDialogSave::Rebased && vm.LoadForEdit(Item.Id, Allowed)) vm.KeepEdits(Item);
      return saved == TDialogSave::Closes;
    };
  if (dlg.exec() != QDialog::Accepted) return false;
  // With Save the lambda has already applied the edits; applying them again here would be
  // redundant.
  if (!Save) vm.ApplyTo(Item);
  return true;
}

bool TWidgetItemTreeDialogs::ValueDialog(TDlgMode Mode, TValue &Value) {
  // The value logic is built for each call on the data model current at that moment, so it never
  // outlives a log-out.
  TValueDialogLogic logic(*FSession.DataModel(), CategoryList);
  TdlgValue dlg(logic, Mode, Value, FOwner, &FPrompter);
  if (dlg.exec() != QDialog::Accepted) return false;
  dlg.ApplyTo(Value);
  return true;
}

bool TWidgetItemTreeDialogs::AddFileDialog(std::vector<TFileInfo> &Files, const std::shared_ptr<TActionType> &ActionType) {
  // Made for each dialog on the data model of now: a log-in since the last
  // one replaced the data model (a new one may even take the old address).
  TFileDialogLogic logic(*FSession.DataModel(), FSettings ? FSettings() : nullptr);
  // The folder from the previous add-file dialog is offered as the start folder. An empty
  // FLastFileFolder leaves the logic's own default.
  if (!FLastFileFolder.isEmpty()) logic.RememberFolder(FLastFileFolder);
  TdlgFile dlg(logic, ActionType, FPrompter, FOwner);
  const bool accepted = dlg.exec() == QDialog::Accepted;
  // Read before the accepted check, so the folder browsed to is remembered even when the dialog is
  // cancelled.
  FLastFileFolder = logic.StartFolder();
  if (!accepted) return false;
  Files = dlg.Files();
  // An accepted dialog with no files chosen still returns false.
  return !Files.empty();
}

bool TWidgetItemTreeDialogs::EditFileDialog(TFile &File) {
  TdlgFileEdit dlg(File.Title, File.Description, FPrompter, FOwner);
  if (dlg.exec() != QDialog::Accepted) return false;
  File.Title = dlg.Title();
  File.Description = dlg.Description();
  return true;
}

bool TWidgetItemTreeDialogs::NoteDialog(TProtocol &Note) {
  TdlgNote dlg(Note.Title, Note.FormData, FPrompter, FOwner);
  if (dlg.exec() != QDialog::Accepted) return false;
  Note.Title = dlg.Title();
  Note.FormData = dlg.FormData();
  return true;
}

namespace {

// "Text (*.txt)|*.txt|All files (*.*)|*.*" as the file dialogs write it.
QString qtFilter(const QString &Filter) {
  const QStringList parts = Filter.split(QLatin1Char('|'));
  QStringList out;
  // Takes the description of each description|pattern pair. For example, "Text (*.txt)|*.txt|All
  // files (*.*)|*.*" splits into 4 parts; i=0 and i=2 give "Text (*.txt);;All files (*.*)". A
  // trailing unpaired part is dropped, and an empty filter gives an empty string.
  for (int i = 0; i + 1 < parts.size(); i += 2) out << parts[i];
  return out.join(QStringLiteral(";;"));
}

}  // namespace

// Reports which optional dialogs this widget implementation offers; any value not listed answers
// false.
bool TWidgetItemTreeDialogs::Available(TItemExtraDialog Dialog) const {
  switch (Dialog) {
    case TItemExtraDialog::ItemPicker:
    case TItemExtraDialog::SignatureView:
    case TItemExtraDialog::MoveTarget:
    case TItemExtraDialog::Sign:
    case TItemExtraDialog::Tags:
    case TItemExtraDialog::Comments:
    case TItemExtraDialog::Links:
    case TItemExtraDialog::PackageExport:
    case TItemExtraDialog::FileChooser:
    case TItemExtraDialog::NewFromTemplate:
    case TItemExtraDialog::ProtocolTemplate:
    case TItemExtraDialog::ProtocolEditor:
    case TItemExtraDialog::ReportExport:
    case TItemExtraDialog::ExtractValues:
    case TItemExtraDialog::Analysis:
      return true;
    default:
      return false;
  }
}

// Without a logged-in user, the default TAccessUser is returned with Known left at its default.
TAccessUser TWidgetItemTreeDialogs::accessUser() const {
  const auto user = FSession.User();
  TAccessUser u;
  if (!user) return u;
  u.Id = user->Id;
  u.Role = user->Role;
  u.Known = true;
  return u;
}

bool TWidgetItemTreeDialogs::DuplicateTargetDialog(const TItem &Source, TDuplicateTarget &Target) {
  const auto r = TdlgItemPicker::ExecuteDuplicate(FOwner, *FSession.DataModel(), accessUser(), Source.Id);
  // An empty result means the picker was cancelled; Target is then untouched.
  if (!r) return false;
  Target.ProjectId = r->ProjectId;
  Target.FolderId = r->FolderId;
  Target.ParentId = r->ParentItemId;
  Target.LinkToOriginal = r->LinkToOriginal;
  return true;
}

void TWidgetItemTreeDialogs::SignatureView(const TItem &Item) {
  TdlgSignatureView::ShowSignatureView(FOwner, *FSession.DataModel(), FPrompter, Item.Id);
}

bool TWidgetItemTreeDialogs::MoveTargetDialog(const QString &Title, const std::vector<TMoveChoice> &Rows, qint32 &Chosen) {
  QDialog dlg(FOwner);
  dlg.setWindowTitle(Title);
  dlg.resize(400, 400);
  auto *layout = new QVBoxLayout(&dlg);
  layout->setContentsMargins(8, 8, 8, 8);
  auto *list = new QListWidget(&dlg);
  list->setObjectName(QStringLiteral("lbTargets"));
  QFont f = list->font();
  f.setPointSize(10);
  list->setFont(f);
  // Each row carries its target's Id under Qt::UserRole, which is read back after acceptance.
  for (const TMoveChoice &r : Rows) {
    auto *row = new QListWidgetItem(r.Text, list);
    row->setData(Qt::UserRole, r.Id);
  }
  // The first row is preselected, so pressing Move at once picks it.
  if (list->count() > 0) list->setCurrentRow(0);
  auto *move = new QPushButton(QStringLiteral("Move"), &dlg);
  move->setObjectName(QStringLiteral("btnMove"));
  move->setDefault(true);
  move->setFixedHeight(32);
  QObject::connect(move, &QPushButton::clicked, &dlg, &QDialog::accept);
  // A double-click accepts with the row it was on, which is then the current row.
  QObject::connect(list, &QListWidget::itemDoubleClicked, &dlg, &QDialog::accept);
  layout->addWidget(list, 1);
  layout->addWidget(move);
  // False on cancel, and also when Rows was empty and no current item exists. Chosen is written
  // only on success.
  if (dlg.exec() != QDialog::Accepted || !list->currentItem()) return false;
  Chosen = list->currentItem()->data(Qt::UserRole).toInt();
  return true;
}

bool TWidgetItemTreeDialogs::SignDialog(const TItem &Item, TItemSignInput &Input) {
  TSignInput in;
  // Input is filled only when the sign dialog returns true.
  if (!TdlgSign::ShowSignDialog(FOwner, FPrompter, Item.Title, in)) return false;
  Input.Meaning = in.Meaning;
  Input.Comment = in.Comment;
  Input.Password = in.Password;
  return true;
}

void TWidgetItemTreeDialogs::TagsDialog(const TItem &Item) {
  TdlgTagManager::ShowTagManager(FOwner, *FSession.DataModel(), accessUser(), FPrompter, Item.Id, Item.Title);
}

void TWidgetItemTreeDialogs::CommentsDialog(const TItem &Item, qint32 UserId, const QString &UserName) {
  (void)UserId;  // the acting user posts
  TdlgComments::ShowComments(FOwner, *FSession.DataModel(), accessUser(), FPrompter, Item.Id, Item.Title, UserName);
}

void TWidgetItemTreeDialogs::LinksDialog(const TItem &Item, const std::function<void(qint32, qint32, TProjectAccess)> &Navigate) {
  TdlgLinkManager::ShowLinks(FOwner, *FSession.DataModel(), accessUser(), FPrompter, Item.Id, Item.Title,
                             [Navigate](const TNavigateTarget &T) {
                               if (Navigate) Navigate(T.ItemId, T.ProjectId, T.Access);
                             });
}

void TWidgetItemTreeDialogs::PackageExportDialog(const std::vector<std::shared_ptr<TItem>> &Items) {
  TdlgPackageExport::ExportPackage(FOwner, *FSession.DataModel(), FPrompter, Items);
}

QString TWidgetItemTreeDialogs::OpenFileDialog(const QString &Title, const QString &Filter) {
  // Returns the chosen path, or an empty string when the dialog is cancelled.
  return QFileDialog::getOpenFileName(FOwner, Title, QString(), qtFilter(Filter));
}

QString TWidgetItemTreeDialogs::SaveFileDialog(const QString &Title, const QString &Proposed, const QString &Filter,
                                               const QString &DefaultExt) {
  QFileDialog dlg(FOwner, Title, QString(), qtFilter(Filter));
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  // The default suffix is appended when the typed name has no extension.
  dlg.setDefaultSuffix(DefaultExt);
  dlg.selectFile(Proposed);
  // Qt's own question before overwriting stays on.
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
  return dlg.selectedFiles().constFirst();
}

std::optional<qint32> TWidgetItemTreeDialogs::NewFromTemplate(qint32 ProjectId, qint32 FolderId, qint32 UserId) {
  TDataModel *dm = FSession.DataModel();
  // Without a data model, nullopt is returned just as for a cancelled dialog.
  if (!dm) return std::nullopt;
  return TdlgNewFromTemplate::Execute(FOwner, *dm, FPrompter, ProjectId, FolderId, UserId);
}

bool TWidgetItemTreeDialogs::ChooseProtocolTemplate(qint32 &TemplateId) {
  TDataModel *dm = FSession.DataModel();
  // Short-circuits to false without a data model, leaving TemplateId unchanged.
  return dm && ::ChooseProtocolTemplate(FOwner, *dm, TemplateId);
}

void TWidgetItemTreeDialogs::ProtocolEditor(const std::shared_ptr<TProtocol> &Protocol) {
  TDataModel *dm = FSession.DataModel();
  const auto user = FSession.User();
  // Does nothing when there is no data model or no logged-in user.
  if (!dm || !user) return;
  // The lent viewer is kept in scope until ShowEditor returns.
  const auto loan = LendProtocolViewer ? LendProtocolViewer() : nullptr;
  TedProtocols::ShowEditor(FOwner, *dm, FPrompter, Protocol, user->Id, FSession.Role(),
                           ProtocolPlugin ? ProtocolPlugin() : nullptr);
}

void TWidgetItemTreeDialogs::ReportExportDialog(const std::shared_ptr<TItem> &Current,
                                                const std::vector<std::shared_ptr<TItem>> &Items) {
  TDataModel *dm = FSession.DataModel();
  if (!dm) return;
  // Settings are fetched through the callback at call time and may be null.
  TdlgReportExport::Execute(FOwner, *dm, FSettings ? FSettings() : nullptr, FPrompter, Current, Items);
}

bool TWidgetItemTreeDialogs::ExtractValuesDialog(const std::vector<TExtractKeyValue> &Values, const std::shared_ptr<TItem> &Item,
                                                 qint32 UserId) {
  TDataModel *dm = FSession.DataModel();
  if (!dm) return false;
  return ShowExtractValuesDialog(Values, Item, UserId, *dm, FPrompter, FOwner,
                                 [](TdlgExtractValues &Dlg) { return Dlg.exec() == QDialog::Accepted; });
}

void TWidgetItemTreeDialogs::AnalysisDialog(qint32 ProjectId, qint32 FolderId) {
  TDataModel *dm = FSession.DataModel();
  if (!dm) return;
  // Opens the analysis form on the current data model for the given project and folder, with the
  // current settings (which may be null).
  TfrmAnalysis::Execute(*dm, ProjectId, FolderId, FSettings ? FSettings() : nullptr, FOwner);
}
