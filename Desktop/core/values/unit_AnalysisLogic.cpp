/*
 * Reads the values of a project folder as rows and turns them into the analysis window's content.
 * ReadItems or the worker reader produce the rows, and Refresh reads them again only when the
 * folder's stamp has changed. Fill offers procedures and X and Y types, Plot builds one point per
 * checked procedure, Trend fits a least-squares line and Csv writes the points. Every function is
 * static; the rows read once are passed into each later call.
 */
#include "values/unit_AnalysisLogic.h"

#include <QHash>

#include <charconv>
#include <cmath>

#include "entities/Entities.h"
#include "models/unit_ItemModel.h"
#include "orm/ObjectManager.h"
#include "templates/CsvText.h"
#include "unit_DataModel.h"

namespace {

bool Listed(const std::vector<std::shared_ptr<TValueType>> &Types, qint32 Id) {
  for (const auto &t : Types)
    if (t->Id == Id) return true;
  return false;
}

// Up to 15 significant digits with a point, whatever the user's locale.
QString Number(double Value) {
  char buf[64];
  // Fifteen significant digits in general format with a point, whatever the locale; to_chars
  // writes no terminator, so the length comes from the returned end pointer.
  const auto r = std::to_chars(buf, buf + sizeof buf, Value, std::chars_format::general, 15);
  return QString::fromLatin1(buf, int(r.ptr - buf));
}

}  // namespace

TAnalysisLogic::TItems TAnalysisLogic::ReadItems(TDataModel &DataModel, qint32 ProjectId, qint32 FolderId) {
  return ReadItems(DataModel.Items(), ProjectId, FolderId);
}

TAnalysisLogic::TItems TAnalysisLogic::ReadItems(TItemModel &Items, qint32 ProjectId, qint32 FolderId) {
  return Items.FolderValues(ProjectId, FolderId);
}

TAnalysisLogic::TReader TAnalysisLogic::WorkerRead(TDataModel &DataModel, qint32 ProjectId, qint32 FolderId) {
  qor::db::Connection::Opener open = DataModel.Manager().Connection().workerOpener();
  if (!open) return {};
  return [open = std::move(open), schema = &DataModel.Manager().Schema(), ProjectId, FolderId] {
    // Each call opens a fresh connection, owned by the shared pointer, and builds its own object
    // manager and item model over it.
    TObjectManager manager(std::shared_ptr<qor::db::Connection>(open()), *schema);
    TItemModel items(manager);
    return ReadItems(items, ProjectId, FolderId);
  };
}

bool TAnalysisLogic::Refresh(TDataModel &DataModel, TItems &Items, qint32 ProjectId, qint32 FolderId) {
  return Refresh(DataModel.Items(), Items, ProjectId, FolderId);
}

bool TAnalysisLogic::Refresh(TItemModel &Model, TItems &Items, qint32 ProjectId, qint32 FolderId) {
  // An equal stamp means no write since the last read, so Items is left untouched and nothing is
  // read.
  if (Model.FolderStamp(ProjectId, FolderId) == Items.Stamp) return false;
  Items = ReadItems(Model, ProjectId, FolderId);
  return true;
}

TAnalysisLogic::TFill TAnalysisLogic::Fill(const TItems &Items) {
  TFill f;
  for (const auto &i : Items.Items)
    if (i.Level == TItemLevel::Proc) f.Procs.push_back({i.Id, i.Title});
  for (const auto &i : Items.Items)
    for (const auto &v : i.Values) {
      // Values without a type id, or whose type is not among the types read, offer no axis.
      const auto type = v.TypeId ? Items.Types.find(*v.TypeId) : Items.Types.end();
      if (type == Items.Types.end()) continue;
      // Conditions go to X; every other record type goes to Y.
      auto &list = v.RecType == TRecType::EXP_CONDITION ? f.XTypes : f.YTypes;
      if (!Listed(list, type->first)) list.push_back(type->second);
    }
  return f;
}

QString TAnalysisLogic::TypeEntry(const TValueType &Type) {
  return Type.Symbol + QStringLiteral(" \u2014 ") + Type.Title + QStringLiteral(" (") + Type.Units + QLatin1Char(')');
}

QString TAnalysisLogic::AxisTitle(const TValueType &Type) {
  return Type.Symbol + QStringLiteral(" (") + Type.Units + QLatin1Char(')');
}

