#pragma once
// The analysis window without widgets: which procedures and value types a
// project folder offers, the points of one condition against the mean of one
// result measured in the procedures' actions, the trend line and the CSV
// text of the points.
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "models/unit_FolderValues.h"

class TDataModel;
class TItemModel;
class TValueType;

struct TAnalysisPoint {
  QString ProcTitle;
  double XVal = 0;
  double YVal = 0;
};

struct TAnalysisTrend {
  double Slope = 0, Intercept = 0;
  double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;  // at the smallest and largest X
};

class TAnalysisLogic {
 public:
  // Rows, not entities: a folder may hold a hundred thousand values.
  using TItems = TFolderValues;

  // The non-deleted items of the project folder with their values.
  // The item model is left on the project and folder it was on.
  static TItems ReadItems(TItemModel &Items, qint32 ProjectId, qint32 FolderId);
  static TItems ReadItems(TDataModel &DataModel, qint32 ProjectId, qint32 FolderId);
  // The same read for a worker: opens a connection of its own to the data
  // model's database and reads there with an object manager of its own
  // (needs nothing of the data model once made; the value types come
  // detached). Empty where no second connection can be opened (an in-memory
  // notebook, an unknown driver): the read then runs in place.
  using TReader = std::function<TItems()>;
  static TReader WorkerRead(TDataModel &DataModel, qint32 ProjectId, qint32 FolderId);
  // Items as read before, read again only when a write since (by anyone) has
  // changed what they hold; one small statement when nothing has. True when
  // read again.
  static bool Refresh(TItemModel &Model, TItems &Items, qint32 ProjectId, qint32 FolderId);
  static bool Refresh(TDataModel &DataModel, TItems &Items, qint32 ProjectId, qint32 FolderId);

  struct TProc {
    qint32 Id;
    QString Title;
  };
  struct TFill {
    std::vector<TProc> Procs;  // the procedures, in list order
    // Value types used by conditions (X) and results (Y), each once, in
    // order of first use.
    std::vector<std::shared_ptr<TValueType>> XTypes, YTypes;
  };
  static TFill Fill(const TItems &Items);

  // "T — Temperature (K)"
  static QString TypeEntry(const TValueType &Type);
  // "T (K)"
  static QString AxisTitle(const TValueType &Type);

  // One point per checked procedure that has an X condition of its own and
  // at least one Y result in its actions (direct actions, actions of its
  // items, and their sub-actions), Y their mean.
  static std::vector<TAnalysisPoint> Plot(const TItems &Items, const QSet<qint32> &CheckedProcs, qint32 XTypeId, qint32 YTypeId);
  // Least squares over two or more points; none when all X are equal.
  static std::optional<TAnalysisTrend> Trend(const std::vector<TAnalysisPoint> &Points);
  // Header and one line per point, CR LF terminated; numbers locale-free.
  static QString Csv(const std::vector<TAnalysisPoint> &Points, const TValueType &XType, const TValueType &YType);
};
