/*
 * Picks which registered viewer shows a file, builds the texts the viewer and its download panel
 * show, and keeps per-user view states. The viewer lookups scan the claims in registration order
 * and return the first matching index, or -1. TViewerStateKeeper asks its source for a fresh
 * target on every call. It ignores non-positive file ids. Each std::exception from the state model
 * is written to the preview log and swallowed, and Restore then returns an empty string.
 */
#include "files/unit_ContentViewerLogic.h"

#include <QDebug>

#include <algorithm>
#include <exception>

#include "entities/Entities.h"
#include "models/unit_TemplateModel.h"
#include "models/unit_ViewerStateModel.h"
#include "unit_DataModel.h"
#include "shared/unit_DesktopLog.h"

QString FileExtension(const QString &FileName) {
  const qsizetype dot = FileName.lastIndexOf(QLatin1Char('.'));
  // lastIndexOf gives -1 when a separator is absent, so with no separator any dot counts.
  const qsizetype sep = std::max(FileName.lastIndexOf(QLatin1Char('/')), FileName.lastIndexOf(QLatin1Char('\\')));
  // A dot before the last separator belongs to a folder: "dir.v2/readme" has its dot at 3 and its
  // separator at 6, so the result is empty, while "a.txt" gives ".txt".
  return dot < 0 || dot < sep ? QString() : FileName.mid(dot);
}

bool MatchesExtension(const QString &Ext, const QString &Extension) {
  if (Ext.isEmpty() || Extension.isEmpty()) return false;
  // Empty parts are kept by the split, but a trimmed empty entry never equals a non-empty
  // Extension. For ".JPG; .png", ".png" matches the second entry. Extension itself is not trimmed.
  for (const QString &entry : Ext.split(QLatin1Char(';')))
    if (entry.trimmed().compare(Extension, Qt::CaseInsensitive) == 0) return true;
  return false;
}

int FindViewerIndex(const QList<TViewerClaim> &Viewers, const QString &Extension) {
  for (int i = 0; i < Viewers.size(); ++i)
    if (MatchesExtension(Viewers[i].Ext, Extension)) return i;
  return -1;
}

int CatchAllIndex(const QList<TViewerClaim> &Viewers) {
  for (int i = 0; i < Viewers.size(); ++i)
    if (Viewers[i].Kind == TViewerKind::File && Viewers[i].Ext.isEmpty()) return i;
  return -1;
}

int FirstOfType(const QList<TViewerClaim> &Viewers, TViewerKind Kind) {
  for (int i = 0; i < Viewers.size(); ++i)
    if (Viewers[i].Kind == Kind) return i;
  return -1;
}

int ProtocolViewerIndex(const QList<TViewerClaim> &Viewers) {
  for (int i = 0; i < Viewers.size(); ++i)
    if (Viewers[i].Ext == QLatin1String(".protocol")) return i;
  return -1;
}

QString ProtocolDisplayText(const TProtocolFields &F) {
  // An empty field still leaves its separator, so the positions the viewer splits on stay fixed.
  // The order here must match the order the viewer expects.
  return QStringList{F.ProtocolType, F.Status,     F.CreatedDate,       F.ModifiedDate, F.FormData,
                     F.TemplateHtml, F.EquipModel, F.EquipManufacturer, F.EquipLocation}
      .join(QChar(0x0001));
}

QString DownloadCaption(const QString &FileName) {
  QString name = FileName;
  // Backslashes become slashes so that section -1 takes the last part: "C:\data\a.pdf" gives
  // "Downloading a.pdf...".
  name.replace(QLatin1Char('\\'), QLatin1Char('/'));
  return QStringLiteral("Downloading ") + name.section(QLatin1Char('/'), -1) + QStringLiteral("...");
}

// For example, 130 gives 100 and -5 gives 0.
int ClampPercent(int Percent) { return std::clamp(Percent, 0, 100); }

QString PluginDiagnosticsLine(const QString &Caption, const QString &Ext) { return Caption + QStringLiteral(": ") + Ext; }

void TViewerStateKeeper::Save(qint32 FileId, const QString &Caption, const QString &State) {
  // Nothing is written for a non-positive id or an empty state.
  if (FileId <= 0 || State.isEmpty()) return;
  try {
    const TTarget t = target();
    if (t.Model) t.Model->SaveOrUpdate(t.UserId, FileId, Caption, State);
  } catch (const std::exception &e) {
    qCWarning(lcPreview).noquote() << "ViewerState save error: " + QString::fromUtf8(e.what());
  }
}

QString TViewerStateKeeper::Restore(qint32 FileId) {
  if (FileId <= 0) return {};
  try {
    const TTarget t = target();
    // With no model the state is null, and the result is an empty string.
    const auto state = t.Model ? t.Model->GetState(t.UserId, FileId) : nullptr;
    return state ? QString(state->StateData) : QString();
  } catch (const std::exception &e) {
    qCWarning(lcPreview).noquote() << "ViewerState restore error: " + QString::fromUtf8(e.what());
    return {};
  }
}

void TViewerStateKeeper::Reset(qint32 FileId) {
  if (FileId <= 0) return;
  try {
    // DeleteForFile gets no user id, which is why the states of every user are removed.
    if (TViewerStateModel *model = target().Model) model->DeleteForFile(FileId);
  } catch (const std::exception &e) {
    qCWarning(lcPreview).noquote() << "ViewerState reset error: " + QString::fromUtf8(e.what());
  }
}

QString ProtocolTemplateHtml(TDataModel *Model, qint32 TemplateId) {
  if (!Model || TemplateId <= 0) return {};
  const auto t = Model->Templates().GetTemplateById(TemplateId);
  return t ? Model->Templates().GetTemplateHtml(t) : QString();
}

TViewerStateKeeper::TTarget ViewerStateTargetOf(TDataModel *Model) {
  TViewerStateKeeper::TTarget t;
  const auto user = Model ? Model->User() : nullptr;
  // When nobody is logged in the target keeps its null model, so HasModel is false.
  if (user) t = {&Model->ViewerStates(), qint32(user->Id)};
  return t;
}
