#pragma once
// The content viewer's rules without its widgets: which registered viewer
// shows a file, the protocol display text, the download panel's texts, and
// the per-user, per-file view states.
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class TDataModel;
class TViewerStateModel;

// What a registered viewer claims: its kind (the plug-in type's ordinal
// order) and its ";"-separated extension list.
enum class TViewerKind { File = 0, OLE = 1, Text = 2 };
struct TViewerClaim {
  TViewerKind Kind = TViewerKind::File;
  QString Ext;
};

// The part of the name from its last dot, dot included ("archive.tar.gz" -> ".gz");
// empty when the name has no dot.
QString FileExtension(const QString &FileName);
// Ext is a viewer's ";"-separated list; entries are trimmed and compared
// with Extension ignoring case. An empty list matches nothing.
bool MatchesExtension(const QString &Ext, const QString &Extension);
// The first viewer (registration order) whose list matches; -1 when none.
int FindViewerIndex(const QList<TViewerClaim> &Viewers, const QString &Extension);
// The first file viewer with an empty list (shows what no one else claims); -1 when none.
int CatchAllIndex(const QList<TViewerClaim> &Viewers);
// The first viewer of kind Kind; -1 when none.
int FirstOfType(const QList<TViewerClaim> &Viewers, TViewerKind Kind);
// The first viewer whose list is exactly ".protocol" (no splitting, case kept).
int ProtocolViewerIndex(const QList<TViewerClaim> &Viewers);

// The nine fields a protocol viewer splits on U+0001, in their fixed order.
struct TProtocolFields {
  QString ProtocolType, Status, CreatedDate, ModifiedDate, FormData, TemplateHtml, EquipModel, EquipManufacturer, EquipLocation;
};
QString ProtocolDisplayText(const TProtocolFields &Fields);
// The HTML of the protocol template with that id in Model; empty when there
// is no model or no such template.
QString ProtocolTemplateHtml(TDataModel *Model, qint32 TemplateId);

// "Downloading <file name>..." for a path with "/" or "\" separators.
QString DownloadCaption(const QString &FileName);
int ClampPercent(int Percent);
// "<caption>: <extension list>".
QString PluginDiagnosticsLine(const QString &Caption, const QString &Ext);

// Saves and restores view states; every database fault is caught and written
// to the debug output with its prefix, so that the display goes on.
class TViewerStateKeeper {
 public:
  // Where the states are at the moment of each call: the data model's view
  // states (null: none) and the current user. Asked every time, so that a
  // data model replaced by a reconnection is never used after it is gone.
  struct TTarget {
    TViewerStateModel *Model = nullptr;
    qint32 UserId = 0;
  };
  using TSource = std::function<TTarget()>;
  void SetSource(TSource Source) { FSource = std::move(Source); }
  // A fixed model (tests, tools).
  void SetModel(TViewerStateModel *Model, qint32 UserId) {
    FSource = Model ? TSource([Model, UserId] { return TTarget{Model, UserId}; }) : TSource();
  }
  bool HasModel() const { return target().Model != nullptr; }
  // Stores State under the viewer's Caption; nothing for file id 0 or an empty state.
  void Save(qint32 FileId, const QString &Caption, const QString &State);
  // The saved state of the current user for the file; empty when none.
  QString Restore(qint32 FileId);
  // Removes the states of every user and viewer for the file.
  void Reset(qint32 FileId);

 private:
  TTarget target() const { return FSource ? FSource() : TTarget(); }
  TSource FSource;
};

// Model's view states for its logged-in user; no model when nobody is.
TViewerStateKeeper::TTarget ViewerStateTargetOf(TDataModel *Model);
