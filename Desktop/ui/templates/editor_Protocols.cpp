/*
 * Builds the protocol editor dialog and the template chooser shown before a protocol is added.
 * TedProtocols lays out the title, type, status and template fields and takes its captions, lists,
 * read-only state and saving from TProtocolEditorLogic. When the plug-in is both a viewer and a
 * protocol editor, it borrows the viewer's frame into pnlFormArea to show the form. The form loads
 * on the first show and again when the template changes. Save reads the form only while the page
 * this dialog loaded is still shown, and waits without blocking when that page is still loading.
 * The destructor returns the frame to the viewer, locked.
 */
#include "templates/editor_Protocols.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "entities/Entities.h"
#include "shared/unit_BorrowedFrame.h"
#include "templates/unit_ProtocolEditorLogic.h"
#include "unit_QORPluginCore.h"
#include "shared/unit_DesktopLog.h"

TedProtocols::TedProtocols(TDataModel &Dm, IPrompter &Prompter, const std::shared_ptr<TProtocol> &Protocol, qint32 UserId,
                           TDBRole Role, QObject *Plugin, QWidget *Parent)
    : QDialog(Parent), FPrompter(Prompter) {
  setObjectName(QStringLiteral("edProtocols"));
  resize(605, 450);
  // FLogic must exist before the fields are filled below: the protocol, status names, template
  // entries, caption and read-only state all come from it.
  FLogic = std::make_unique<TProtocolEditorLogic>(Dm, Prompter, Protocol, UserId, Role);
  FFrame = std::make_unique<TBorrowedFrame>();

  auto *form = new QFormLayout;
  edtTitle = new QLineEdit(this);
  edtTitle->setObjectName(QStringLiteral("edtTitle"));
  cmbProtocolType = new QComboBox(this);
  cmbProtocolType->setObjectName(QStringLiteral("cmbProtocolType"));
  // A note is not a protocol type the editor offers.
  for (int t = ptExperiment; t <= ptOther; ++t) cmbProtocolType->addItem(ProtocolTypeName(TProtocolType(t)));
  cmbValidationStatus = new QComboBox(this);
  cmbValidationStatus->setObjectName(QStringLiteral("cmbValidationStatus"));
  cmbTemplate = new QComboBox(this);
  cmbTemplate->setObjectName(QStringLiteral("cmbTemplate"));
  form->addRow(QStringLiteral("Title:"), edtTitle);
  form->addRow(QStringLiteral("Protocol Type:"), cmbProtocolType);
  form->addRow(QStringLiteral("Validation Status:"), cmbValidationStatus);
  form->addRow(QStringLiteral("Template:"), cmbTemplate);
  pnlFormArea = new QWidget(this);
  pnlFormArea->setObjectName(QStringLiteral("pnlFormArea"));
  auto *area = new QVBoxLayout(pnlFormArea);
  area->setContentsMargins(0, 0, 0, 0);
  btnHistory = new QPushButton(QStringLiteral("History..."), this);
  btnHistory->setObjectName(QStringLiteral("btnHistory"));
  btnSave = new QPushButton(QStringLiteral("Save"), this);
  btnSave->setObjectName(QStringLiteral("btnSave"));
  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  auto *buttons = new QHBoxLayout;
  buttons->addWidget(btnHistory);
  buttons->addStretch();
  buttons->addWidget(btnSave);
  buttons->addWidget(btnCancel);
  auto *top = new QVBoxLayout(this);
  top->addLayout(form);
  top->addWidget(pnlFormArea, 1);
  top->addLayout(buttons);

  // Borrow the viewer's frame while the editor is open.
  auto *viewer = qobject_cast<IViewerPlugin *>(Plugin);
  // Both casts are on the same plug-in object. FEditor is kept only when the frame was really
  // borrowed, so every later use of the form checks FEditor alone.
  FEditor = qobject_cast<IProtocolEditor *>(Plugin);
  FFormState = qobject_cast<IProtocolFormState *>(Plugin);
  if (viewer && FEditor) {
    // PrepareForReparent runs before the frame moves here, and again in giveFrameBack before it
    // moves back.
    FEditor->PrepareForReparent();
    // When the borrow fails the editor is dropped: the dialog works without a form, and save()
    // then sends neither form data nor a refusal.
    if (FFrame->Borrow(viewer->GetFrame(), area))
      FEditor->SetReadOnly(false);
    else
      FEditor = nullptr;
  } else {
    FEditor = nullptr;
  }

  const TProtocol &p = FLogic->Protocol();
  edtTitle->setText(p.Title);
  // The stored type's value is used as the combo row. No type, or a value outside the rows,
  // selects row 0.
  const int type = p.ProtocolType ? int(*p.ProtocolType) : 0;
  cmbProtocolType->setCurrentIndex(type >= 0 && type < cmbProtocolType->count() ? type : 0);
  // FFormData holds the protocol's saved form until a template change clears it. loadForm hands it
  // to the editor.
  FFormData = p.FormData;
  cmbValidationStatus->addItems(FLogic->StatusNames());
  // The status combo always starts at its first entry. The protocol's current status is not
  // selected here.
  cmbValidationStatus->setCurrentIndex(0);
  for (const auto &e : FLogic->TemplateEntries()) cmbTemplate->addItem(e.Text);
  // FTemplateIndex is the entry whose template the form shows. save() sends it, not the combo's
  // index.
  FTemplateIndex = FLogic->InitialTemplateIndex();
  cmbTemplate->setCurrentIndex(FTemplateIndex);
  setWindowTitle(FLogic->Caption());
  // In read-only mode every field is locked, the borrowed form too. Save is hidden and Cancel
  // becomes Close.
  if (FLogic->ReadOnly()) {
    edtTitle->setReadOnly(true);
    cmbProtocolType->setEnabled(false);
    cmbValidationStatus->setEnabled(false);
    cmbTemplate->setEnabled(false);
    if (FEditor) FEditor->SetReadOnly(true);
    btnSave->hide();
    btnCancel->setText(QStringLiteral("Close"));
  }
  btnHistory->setVisible(FLogic->HistoryVisible());

  // activated fires only on a user's choice, so the setCurrentIndex calls in this dialog do not
  // re-enter cmbTemplateChange.
  connect(cmbTemplate, qOverload<int>(&QComboBox::activated), this, &TedProtocols::cmbTemplateChange);
  connect(btnSave, &QPushButton::clicked, this, &TedProtocols::btnSaveClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnHistory, &QPushButton::clicked, this, &TedProtocols::btnHistoryClick);
}

