#pragma once
// One SQLite notebook per fuzzing process, filled with the shipped reference
// data, and a scratch file the input is written to.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "FuzzScratch.h"
#include "Bcrypt.h"
#include "ConnectionModule.h"
#include "entities/Entities.h"
#include "templates/unit_ServiceImporter.h"
#include "unit_DataModel.h"
#include "TreePath.h"

namespace qorfuzz {

struct Notebook {
  QTemporaryDir dir{ScratchTemplate()};
  const QString seeded = QDir(dir.path()).filePath("seeded.db");
  const QString live = QDir(dir.path()).filePath("notebook.db");
  std::unique_ptr<TConnectionModule> module;
  std::unique_ptr<TDataModel> dm;

  Notebook() {
    // Imported users carry passwords; the lowest cost keeps inputs fast.
    TBCrypt::CostOverride = 4;
    open(seeded);
    TServiceImporter(dm->Manager()).ImportAll(qortest::TreePath(QOR_SHIPPED_CSV_DIR));
    // An administrator (1) owning a project (1) to import packages into.
    auto u = std::make_shared<TUser>();
    u->Username = "admin";
    u->Password = "$2a$04$unusedunusedunusedunuseduOg1vQ6nJmF9iOeY2kZnWbGq7x3uEe";
    u->Role = dbAdmin;
    u->CreatedDate = TDateTime::Now();
    dm->Manager().Save(u);
    auto p = std::make_shared<TProject>();
    p->Title = "Target";
    p->Owner = u;
    p->CreatedDate = TDateTime::Now();
    dm->Manager().Save(p);
    dm->Manager().Flush();
    close();
  }

  // A copy of the seeded notebook every 256 inputs (opening one costs as much
  // as several imports), so what the inputs add stays small and a finding
  // almost always replays alone; the first input always gets a fresh copy.
  void fresh() {
    if (FUses++ % 256 != 0) return;
    close();
    for (const char *suffix : {"", "-wal", "-shm", "-journal"}) QFile::remove(live + suffix);
    if (!QFile::copy(seeded, live)) abort();
    open(live);
  }

  // Writes the input to a file of this name in the scratch folder.
  QString write(const QString &name, const uint8_t *data, size_t size) {
    const QString path = QDir(dir.path()).filePath(name);
    WriteFile(path, data, size);
    return path;
  }

 private:
  unsigned FUses = 0;
  void open(const QString &path) {
    module = std::make_unique<TConnectionModule>();
    if (!module->ConnectSQLite(path)) abort();
    dm = std::make_unique<TDataModel>(*module);
  }
  void close() {
    dm.reset();
    module.reset();
  }
};

}  // namespace qorfuzz
