/*
 * Shows facts about a file in a column of selectable labels and refreshes them from the plug-in's
 * TFileFacts whenever FileLoaded is called. The frame holds only a pointer to those facts, so it
 * always reflects what the plug-in last stored. Before any load the fields are empty and the open
 * button is disabled.
 */
#include "frame_FileViewer.h"

#include "unit_FilePlugin.h"

#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Selectable text lets users copy a value; the object name lets tests find the label.
QLabel* NewLabel(const char* name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}
}  // namespace

TframeFileViewer::TframeFileViewer(const TFileFacts* facts, QWidget* parent) : QWidget(parent), FFacts(facts) {
  setObjectName(QStringLiteral("frameFileViewer"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  FLblIcon = NewLabel("lblIcon", this);
  layout->addWidget(FLblIcon, 0, Qt::AlignHCenter);
  auto* form = new QFormLayout;
  FLblFileName = NewLabel("lblFileName", this);
  FLblFileType = NewLabel("lblFileType", this);
  FLblFileSize = NewLabel("lblFileSize", this);
  FLblModified = NewLabel("lblModified", this);
  FLblFolder = NewLabel("lblFolder", this);
  FLblFolder->setWordWrap(true);
  form->addRow(tr("Name:"), FLblFileName);
  form->addRow(tr("Type:"), FLblFileType);
  form->addRow(tr("Size:"), FLblFileSize);
  form->addRow(tr("Modified:"), FLblModified);
  form->addRow(tr("Folder:"), FLblFolder);
  layout->addLayout(form);
  FBtnOpenExternal = new QPushButton(tr("Open with the default application"), this);
  FBtnOpenExternal->setObjectName(QStringLiteral("btnOpenExternal"));
  connect(FBtnOpenExternal, &QPushButton::clicked, this, &TframeFileViewer::BtnOpenExternalClick);
  layout->addWidget(FBtnOpenExternal, 0, Qt::AlignHCenter);
  layout->addStretch();
  // Called last, once every label and the button exist, so a frame created after a load shows that
  // file at once.
  FileLoaded();
}

void TframeFileViewer::FileLoaded() {
  const QLocale locale;
  const QFileInfo info(FFacts->FileName);
  // Falls back to the generic text icon; if the theme has neither, the icon is null and the
  // picture is cleared.
  const QIcon icon = QIcon::fromTheme(FFacts->IconName, QIcon::fromTheme(QStringLiteral("text-x-generic")));
  FLblIcon->setPixmap(FFacts->Loaded() && !icon.isNull() ? icon.pixmap(64, 64) : QPixmap());
  FLblFileName->setText(FFacts->Loaded() ? info.fileName() : QString());
  // With a comment this reads, for example, "Zip archive (application/zip)"; without one, just the
  // MIME type.
  FLblFileType->setText(FFacts->TypeComment.isEmpty() ? FFacts->MimeType
                                                      : QStringLiteral("%1 (%2)").arg(FFacts->TypeComment, FFacts->MimeType));
  FLblFileSize->setText(
      FFacts->Loaded()
          ? QStringLiteral("%1 (%2 bytes)").arg(locale.formattedDataSize(FFacts->Size), locale.toString(FFacts->Size))
          : QString());
  FLblModified->setText(FFacts->Loaded() ? locale.toString(FFacts->Modified, QLocale::ShortFormat) : QString());
  FLblFolder->setText(FFacts->Loaded() ? QDir::toNativeSeparators(info.absolutePath()) : QString());
  FBtnOpenExternal->setEnabled(FFacts->Loaded());
}

void TframeFileViewer::BtnOpenExternalClick() {
  // Guarded as well as disabled, because the slot is public and can be called directly.
  if (FFacts->Loaded()) OpenFileExternally(FFacts->FileName);
}