// The dialog in ShowEditor lives on the stack. The frame therefore goes back as soon as exec ends,
// whether the dialog was accepted or cancelled.
TedProtocols::~TedProtocols() { giveFrameBack(); }

// Does nothing when no frame is held. Otherwise it locks the form, readies it to move and returns
// the frame. It then clears both interfaces, so a second call does nothing.
void TedProtocols::giveFrameBack() {
  if (!FEditor || !FFrame->Frame()) return;
  FEditor->SetReadOnly(true);
  FEditor->PrepareForReparent();
  FFrame->GiveBack();
  FEditor = nullptr;
  FFormState = nullptr;
}

// FLoaded keeps later show events from reloading the form, which would discard what the user
// typed.
void TedProtocols::showEvent(QShowEvent *Event) {
  QDialog::showEvent(Event);
  if (!FLoaded) {
    FLoaded = true;
    loadForm();
  }
}

// Without a borrowed editor there is nothing to load. An empty template HTML means the form is
// shown as free text.
void TedProtocols::loadForm() {
  if (!FEditor) return;
  // Until this load succeeds the frame may still show an earlier page, even
  // another protocol's: Save must not store that one's form.
  FOwnPage.reset();
  try {
    const QString html = FLogic->TemplateHtml(FTemplateIndex);
    if (!html.isEmpty())
      FEditor->LoadTemplate(html, FFormData);
    else
      FEditor->LoadFreeText(FFormData);
    // Records the page serial after a load that succeeded, or 0 when the plug-in has no form
    // state. ownFormShown compares against this later.
    FOwnPage = FFormState ? FFormState->PageSerial() : 0;
  } catch (const std::exception &e) {
    // A failed load leaves FOwnPage empty, so a later Save passes a refusal instead of form data.
    qor::log::Caught(lcDesktop, QStringLiteral("Showing the protocol form"));
    FPrompter.Error(QStringLiteral("The form could not be shown: ") + QString::fromUtf8(e.what()));
  }
}

