/*
 * Lays out picture tiles side by side on a host widget inside a strip that scrolls only sideways;
 * each tile draws its own selection ground and a centred picture. Picture requests become jobs:
 * loadPictures hands the whole queue to a worker through StartWork, which decodes and scales each
 * picture and posts it back to its tile, and its second callback calls loadPictures again, so
 * batches run one after another until the queue is empty and PicturesShown is emitted.
 * FGeneration, raised by Clear, makes late results and pending tile batches drop out. Selection
 * keeps one index, FLastSelected, plus FWantSelected for a tile not added yet.
 */
#include "files/unit_QORThumbnailList.h"

#include <QEvent>
#include <QFileInfo>
#include <QTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include "shared/unit_Background.h"

namespace {
// The border and ground of a selected tile; an unselected tile paints both in the palette's button
// colour.
const QColor SelectedBorder(0xFB, 0xA9, 0x2F);
const QColor SelectedBackground(0xFC, 0xF5, 0xEE);
}  // namespace

void TTilePicture::setPixmap(const QPixmap &Pixmap) {
  FPixmap = Pixmap;
  update();
}

void TTilePicture::paintEvent(QPaintEvent *) {
  if (FPixmap.isNull()) return;
  QPainter p(this);
  // deviceIndependentSize divides by the pixmap's device pixel ratio, so a high-DPI pixmap is
  // centred at its logical size: a 100 px wide widget and an 80 px logical pixmap give x = 10.
  const QSize size = FPixmap.deviceIndependentSize().toSize();
  p.drawPixmap(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size), FPixmap);
}

TQORFilePreview::TQORFilePreview(QWidget *Parent) : QFrame(Parent) {
  resize(193, 177);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(3, 3, 3, 3);
  Preview = new TTilePicture(this);
  Preview->setObjectName(QStringLiteral("Preview"));
  Preview->setMinimumSize(1, 1);
  // Ignored lets the picture take whatever the layout leaves after the caption (stretch 1) without
  // its pixmap asking for room.
  Preview->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  lblFileName = new QLabel(QStringLiteral("<noname>"), this);
  lblFileName->setObjectName(QStringLiteral("lblFileName"));
  lblFileName->setAlignment(Qt::AlignCenter);
  layout->addWidget(Preview, 1);
  layout->addWidget(lblFileName);
  SetSelected(false);
}

bool TQORFilePreview::LoadImage(const QString &FileName) {
  // The old picture is dropped before loading, so a file that cannot be read leaves the tile
  // empty; LoadFromData instead keeps the old picture when decoding fails.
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

void TQORFilePreview::SetPicture(const QImage &Picture) {
  if (Picture.isNull()) return;
  FPixmap = QPixmap::fromImage(Picture);
  showPixmap();
}

bool TQORFilePreview::HasPicture() const { return !FPixmap.isNull(); }

void TQORFilePreview::showPixmap() {
  if (FPixmap.isNull()) {
    Preview->clear();
    return;
  }
  // A picture that fits is shown as it is: scaled once, where it was made.
  const QSize box = Preview->size().expandedTo(QSize(1, 1));
  // Example: a 150x120 box shows a 100x100 pixmap as it is, while a 300x200 one is scaled by the
  // smaller factor 0.5 to 150x100.
  const QPixmap shown = FPixmap.width() <= box.width() && FPixmap.height() <= box.height()
                            ? FPixmap
                            : FPixmap.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  // An unscaled FPixmap keeps its cache key, so a resize that still fits it does not set and
  // repaint it again; a freshly scaled pixmap has a new key and is always set.
  if (Preview->pixmap().cacheKey() != shown.cacheKey()) Preview->setPixmap(shown);
}

void TQORFilePreview::resizeEvent(QResizeEvent *Event) {
  QFrame::resizeEvent(Event);
  // Rescaling always starts from FPixmap, not from what is shown, so shrinking and then growing a
  // tile does not blur the picture.
  showPixmap();
}

void TQORFilePreview::SetSelected(bool Value) {
  if (FSelected == Value) return;
  FSelected = Value;
  update();
}

void TQORFilePreview::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor face = palette().color(QPalette::Button);
  // The pen is inset by half its width so the stroke stays inside the widget: a 3 px selected
  // border moves the rectangle in by 1.5 px on each side.
  const int width = FSelected ? 3 : 1;
  p.setPen(QPen(FSelected ? SelectedBorder : face, width));
  p.setBrush(FSelected ? SelectedBackground : face);
  p.drawRoundedRect(QRectF(rect()).adjusted(width / 2.0, width / 2.0, -width / 2.0, -width / 2.0), 4, 4);
}

