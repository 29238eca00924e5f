#pragma once
// The package benchmarks' content: every item gets a protocol on one shared
// template, a value and a file record.
#include <memory>
#include <vector>

#include "Bcrypt.h"
#include "entities/Entities.h"
#include "models/unit_UserModel.h"
#include "orm/ObjectManager.h"
#include "unit_DataModel.h"

namespace qorbench {

inline void AddRunRecords(TObjectManager &m, const std::vector<std::shared_ptr<TItem>> &items) {
  auto t = std::make_shared<TTemplate>();
  t->Name = "Run";
  t->FormSchema = R"({"title":"Run","sections":[{"rows":[{"fields":[{"name":"a","type":"text"}]}]}]})";
  m.Save(t);
  auto vt = std::make_shared<TValueType>();
  vt->Symbol = "T";
  vt->Title = "Temperature";
  vt->Units = "K";
  m.Save(vt);
  auto ft = std::make_shared<TFileType>();
  ft->Ext = ".csv";
  m.Save(ft);
  for (const auto &item : items) {
    auto p = std::make_shared<TProtocol>();
    p->Title = "Run record";
    // Adds the content the package benchmarks work on, and the user and project they import into.
    // AddRunRecords saves one template, one value type and one file type. It then gives each item
    // a protocol on that template, a value and a file record, and writes them all with one Flush.
    // AddImportTarget creates an administrator with a cheap password hash and a project owned by
    // that user.
    p->TemplateId = t->Id;
    p->FormData = R"({"a":"value"})";
    item->Entries.Add(p);
    auto v = std::make_shared<TValue>();
    v->ValueType = vt;
    v->Value = 773.15;
    item->Values.Add(v);
    auto f = std::make_shared<TFile>();
    f->Title = "log";
    f->Hash = "0123456789abcdef";
    f->FileType = ft;
    f->Item = item;
    item->Files.Add(f);
  }
  m.Flush();
}

// An administrator and the project packages are imported into.
struct TImportTarget {
  std::shared_ptr<TUser> Admin;
  std::shared_ptr<TProject> Project;
};

inline TImportTarget AddImportTarget(TDataModel &dm) {
  // This is bcrypt's lowest cost, so AddUser hashes quickly; it is not set back afterwards.
  TBCrypt::CostOverride = 4;
  TImportTarget t;
  t.Admin = dm.Users().AddUser("admin", "A", "B", "pw", dbAdmin);
  t.Project = std::make_shared<TProject>();
  t.Project->Title = "Target";
  t.Project->Owner = t.Admin;
  dm.Manager().Save(t.Project);
  return t;
}

}  // namespace qorbench