// Example: picking a header at index 3 resolves to 4, and the combo moves there. If entry 4 was
// already loaded, nothing reloads. Otherwise the saved form data is dropped and the new template
// loads empty.
void TedProtocols::cmbTemplateChange(int Index) {
  // A header gives way to the entry after it, and the form follows that
  // entry, so what is shown is what "Save" stores.
  const int resolved = FLogic->ResolveTemplateIndex(Index);
  if (resolved != Index) cmbTemplate->setCurrentIndex(resolved);
  // Returns early only when a header led back to the entry already loaded.
  if (resolved == FTemplateIndex && resolved != Index) return;
  FTemplateIndex = resolved;
  // The old form data belongs to the previous template, so it is cleared before the new one loads.
  FFormData.clear();
  loadForm();
}

// False until a load succeeded. With no form state, a successful load is enough; with form state,
// the current page serial must still match the one recorded.
bool TedProtocols::ownFormShown() const {
  if (!FOwnPage) return false;
  return !FFormState || FFormState->PageSerial() == *FOwnPage;
}

// Saves at once unless this dialog's own form is shown and its page is not ready yet.
void TedProtocols::btnSaveClick() {
  if (FEditor && FFormState && ownFormShown() && !FFormState->IsFormReady()) {
    // The form's page is still loading: the save goes on once the form can
    // be read, and the editor takes no input but Cancel meanwhile. (Waiting
    // here in a loop of its own would run the window's timers and queued
    // work inside this click.)
    setWaitingForForm(true);
    // The callback is bound to this dialog. It re-enables the fields first and does nothing if the
    // dialog was closed meanwhile. A read error is reported and nothing is saved.
    FFormState->WhenFormReady(this, [this](const QString &Error) {
      setWaitingForForm(false);
      if (!isVisible()) return;  // cancelled meanwhile
      if (Error.isEmpty())
        save();
      else
        FPrompter.Error(QStringLiteral("The form data could not be read; nothing was saved.\n") + Error);
    });
    return;
  }
  save();
}

// Covers every input except Cancel, including the form area, so the user can still leave while
// waiting.
void TedProtocols::setWaitingForForm(bool Waiting) {
  for (QWidget *w : {static_cast<QWidget *>(edtTitle), static_cast<QWidget *>(cmbProtocolType),
                     static_cast<QWidget *>(cmbValidationStatus), static_cast<QWidget *>(cmbTemplate), pnlFormArea,
                     static_cast<QWidget *>(btnHistory), static_cast<QWidget *>(btnSave)})
    w->setEnabled(!Waiting);
}

// Collects the fields into TInput. Form data goes in as a function rather than as a value.
void TedProtocols::save() {
  TProtocolEditorLogic::TInput in;
  in.Title = edtTitle->text();
  in.TypeIndex = cmbProtocolType->currentIndex();
  in.StatusIndex = cmbValidationStatus->currentIndex();
  in.TemplateIndex = FTemplateIndex;
  if (FEditor) {
    // With a borrowed editor, the logic gets either this dialog's form or a refusal, never another
    // page's data.
    if (ownFormShown())
      in.FormData = [this] { return FEditor->GetFormData(); };
    else
      in.FormRefusal = QStringLiteral("The protocol form could not be shown; nothing was saved.");
  }
  // The second argument asks for a rejection reason through an input dialog. Cancelling that
  // prompt yields nullopt.
  const bool ok = FLogic->Save(in, [this]() -> std::optional<QString> {
    bool accepted = false;
    const QString reason = QInputDialog::getText(this, QStringLiteral("Status Change"), QStringLiteral("Reason for rejection:"),
                                                 QLineEdit::Normal, QString(), &accepted);
    return accepted ? std::optional<QString>(reason) : std::nullopt;
  });
  // On failure the dialog stays open. Focus moves to the title only when the title is blank.
  if (ok) {
    accept();
  } else if (edtTitle->text().trimmed().isEmpty()) {
    edtTitle->setFocus();
  }
}

// Shows a modal, read-only list of the protocol's status changes: one row per record from
// FLogic->History().
void TedProtocols::btnHistoryClick() {
  QDialog dlg(this);
  dlg.setWindowTitle(QStringLiteral("Status History - ") + FLogic->Protocol().Title);
  dlg.resize(700, 400);
  auto *list = new QTreeWidget(&dlg);
  list->setObjectName(QStringLiteral("lvHistory"));
  list->setRootIsDecorated(false);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setHeaderLabels({"Date", "From", "To", "By (User ID)", "Comment"});
  int c = 0;
  // The widths are paired with the five header columns in order.
  for (int w : {160, 100, 100, 100, 200}) list->setColumnWidth(c++, w);
  for (const auto &r : FLogic->History()) list->addTopLevelItem(new QTreeWidgetItem({r.Date, r.From, r.To, r.By, r.Comment}));
  auto *l = new QVBoxLayout(&dlg);
  l->addWidget(list);
  dlg.exec();
}