QString TQORFilePreview::FileCaption() const { return lblFileName->text(); }
void TQORFilePreview::SetFileCaption(const QString &Caption) { lblFileName->setText(Caption); }

// The picture and the caption leave mouse events to the tile, so a click
// anywhere on it arrives here once.
void TQORFilePreview::mouseReleaseEvent(QMouseEvent *Event) {
  // Only the left button selects; a double click with any button emits DoubleClicked.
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
  // The host is not resized by the scroll area: placeAll and append size it to the tiles' total
  // width, which is what makes the strip scroll.
  setWidgetResizable(false);
  FHost = new QWidget(this);
  setWidget(FHost);
}

TQORThumbnailList::~TQORThumbnailList() {
  // The reader posts to this strip: it ends before the strip goes.
  FLoader.cancel();
  FLoader.waitForFinished();
}

QSize TQORThumbnailList::pictureBox() const {
  // A tile's picture area counts once it is laid out; before that it keeps its 1x1 minimum.
  for (const TQORFilePreview *t : FImages)
    if (t->Preview->width() > 1 && t->Preview->height() > 1) return t->Preview->size();
  // No tile laid out yet: the tile's size less its margins and caption.
  const int h = tileHeight();
  // Example: h = 120 and a font height of 16 give a box of 152 by 90.
  return QSize(qMax(1, h * 4 / 3 - 8), qMax(1, h - 8 - fontMetrics().height() - 6));
}

void TQORThumbnailList::queuePicture(TPictureJob Job) {
  FPending.push_back(std::move(Job));
  // Only one batch reads at a time; jobs queued meanwhile wait in FPending until the running batch
  // ends and its callback calls here again.
  if (!FLoading) loadPictures();
}

void TQORThumbnailList::loadPictures() {
  if (FPending.empty()) {
    FLoading = false;
    emit PicturesShown();
    return;
  }
  FLoading = true;
  // The worker owns the jobs through the shared pointer; FPending is cleared after the move so it
  // is known to be empty.
  auto jobs = std::make_shared<std::vector<TPictureJob>>(std::move(FPending));
  FPending.clear();
  // The box and generation are taken once, so every picture of this batch is scaled to the tile
  // size of this moment.
  const QSize box = pictureBox();
  const quint64 generation = FGeneration;
  // Decoded and scaled on the worker; each picture reaches its tile as it comes.
  FLoader = StartWork(
      this,
      [this, jobs, box, generation](TWork &Work) {
        for (const TPictureJob &job : *jobs) {
          // Checked before each picture, so a cancelled run stops between pictures, never halfway
          // through one.
          if (Work.Stopped()) return;
          QImage picture;
          // A non-empty file name wins; only jobs without one decode their bytes.
          if (!job.FileName.isEmpty())
            picture.load(job.FileName);
          else
            picture.loadFromData(job.Data);
          // A picture that cannot be read is skipped and its tile keeps what it showed.
          if (picture.isNull()) continue;
          if (picture.width() > box.width() || picture.height() > box.height())
            picture = picture.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
          // Queued to this object's thread, since tiles may only be touched there; the lambda
          // carries its own copy of the picture.
          QMetaObject::invokeMethod(
              this,
              [this, id = job.Id, picture, generation] {
                // A Clear after this batch started has raised FGeneration, so the picture belongs
                // to a tile that is gone even if a new tile has the same id.
                if (generation != FGeneration) return;
                if (TQORFilePreview *tile = Tile(id)) tile->SetPicture(picture);
              },
              Qt::QueuedConnection);
        }
      },
      [this](std::exception_ptr) { loadPictures(); });
}