std::vector<TAnalysisPoint> TAnalysisLogic::Plot(const TItems &Items, const QSet<qint32> &CheckedProcs, qint32 XTypeId,
                                                 qint32 YTypeId) {
  using TRow = TFolderValues::TItemRow;
  std::vector<const TRow *> procs;
  QHash<qint32, std::vector<const TRow *>> children;
  // Children are grouped by parent once, so each childrenOf call is a hash lookup rather than a
  // pass over all rows.
  for (const auto &i : Items.Items) {
    if (i.Level == TItemLevel::Proc)
      procs.push_back(&i);
    else
      children[i.Parent].push_back(&i);
  }
  const auto childrenOf = [&](qint32 Id, TItemLevel Level) {
    std::vector<const TRow *> out;
    for (const TRow *c : children.value(Id))
      if (c->Level == Level) out.push_back(c);
    return out;
  };

  std::vector<TAnalysisPoint> points;
  for (const TRow *proc : procs) {
    if (!CheckedProcs.contains(proc->Id)) continue;
    std::optional<double> x;
    // X is the first condition of the X type held by the procedure itself; a procedure without one
    // gives no point.
    for (const auto &v : proc->Values)
      if (v.RecType == TRecType::EXP_CONDITION && v.TypeId == XTypeId) {
        x = v.Value;
        break;
      }
    if (!x) continue;

    // Results count where they were measured: on actions only.
    std::vector<const TRow *> actions = childrenOf(proc->Id, TItemLevel::Action);
    // Besides the procedure's direct actions, its items contribute their actions and one level of
    // sub-actions below each of those.
    for (const TRow *item : childrenOf(proc->Id, TItemLevel::Item))
      for (const TRow *action : childrenOf(item->Id, TItemLevel::Action)) {
        actions.push_back(action);
        for (const TRow *sub : childrenOf(action->Id, TItemLevel::Action)) actions.push_back(sub);
      }
    double sum = 0;
    int n = 0;
    for (const TRow *a : actions)
      for (const auto &v : a->Values)
        if (v.RecType == TRecType::TEST_RESULT && v.TypeId == YTypeId) {
          sum += v.Value;
          ++n;
        }
    if (n == 0) continue;
    // Y is the mean of all matching results: results 2 and 4 give 3.
    points.push_back({proc->Title, *x, sum / n});
  }
  return points;
}

std::optional<TAnalysisTrend> TAnalysisLogic::Trend(const std::vector<TAnalysisPoint> &Points) {
  if (Points.size() < 2) return std::nullopt;
  const double n = double(Points.size());
  double sx = 0, sy = 0, sxy = 0, sxx = 0;
  double lo = Points.front().XVal, hi = lo;
  for (const auto &p : Points) {
    sx += p.XVal;
    sy += p.YVal;
    sxy += p.XVal * p.YVal;
    sxx += p.XVal * p.XVal;
    lo = std::min(lo, p.XVal);
    hi = std::max(hi, p.XVal);
  }
  // d = n·Σx² − (Σx)² is near zero when all X are equal. Example: points (1, 2) and (3, 6) give n
  // 2, Σx 4, Σy 8, Σxy 20, Σxx 10, d 4, slope (40 − 32) / 4 = 2 and intercept (8 − 8) / 2 = 0.
  const double d = n * sxx - sx * sx;
  if (std::fabs(d) < 1e-12) return std::nullopt;
  TAnalysisTrend t;
  t.Slope = (n * sxy - sx * sy) / d;
  t.Intercept = (sy - t.Slope * sx) / n;
  t.X1 = lo;
  t.Y1 = t.Slope * lo + t.Intercept;
  t.X2 = hi;
  t.Y2 = t.Slope * hi + t.Intercept;
  return t;
}

QString TAnalysisLogic::Csv(const std::vector<TAnalysisPoint> &Points, const TValueType &XType, const TValueType &YType) {
  const QString crlf = QStringLiteral("\r\n");
  // The header names each axis by symbol and units; only the procedure titles pass through CSV
  // quoting.
  QString text = QStringLiteral("Proc,%1 (%2),%3 (%4)").arg(XType.Symbol, XType.Units, YType.Symbol, YType.Units) + crlf;
  for (const auto &p : Points)
    text += qor::csv::Quoted(p.ProcTitle) + QLatin1Char(',') + Number(p.XVal) + QLatin1Char(',') + Number(p.YVal) + crlf;
  return text;
}
