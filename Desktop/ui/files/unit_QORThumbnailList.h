#pragma once
// The thumbnail strip under the item tree: one tile per file, addressed by
// file id. Clicks on a tile reach the main window as queued signals, after
// the click handler has returned. Pictures are read and scaled to the tiles
// on a worker and reach their tiles as they come; a picture in memory is
// scaled once.
#include <QByteArray>
#include <QFrame>
#include <QFuture>
#include <QImage>
#include <QList>
#include <QScrollArea>

#include <vector>

class QLabel;

// The picture of a tile, drawn centred; a new picture never asks the strip
// for room (a strip of a thousand tiles is laid out once, not per picture).
class TTilePicture : public QWidget {
 public:
  explicit TTilePicture(QWidget *Parent = nullptr) : QWidget(Parent) {}
  void setPixmap(const QPixmap &Pixmap);
  const QPixmap &pixmap() const { return FPixmap; }
  void clear() { setPixmap(QPixmap()); }

 protected:
  void paintEvent(QPaintEvent *Event) override;

 private:
  QPixmap FPixmap;
};

class TQORFilePreview : public QFrame {
  Q_OBJECT
 public:
  explicit TQORFilePreview(QWidget *Parent = nullptr);

  qint32 Id() const { return FId; }
  void SetId(qint32 Id) { FId = Id; }
  // Clears the picture, then loads it from the file; false when it cannot be read.
  bool LoadImage(const QString &FileName);
  bool LoadFromData(const QByteArray &Data);
  // Shows the picture, scaled to the tile when it is larger.
  void SetPicture(const QImage &Picture);
  bool HasPicture() const;
  const QString &FileName() const { return FFileName; }
  bool Selected() const { return FSelected; }
  void SetSelected(bool Value);
  QString FileCaption() const;
  void SetFileCaption(const QString &Caption);

  QLabel *lblFileName = nullptr;
  TTilePicture *Preview = nullptr;

 signals:
  void Clicked(qint32 Id);
  void DoubleClicked(qint32 Id);

 protected:
  void mouseReleaseEvent(QMouseEvent *Event) override;
  void mouseDoubleClickEvent(QMouseEvent *Event) override;
  void resizeEvent(QResizeEvent *Event) override;
  // The border and ground of the selection, drawn here: style sheets on a
  // thousand tiles cost seconds.
  void paintEvent(QPaintEvent *Event) override;

 private:
  void showPixmap();
  qint32 FId = 0;
  QString FFileName;
  QPixmap FPixmap;
  bool FSelected = false;
};

class TQORThumbnailList : public QScrollArea {
  Q_OBJECT
 public:
  explicit TQORThumbnailList(QWidget *Parent = nullptr);
  ~TQORThumbnailList() override;

  // Appends a tile; its picture is read from FileName, when that file
  // exists, on a worker (PicturesShown tells when).
  void Add(qint32 Id, const QString &FileCaption, const QString &FileName);
  // Many tiles: a first batch at once, the others in batches on the next
  // turns of the event loop (Select and the updates reach them there too).
  struct TTileSpec {
    qint32 Id = 0;
    QString Caption, FileName;
  };
  void AddTiles(std::vector<TTileSpec> Tiles);
  static constexpr int kTileBatch = 48;
  void AddEmpty(qint32 Id, const QString &FileCaption);
  void AddFromData(qint32 Id, const QString &FileCaption, const QByteArray &Data);
  // The first tile with the id reloads from the file when both exist (on a worker).
  void Update(qint32 Id, const QString &FileName);
  // Unknown ids and empty data are ignored; the bytes are decoded on a worker.
  void UpdateFromData(qint32 Id, const QByteArray &Data);
  // A picture in memory: the tile shows it at once.
  void UpdateFromImage(qint32 Id, const QImage &Picture);
  // Whether tiles are still being added or pictures read for them.
  bool Loading() const { return FLoading || !FPending.empty() || FNextTile < FTileSpecs.size(); }
  void SetLabel(qint32 Id, const QString &FileCaption);
  // Unselects the last selected tile, then selects the first tile with the id
  // (none when no tile has it).
  void Select(qint32 Id);
  void SelectLast();
  void Clear();

  const QList<TQORFilePreview *> &Images() const { return FImages; }
  TQORFilePreview *Tile(qint32 Id) const;
  int LastSelected() const { return FLastSelected; }

 signals:
  // Queued: the handler runs after the click.
  void ImageClicked(qint32 FileId);
  void ImageDoubleClicked(qint32 FileId);
  // Every picture asked for so far has been read (or could not be).
  void PicturesShown();

 protected:
  void resizeEvent(QResizeEvent *Event) override;

 private:
  struct TPictureJob {
    qint32 Id = 0;
    QString FileName;  // or
    QByteArray Data;
  };
  TQORFilePreview *append(qint32 Id, const QString &FileCaption);
  // Tiles lie side by side at fixed places: adding one never lays out the others.
  void placeTile(int Index) const;
  void placeAll();
  // The tiles' height, from the strip's room and the number of tiles (those
  // still to come included), never from whether the scroll bar shows: the bar
  // shows when the tiles are too wide, and their width follows their height.
  int tileHeight() const;
  int FTileHeight = 0;  // the height the tiles were placed at
  void addNextTiles();
  // The size pictures are scaled to: the picture area of a tile.
  QSize pictureBox() const;
  void queuePicture(TPictureJob Job);
  void loadPictures();

  QWidget *FHost = nullptr;
  QList<TQORFilePreview *> FImages;
  std::vector<TTileSpec> FTileSpecs;  // tiles still to add, from FNextTile on
  size_t FNextTile = 0;
  qint32 FWantSelected = 0;  // a tile to select once it is added
  int FLastSelected = 0;
  std::vector<TPictureJob> FPending;
  bool FLoading = false;
  quint64 FGeneration = 0;  // pictures read for tiles that were cleared are dropped
  QFuture<void> FLoader;
};