// A null protocol shows nothing, and the dialog is not built.
void TedProtocols::ShowEditor(QWidget *Owner, TDataModel &Dm, IPrompter &Prompter, const std::shared_ptr<TProtocol> &Protocol,
                              qint32 UserId, TDBRole Role, QObject *Plugin) {
  if (!Protocol) return;
  TedProtocols ed(Dm, Prompter, Protocol, UserId, Role, Plugin, Owner);
  ed.exec();
}

namespace {

// Lists categories, then the templates of the selected category. Choosing a template shows its
// description, and OK follows TProtocolTemplateChooser::OkEnabled.
class TdlgTemplateSelect : public QDialog {
 public:
  TdlgTemplateSelect(TDataModel &Dm, QWidget *Parent) : QDialog(Parent), FChooser(Dm) {
    setObjectName(QStringLiteral("dlgTemplateSelect"));
    setWindowTitle(QStringLiteral("Select Template"));
    resize(495, 375);
    lbCategories = new QListWidget(this);
    lbCategories->setObjectName(QStringLiteral("lbCategories"));
    lbTemplates = new QListWidget(this);
    lbTemplates->setObjectName(QStringLiteral("lbTemplates"));
    lblDescription = new QLabel(this);
    lblDescription->setObjectName(QStringLiteral("lblDescription"));
    lblDescription->setWordWrap(true);
    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    btnOK = box->button(QDialogButtonBox::Ok);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    box->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnCancel"));
    auto *lists = new QHBoxLayout;
    for (auto [caption, list] : {std::pair{"Category", lbCategories}, {"Template", lbTemplates}}) {
      auto *col = new QVBoxLayout;
      col->addWidget(new QLabel(QString::fromLatin1(caption), this));
      col->addWidget(list);
      lists->addLayout(col);
    }
    auto *l = new QVBoxLayout(this);
    l->addLayout(lists, 1);
    l->addWidget(new QLabel(QStringLiteral("Description:"), this));
    l->addWidget(lblDescription);
    l->addWidget(box);
    lbCategories->addItems(FChooser.Categories());
    // Changing the category reloads the template list and clears the description before OK is
    // recomputed.
    connect(lbCategories, &QListWidget::currentRowChanged, this, [this](int Row) {
      lbTemplates->clear();
      lbTemplates->addItems(FChooser.TemplateTexts(Row));
      lblDescription->clear();
      updateOk();
    });
    connect(lbTemplates, &QListWidget::currentRowChanged, this, [this](int Row) {
      // The result depends on both rows, so the template row is read together with the current
      // category row.
      const auto t = FChooser.Result(lbCategories->currentRow(), Row);
      lblDescription->setText(t ? t->Description : QString());
      updateOk();
    });
    connect(lbTemplates, &QListWidget::itemDoubleClicked, this, [this] { accept(); });
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Selecting row 0 fires currentRowChanged, which fills the templates for the first category.
    lbCategories->setCurrentRow(0);
  }
  std::shared_ptr<TTemplate> Result() const { return FChooser.Result(lbCategories->currentRow(), lbTemplates->currentRow()); }

  QListWidget *lbCategories, *lbTemplates;
  QLabel *lblDescription;
  QPushButton *btnOK;

 private:
  void updateOk() {
    btnOK->setEnabled(TProtocolTemplateChooser::OkEnabled(lbCategories->currentRow(), lbTemplates->currentRow()));
  }
  TProtocolTemplateChooser FChooser;
};

}  // namespace

// Cancel leaves TemplateId untouched. On OK, a null result gives 0.
bool ChooseProtocolTemplate(QWidget *Owner, TDataModel &Dm, qint32 &TemplateId) {
  TdlgTemplateSelect dlg(Dm, Owner);
  if (dlg.exec() != QDialog::Accepted) return false;
  const auto t = dlg.Result();
  TemplateId = t ? t->Id : 0;
  return true;
}
