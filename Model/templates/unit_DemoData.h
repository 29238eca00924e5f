#pragma once
// Demo and seed data: the reference CSV import followed by the demo packages
// ("SeedData/<name>_demo.json", sample files in "DemoFiles/<name>/Files") or
// the seed package ("SeedData/minimal.json"), all beside the CSV folder.
// Values find their types by title, units and symbol, as a package's do;
// those that find none are left out and reported (Unmatched, and the log).
#include <QStringList>
#include <functional>

class TDataModel;

using TStatusProc = std::function<void(const QString &)>;

class TDemoDataGenerator {
 public:
  // DemoFilter: comma-separated demo names (empty: all). Raises on failure.
  // The protocol templates of each demo's categories are brought in from
  // "ProtocolTemplates" before the demo, so its protocols find them.
  static void PopulateDatabase(TDataModel &DataModel, const QString &CSVFolder, const QString &StorageRoot,
                               const QString &DemoFilter, const TStatusProc &OnStatus = {},
                               QStringList *ReportCategories = nullptr, QStringList *ExperimentCategories = nullptr,
                               QStringList *Unmatched = nullptr);
};

class TSeedDataGenerator {
 public:
  static void PopulateDatabase(TDataModel &DataModel, const QString &CSVFolder);
};
