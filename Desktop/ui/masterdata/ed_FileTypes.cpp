/*
 * Shows a file type's picture on a tool button beside the base form's edits and lets the user
 * replace it with a picture file. ShowEditor points FTypes at the logic only while Show runs.
 * BuildExtras builds the button for each binding, and TearDownExtras drops the pointer to it.
 * RecordShown shows the stored picture, or else the theme icon of the extension, which it stores
 * for saved rows. selectIconFile stores a chosen picture at once for a saved row but keeps it in
 * FPending for a new row, and CollectRecord then puts it into the record so it is saved with the
 * row.
 */
#include "masterdata/ed_FileTypes.h"

#include <QBuffer>
#include <QFileDialog>
#include <QFormLayout>
#include <QLineEdit>
#include <QScopeGuard>
#include <QToolButton>
#include <QVBoxLayout>

#include "masterdata/unit_FileTypeIcon.h"
#include "masterdata/unit_RefDataEditors.h"
#include "shared/unit_Prompter.h"

TedFileTypes::TedFileTypes(IPrompter &Prompter, QWidget *Parent) : TfrmEditorBase(Prompter, Parent) {
  setObjectName(QStringLiteral("edFileTypes"));
  // The default asks through a file dialog; an empty path means the dialog was cancelled, and
  // selectIconFile then leaves everything as it was.
  AskIconFile = [this] {
    return QFileDialog::getOpenFileName(this, QStringLiteral("Select Icon File"), {},
                                        QStringLiteral("Icon files (*.ico *.png *.svg);;All files (*)"));
  };
}

int TedFileTypes::ShowEditor(TFileTypesLogic &Logic) {
  FTypes = &Logic;
  // The guard clears FTypes however Show ends, a thrown exception included, so the slots and
  // overrides see a null logic afterwards and return early.
  const auto forget = qScopeGuard([this] { FTypes = nullptr; });
  const int r = Show(Logic);
  return r;
}

// The button's own background colour is handed to the icon builders as the ground the picture is
// drawn against.
QColor TedFileTypes::ground() const { return palette().color(QPalette::Button); }

void TedFileTypes::BuildExtras(QVBoxLayout *Detail) {
  imgIcon = new QToolButton(Detail->parentWidget());
  imgIcon->setObjectName(QStringLiteral("imgIcon"));
  imgIcon->setAutoRaise(true);
  imgIcon->setCursor(Qt::PointingHandCursor);
  imgIcon->setIconSize(QSize(FileTypeIconSize, FileTypeIconSize));
  imgIcon->setToolTip(QStringLiteral("Select Icon File"));
  auto *form = new QFormLayout;
  form->addRow(QStringLiteral("Icon"), imgIcon);
  Detail->addLayout(form);
  connect(imgIcon, &QToolButton::clicked, this, &TedFileTypes::selectIconFile);
  // The picture follows the extension while it is typed.
  if (auto *ext = qobject_cast<QLineEdit *>(Editor(QStringLiteral("Ext"))))
    connect(ext, &QLineEdit::textEdited, this, [this](const QString &Text) {
      // Typing only changes the picture while no picture is pending for a new row and the current
      // row has no stored icon; otherwise the chosen or stored picture stays. textEdited fires for
      // user typing only, not for setText from showRecord.
      if (FPending.isNull() && (!FTypes || FTypes->StoredIcon(CurrentId()).isNull()))
        showPicture(ExtensionIconImage(Text, ground()));
    });
}

void TedFileTypes::TearDownExtras() {
  imgIcon = nullptr;
  FPending = QImage();
}

void TedFileTypes::showPicture(const QImage &Image) {
  if (imgIcon) imgIcon->setIcon(QIcon(QPixmap::fromImage(Image)));
}

void TedFileTypes::RecordShown(qint32 Id, const TEditorRecord &Record) {
  // A pending picture belongs to the row that was being entered, so every record shown, a freshly
  // saved one included, starts without one.
  FPending = QImage();
  if (!FTypes) return;
  const QImage stored = FTypes->StoredIcon(Id);
  if (!stored.isNull()) {
    showPicture(stored);
    return;
  }
  const QString ext = Record.value(QStringLiteral("Ext")).trimmed();
  const QImage theme = ExtensionIconImage(ext, ground());
  showPicture(theme);
  // A saved file type without a picture gets the theme's on first showing.
  if (Id != 0 && !ext.isEmpty()) FTypes->SetIcon(Id, theme);
}

TEditorRecord TedFileTypes::CollectRecord() const {
  TEditorRecord r = TfrmEditorBase::CollectRecord();
  // Only a pending picture is added, base64 text of IconFieldBytes under the logic's icon member;
  // saved rows got theirs through SetIcon already.
  if (!FPending.isNull()) r[TFileTypesLogic::IconMember()] = QString::fromLatin1(IconFieldBytes(FPending).toBase64());
  return r;
}

void TedFileTypes::selectIconFile() {
  if (!FTypes || !AskIconFile) return;
  const QString path = AskIconFile();
  if (path.isEmpty()) return;
  const QImage picture = PictureFileIconImage(path, ground());
  if (picture.isNull()) {
    FPrompter.Warn(QStringLiteral("Cannot read a picture from %1.").arg(path));
    return;
  }
  // A new row (Id 0) cannot store a picture yet, so it waits in FPending; a saved row stores it at
  // once, and a non-empty message from SetIcon leaves the old picture on the button.
  if (CurrentId() == 0) {
    FPending = picture;
  } else if (!FTypes->SetIcon(CurrentId(), picture).isEmpty()) {
    return;
  }
  showPicture(picture);
}