namespace {
constexpr int kMargin = 2, kSpacing = 6;
}

int TQORThumbnailList::tileHeight() const {
  const QRect room = contentsRect();
  const int tiles = int(FImages.size() + (FTileSpecs.size() - FNextTile));
  const int tall = qMax(1, room.height() - 2 * kMargin);
  // Full height when every tile fits beside the others, else room is kept for the scroll bar.
  // Example in a 649x209 strip: tall = 205 and each tile takes 273 + 6; two tiles need 562 and
  // fit, three need 841 and lose the bar's height.
  if (2 * kMargin + tiles * (tall * 4 / 3 + kSpacing) <= room.width()) return tall;
  return qMax(1, room.height() - horizontalScrollBar()->sizeHint().height() - 2 * kMargin);
}

void TQORThumbnailList::placeTile(int Index) const {
  const int w = FTileHeight * 4 / 3;
  // Example with FTileHeight 120: w = 160, so tile 2 starts at 2 + 2 * 166 = 334.
  FImages[Index]->setGeometry(kMargin + Index * (w + kSpacing), kMargin, w, FTileHeight);
}

void TQORThumbnailList::placeAll() {
  FTileHeight = tileHeight();
  for (int i = 0; i < FImages.size(); ++i) placeTile(i);
  const int n = int(FImages.size());
  // The host is never narrower than the viewport and is always its height.
  FHost->resize(qMax(viewport()->width(), 2 * kMargin + n * (FTileHeight * 4 / 3 + kSpacing)), viewport()->height());
}

void TQORThumbnailList::resizeEvent(QResizeEvent *Event) {
  QScrollArea::resizeEvent(Event);
  placeAll();
}

TQORFilePreview *TQORThumbnailList::append(qint32 Id, const QString &FileCaption) {
  auto *tile = new TQORFilePreview(FHost);
  tile->SetId(Id);
  tile->SetFileCaption(FileCaption);
  // Queued, so the strip's handlers run after the tile's mouse handler has returned.
  connect(tile, &TQORFilePreview::Clicked, this, &TQORThumbnailList::ImageClicked, Qt::QueuedConnection);
  connect(tile, &TQORFilePreview::DoubleClicked, this, &TQORThumbnailList::ImageDoubleClicked, Qt::QueuedConnection);
  FImages << tile;
  if (tileHeight() != FTileHeight) {
    placeAll();  // the tiles no longer fit beside each other at their height
  } else {
    placeTile(int(FImages.size()) - 1);
    const int needed = 2 * kMargin + int(FImages.size()) * (FTileHeight * 4 / 3 + kSpacing);
    // The host only grows here; Clear and placeAll are the places it can shrink.
    if (FHost->width() < needed || FHost->height() != viewport()->height()) FHost->resize(qMax(needed, viewport()->width()), viewport()->height());
  }
  tile->show();
  // Select clears FWantSelected, so it is restored unless this tile was the wanted one: with
  // FWantSelected = 7, adding a first tile with id 3 selects it and keeps 7 waiting.
  if (FImages.size() == 1 || FWantSelected == Id) {
    const qint32 wanted = FWantSelected == Id ? 0 : FWantSelected;
    Select(Id);
    FWantSelected = wanted;
  }
  return tile;
}

void TQORThumbnailList::AddTiles(std::vector<TTileSpec> Tiles) {
  // While a batched add is running, new specs are only appended and the running chain of timer
  // calls picks them up.
  const bool adding = FNextTile < FTileSpecs.size();
  if (!adding) {
    FTileSpecs.clear();
    FNextTile = 0;
  }
  FTileSpecs.insert(FTileSpecs.end(), std::make_move_iterator(Tiles.begin()), std::make_move_iterator(Tiles.end()));
  if (!adding) addNextTiles();
}

