#pragma once
// One SQLite notebook per fuzzing process, filled with the shipped reference
// data, and a scratch file the input is written to.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "Bcrypt.h"
#include "ConnectionModule.h"
#include "entities/Entities.h"
#include "templates/unit_ServiceImporter.h"
#include "unit_DataModel.h"

namespace qorfuzz {

struct Notebook {
  QTemporaryDir dir;
  TConnectionModule module;
  std::unique_ptr<TDataModel> dm;

  Notebook() {
    // Imported users carry passwords; the lowest cost keeps inputs fast.
    TBCrypt::CostOverride = 4;
    if (!module.ConnectSQLite(QDir(dir.path()).filePath("notebook.db"))) abort();
    dm = std::make_unique<TDataModel>(module);
    TServiceImporter(dm->Manager()).ImportAll(QOR_SHIPPED_CSV_DIR);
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
  }

  // Writes the input to a file of this name in the scratch folder.
  QString write(const QString &name, const uint8_t *data, size_t size) {
    const QString path = QDir(dir.path()).filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) abort();
    f.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
    return path;
  }
};

}  // namespace qorfuzz
