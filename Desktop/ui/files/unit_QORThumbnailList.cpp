#include "files/unit_QORThumbnailList.h"

#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace {
const QColor SelectedBorder(0xFB, 0xA9, 0x2F);
const QColor SelectedBackground(0xFC, 0xF5, 0xEE);
}  // namespace

TQORFilePreview::TQORFilePreview(QWidget *Parent) : QFrame(Parent) {
  resize(193, 177);
  setAutoFillBackground(true);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(3, 3, 3, 3);
  Preview = new QLabel(this);
  Preview->setObjectName(QStringLiteral("Preview"));
  Preview->setAlignment(Qt::AlignCenter);
  Preview->setMinimumSize(1, 1);
  Preview->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  lblFileName = new QLabel(QStringLiteral("<noname>"), this);
  lblFileName->setObjectName(QStringLiteral("lblFileName"));
  lblFileName->setAlignment(Qt::AlignCenter);
  layout->addWidget(Preview, 1);
  layout->addWidget(lblFileName);
  SetSelected(false);
}

bool TQORFilePreview::LoadImage(const QString &FileName) {
  FPixmap = QPixmap();
  Preview->clear();
  FFileName = FileName;
  const bool ok = FPixmap.load(FileName);
  showPixmap();
  return ok;
}

bool TQORFilePreview::LoadFromData(const QByteArray &Data) {
  QPixmap p;
  if (!p.loadFromData(Data)) return false;
  FPixmap = p;
  showPixmap();
  return true;
}

bool TQORFilePreview::HasPicture() const { return !FPixmap.isNull(); }

void TQORFilePreview::showPixmap() {
  if (FPixmap.isNull()) {
    Preview->clear();
    return;
  }
  const QSize box = Preview->size().boundedTo(FPixmap.size()).expandedTo(QSize(1, 1));
  Preview->setPixmap(FPixmap.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void TQORFilePreview::resizeEvent(QResizeEvent *Event) {
  QFrame::resizeEvent(Event);
  showPixmap();
}

void TQORFilePreview::SetSelected(bool Value) {
  FSelected = Value;
  const QColor face = palette().color(QPalette::Button);
  setStyleSheet(Value ? QStringLiteral("TQORFilePreview{border:3px solid %1;border-radius:4px;background:%2;}")
                            .arg(SelectedBorder.name(), SelectedBackground.name())
                      : QStringLiteral("TQORFilePreview{border:1px solid %1;border-radius:4px;background:%1;}").arg(face.name()));
  update();
}

QString TQORFilePreview::FileCaption() const { return lblFileName->text(); }
void TQORFilePreview::SetFileCaption(const QString &Caption) { lblFileName->setText(Caption); }

// The picture and the caption leave mouse events to the tile, so a click
// anywhere on it arrives here once.
void TQORFilePreview::mouseReleaseEvent(QMouseEvent *Event) {
  if (Event->button() == Qt::LeftButton) emit Clicked(FId);
  QFrame::mouseReleaseEvent(Event);
}

void TQORFilePreview::mouseDoubleClickEvent(QMouseEvent *Event) {
  emit DoubleClicked(FId);
  QFrame::mouseDoubleClickEvent(Event);
}

TQORThumbnailList::TQORThumbnailList(QWidget *Parent) : QScrollArea(Parent) {
  setObjectName(QStringLiteral("scrlPanel"));
  resize(649, 209);
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setWidgetResizable(true);
  FHost = new QWidget(this);
  FLayout = new QHBoxLayout(FHost);
  FLayout->setContentsMargins(2, 2, 2, 2);
  FLayout->addStretch(1);
  setWidget(FHost);
}

TQORThumbnailList::~TQORThumbnailList() = default;

void TQORThumbnailList::sizeTile(TQORFilePreview *Tile) const {
  const int h = qMax(1, viewport()->height() - 4);
  Tile->setFixedWidth(h * 4 / 3);
}

void TQORThumbnailList::resizeEvent(QResizeEvent *Event) {
  QScrollArea::resizeEvent(Event);
  for (TQORFilePreview *t : FImages) sizeTile(t);
}

TQORFilePreview *TQORThumbnailList::append(qint32 Id, const QString &FileCaption) {
  auto *tile = new TQORFilePreview(FHost);
  tile->SetId(Id);
  tile->SetFileCaption(FileCaption);
  sizeTile(tile);
  connect(tile, &TQORFilePreview::Clicked, this, &TQORThumbnailList::ImageClicked, Qt::QueuedConnection);
  connect(tile, &TQORFilePreview::DoubleClicked, this, &TQORThumbnailList::ImageDoubleClicked, Qt::QueuedConnection);
  FLayout->insertWidget(FLayout->count() - 1, tile);
  FImages << tile;
  if (FImages.size() == 1) Select(Id);
  return tile;
}

void TQORThumbnailList::Add(qint32 Id, const QString &FileCaption, const QString &FileName) {
  TQORFilePreview *tile = append(Id, FileCaption);
  if (QFileInfo(FileName).isFile()) tile->LoadImage(FileName);
}

void TQORThumbnailList::AddEmpty(qint32 Id, const QString &FileCaption) { append(Id, FileCaption); }

void TQORThumbnailList::AddFromData(qint32 Id, const QString &FileCaption, const QByteArray &Data) {
  append(Id, FileCaption)->LoadFromData(Data);
}

TQORFilePreview *TQORThumbnailList::Tile(qint32 Id) const {
  for (TQORFilePreview *t : FImages)
    if (t->Id() == Id) return t;
  return nullptr;
}

void TQORThumbnailList::Update(qint32 Id, const QString &FileName) {
  TQORFilePreview *tile = Tile(Id);
  if (tile && QFileInfo(FileName).isFile()) tile->LoadImage(FileName);
}

void TQORThumbnailList::UpdateFromData(qint32 Id, const QByteArray &Data) {
  TQORFilePreview *tile = Tile(Id);
  if (tile && !Data.isEmpty()) tile->LoadFromData(Data);
}

void TQORThumbnailList::SetLabel(qint32 Id, const QString &FileCaption) {
  if (TQORFilePreview *tile = Tile(Id)) tile->SetFileCaption(FileCaption);
}

void TQORThumbnailList::Select(qint32 Id) {
  if (FImages.isEmpty()) return;
  if (FLastSelected >= 0 && FLastSelected < FImages.size()) FImages[FLastSelected]->SetSelected(false);
  for (int i = 0; i < FImages.size(); ++i)
    if (FImages[i]->Id() == Id) {
      FImages[i]->SetSelected(true);
      FLastSelected = i;
      ensureWidgetVisible(FImages[i]);
      return;
    }
}

void TQORThumbnailList::SelectLast() {
  if (FImages.isEmpty()) return;
  if (FLastSelected >= 0 && FLastSelected < FImages.size()) FImages[FLastSelected]->SetSelected(false);
  FLastSelected = int(FImages.size()) - 1;
  FImages[FLastSelected]->SetSelected(true);
}

void TQORThumbnailList::Clear() {
  for (TQORFilePreview *t : FImages) delete t;
  FImages.clear();
  FLastSelected = 0;
}