void TQORThumbnailList::addNextTiles() {
  // At most kTileBatch tiles per turn: 100 specs are added as 48, 48 and 4.
  const size_t end = std::min(FTileSpecs.size(), FNextTile + kTileBatch);
  while (FNextTile < end) {
    // Counted as added before it is: the tiles' height counts those to come.
    const TTileSpec &t = FTileSpecs[FNextTile++];
    Add(t.Id, t.Caption, t.FileName);
  }
  if (FNextTile < FTileSpecs.size()) {
    // The timer carries the generation, so a Clear before it fires ends the chain.
    QTimer::singleShot(0, this, [this, generation = FGeneration] {
      if (generation == FGeneration) addNextTiles();
    });
    return;
  }
  FTileSpecs.clear();
  FNextTile = 0;
  // While pictures are still read, loadPictures emits PicturesShown when its queue drains.
  if (!Loading()) emit PicturesShown();
}

void TQORThumbnailList::Add(qint32 Id, const QString &FileCaption, const QString &FileName) {
  append(Id, FileCaption);
  // Only an existing regular file is read; otherwise the tile stays empty.
  if (QFileInfo(FileName).isFile()) queuePicture({Id, FileName, {}});
}

void TQORThumbnailList::AddEmpty(qint32 Id, const QString &FileCaption) { append(Id, FileCaption); }

void TQORThumbnailList::AddFromData(qint32 Id, const QString &FileCaption, const QByteArray &Data) {
  append(Id, FileCaption);
  if (!Data.isEmpty()) queuePicture({Id, {}, Data});
}

TQORFilePreview *TQORThumbnailList::Tile(qint32 Id) const {
  for (TQORFilePreview *t : FImages)
    if (t->Id() == Id) return t;
  return nullptr;
}

void TQORThumbnailList::Update(qint32 Id, const QString &FileName) {
  if (Tile(Id) && QFileInfo(FileName).isFile()) queuePicture({Id, FileName, {}});
}

void TQORThumbnailList::UpdateFromData(qint32 Id, const QByteArray &Data) {
  if (Tile(Id) && !Data.isEmpty()) queuePicture({Id, {}, Data});
}

void TQORThumbnailList::UpdateFromImage(qint32 Id, const QImage &Picture) {
  TQORFilePreview *tile = Tile(Id);
  if (!tile || Picture.isNull()) return;
  // Scaled here on the calling thread, at once, unlike the file and byte updates, which go through
  // the worker.
  const QSize box = pictureBox();
  tile->SetPicture(Picture.width() > box.width() || Picture.height() > box.height()
                       ? Picture.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                       : Picture);
}

void TQORThumbnailList::SetLabel(qint32 Id, const QString &FileCaption) {
  if (TQORFilePreview *tile = Tile(Id)) tile->SetFileCaption(FileCaption);
}

void TQORThumbnailList::Select(qint32 Id) {
  // A tile still to come is selected when it is added.
  FWantSelected = 0;
  // A tile still among the specs to come is remembered in FWantSelected, and append selects it
  // when it arrives.
  if (!Tile(Id))
    for (size_t i = FNextTile; i < FTileSpecs.size(); ++i)
      if (FTileSpecs[i].Id == Id) FWantSelected = Id;
  if (FImages.isEmpty()) return;
  // The index is checked because it starts at 0 and Clear resets it to 0 with no tiles.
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
  // Unlike Select, this neither scrolls to the tile nor touches FWantSelected.
  FLastSelected = int(FImages.size()) - 1;
  FImages[FLastSelected]->SetSelected(true);
}

void TQORThumbnailList::Clear() {
  for (TQORFilePreview *t : FImages) delete t;
  FImages.clear();
  FLastSelected = 0;
  // Stale worker results and pending batch timers compare their generation with this and drop out.
  ++FGeneration;
  FPending.clear();
  FTileSpecs.clear();
  FNextTile = 0;
  FWantSelected = 0;
  // FLoading is left as it is, so pictures queued after Clear wait in FPending until the cancelled
  // run's callback calls loadPictures.
  FLoader.cancel();  // what it still reads is for tiles that are gone
  // The host shrinks back to the viewport, undoing the width of the old tiles.
  FHost->resize(viewport()->size());
}
