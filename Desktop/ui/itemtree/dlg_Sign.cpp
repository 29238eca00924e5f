/*
 * Lays out two fixed-size dialogs. TdlgSign collects a signature meaning, comment and password and
 * closes with Accepted only when TSignLogic::Check names no field to fix. TdlgSignatureView shows
 * stored signature details and runs an integrity check when asked. ShowSignDialog resets the form
 * with Setup, runs it modally and copies Input into Out only on acceptance. ShowSignatureView
 * loads the details first and opens no dialog when loading fails or returns none.
 */
#include "itemtree/dlg_Sign.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "shared/unit_CommandRunner.h"
#include "shared/unit_Prompter.h"

namespace {

// Puts a label at X, Y with its own natural size, since only move is used.
QLabel *caption(const QString &Text, int X, int Y, QWidget *Parent) {
  auto *l = new QLabel(Text, Parent);
  l->move(X, Y);
  return l;
}

// Sets the object name and hands back the same typed pointer, so a widget is created and named in
// one expression.
template <class T>
T *named(T *Widget, const char *Name) {
  Widget->setObjectName(QString::fromLatin1(Name));
  return Widget;
}

}  // namespace

TdlgSign::TdlgSign(IPrompter &Prompter, QWidget *Parent) : QDialog(Parent), FPrompter(Prompter) {
  setObjectName(QStringLiteral("dlgSign"));
  setWindowTitle(QStringLiteral("Sign Item"));
  setFixedSize(425, 380);
  caption(QStringLiteral("Item Title:"), 16, 16, this);
  edItemTitle = named(new QLineEdit(this), "edItemTitle");
  edItemTitle->setGeometry(16, 34, 388, 23);
  edItemTitle->setReadOnly(true);
  // The title is only shown, so it gets the button background to set it apart from the fields that
  // can be typed in.
  edItemTitle->setBackgroundRole(QPalette::Button);
  caption(QStringLiteral("Meaning:"), 16, 68, this);
  cbMeaning = named(new QComboBox(this), "cbMeaning");
  cbMeaning->setGeometry(16, 86, 200, 23);
  // The meanings come from TSignLogic; Setup picks the first one each time the form is prepared.
  cbMeaning->addItems(TSignLogic::Meanings());
  caption(QStringLiteral("Comment:"), 16, 120, this);
  edComment = named(new QPlainTextEdit(this), "edComment");
  edComment->setGeometry(16, 138, 388, 70);
  caption(QStringLiteral("Password:"), 16, 220, this);
  edPassword = named(new QLineEdit(this), "edPassword");
  edPassword->setGeometry(16, 238, 200, 23);
  edPassword->setEchoMode(QLineEdit::Password);
  lblWarning = named(new QLabel(QStringLiteral("WARNING: Signing this item will permanently lock it. No further edits, "
                                               "additions, or deletions will be allowed. This action cannot be undone."),
                                this),
                     "lblWarning");
  lblWarning->setGeometry(16, 280, 388, 45);
  lblWarning->setWordWrap(true);
  QFont f = lblWarning->font();
  f.setBold(true);
  f.setPixelSize(12);
  lblWarning->setFont(f);
  lblWarning->setStyleSheet(QStringLiteral("color: #FF0000;"));
  btnSign = named(new QPushButton(QStringLiteral("Sign"), this), "btnSign");
  // The buttons sit 40 px above the bottom edge plus 6: 380 - 40 + 6 = 346.
  btnSign->setGeometry(240, 380 - 40 + 6, 80, 28);
  // Default button, so Enter in a line edit runs SignClick.
  btnSign->setDefault(true);
  btnCancel = named(new QPushButton(QStringLiteral("Cancel"), this), "btnCancel");
  btnCancel->setGeometry(328, 380 - 40 + 6, 80, 28);
  connect(btnSign, &QPushButton::clicked, this, &TdlgSign::SignClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TdlgSign::Setup(const QString &ItemTitle) {
  edItemTitle->setText(ItemTitle);
  cbMeaning->setCurrentIndex(0);
  edComment->clear();
  edPassword->clear();
}

// The values are taken as typed, without trimming; checking is left to TSignLogic::Check.
TSignInput TdlgSign::Input() const { return {cbMeaning->currentText(), edComment->toPlainText(), edPassword->text()}; }

void TdlgSign::SignClick() {
  // Check returns the first field to correct. The focus goes there and the dialog stays open; only
  // None accepts it.
  switch (TSignLogic::Check(Input(), FPrompter)) {
    case TSignLogic::TField::Meaning:
      cbMeaning->setFocus();
      return;
    case TSignLogic::TField::Password:
      edPassword->setFocus();
      return;
    case TSignLogic::TField::None:
      accept();
  }
}

bool TdlgSign::ShowSignDialog(QWidget *Owner, IPrompter &Prompter, const QString &ItemTitle, TSignInput &Out) {
  TdlgSign dialog(Prompter, Owner);
  dialog.Setup(ItemTitle);
  // On cancel Out is left untouched and false is returned.
  if (dialog.exec() != QDialog::Accepted) return false;
  Out = dialog.Input();
  return true;
}

// ---------------------------------------------------------------- view

TdlgSignatureView::TdlgSignatureView(TDataModel &DataModel, IPrompter &Prompter, const TSignatureDetails &Details,
                                     QWidget *Parent)
    : QDialog(Parent), FDataModel(DataModel), FPrompter(Prompter), FItemId(Details.ItemId) {
  setObjectName(QStringLiteral("dlgSignatureView"));
  setWindowTitle(QStringLiteral("Signature Details"));
  setFixedSize(485, 400);
  // Each read-only field has its caption 18 px above it. For example, Signed By at y 34 puts its
  // caption at y 16.
  auto field = [this](const char *name, const QString &label, const QString &text, int x, int y, int w) {
    caption(label, x, y - 18, this);
    auto *e = named(new QLineEdit(text, this), name);
    e->setGeometry(x, y, w, 23);
    e->setReadOnly(true);
    e->setBackgroundRole(QPalette::ToolTipBase);
    return e;
  };
  edSignedBy = field("edSignedBy", QStringLiteral("Signed By:"), Details.SignedBy, 16, 34, 448);
  edDate = field("edDate", QStringLiteral("Date:"), Details.Date, 16, 84, 200);
  edMeaning = field("edMeaning", QStringLiteral("Meaning:"), Details.Meaning, 240, 84, 224);
  caption(QStringLiteral("Comment:"), 16, 116, this);
  edComment = named(new QPlainTextEdit(Details.Comment, this), "edComment");
  edComment->setGeometry(16, 134, 448, 60);
  edComment->setReadOnly(true);
  edHash = field("edHash", QStringLiteral("Content Hash:"), Details.Hash, 16, 224, 448);
  // The integrity line shows the not-checked text until Verify Now replaces it.
  edIntegrity = field("edIntegrity", QStringLiteral("Integrity Status:"), TSignatureViewLogic::NotCheckedText(), 16, 278, 448);
  btnVerify = named(new QPushButton(QStringLiteral("Verify Now"), this), "btnVerify");
  btnVerify->setGeometry(280, 400 - 40 + 6, 100, 28);
  btnClose = named(new QPushButton(QStringLiteral("Close"), this), "btnClose");
  btnClose->setGeometry(388, 400 - 40 + 6, 80, 28);
  connect(btnVerify, &QPushButton::clicked, this, &TdlgSignatureView::VerifyClick);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

void TdlgSignatureView::VerifyClick() {
  TIntegrityResult r;
  // When the command fails, the integrity text and colour keep their previous values.
  if (!RunCommand(FPrompter, [&] { r = TSignatureViewLogic::Verify(FDataModel, FItemId); })) return;
  edIntegrity->setText(r.Text);
  // r.Color goes through QColor so that name() gives the #rrggbb form the style sheet expects.
  edIntegrity->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(r.Color).name()));
}

void TdlgSignatureView::ShowSignatureView(QWidget *Owner, TDataModel &DataModel, IPrompter &Prompter, qint32 ItemId) {
  std::optional<TSignatureDetails> details;
  // No dialog opens when the load fails or when it returns no details.
  if (!RunCommand(Prompter, [&] { details = TSignatureViewLogic::Load(DataModel, ItemId, Prompter); }) || !details) return;
  TdlgSignatureView dialog(DataModel, Prompter, *details, Owner);
  dialog.exec();
}
