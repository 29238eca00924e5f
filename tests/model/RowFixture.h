#pragma once
// A data model over a fresh database, with short writers of rows by key (plain
// inserts, no model code) so that each test states the notebook it needs in
// a few lines.
#include <memory>

#include "ModelTestSupport.h"
#include "unit_DataModel.h"

namespace qortest {

struct ItemSpec {
  qint32 id, project, folder = 0, parent = 0;
  QString title;
  TItemLevel level = TItemLevel::Action;
  QString description = {}, properties = {};
  qint32 actionType = 0, equipment = 0;
  bool deleted = false;
};

class Notebook {
 public:
  explicit Notebook(FreshDatabase &db);
  ~Notebook();
  TDataModel &dm() { return *FDm; }
  TObjectManager &m() { return FDm->Manager(); }
  TConnectionModule &module() { return *FModule; }

  void exec(const QString &sql, const qor::db::Params &p = {});
  qint64 count(const QString &sql, const qor::db::Params &p = {});

  void user(qint32 id, const QString &name, TDBRole role);
  void project(qint32 id, const QString &title, qint32 owner);
  void permission(qint32 id, qint32 project, qint32 user, TAccessLevel level);
  void folder(qint32 id, qint32 project, const QString &title);
  void item(const ItemSpec &s);
  void fileType(qint32 id, const QString &ext, const QString &description);
  void valueType(qint32 id, const QString &symbol, const QString &title, const QString &units, qint32 cat = 0);
  void file(qint32 id, qint32 item, qint32 type, const QString &title);
  void value(qint32 id, qint32 item, qint32 type, double v, const QString &description = {});
  void entry(qint32 id, qint32 item, const QString &title, TProtocolType type = ptExperiment, TValidationStatus status = vsDraft,
             qint32 createdBy = 0, qint64 createdMs = 0);
  void tag(qint32 id, const QString &name);
  void itemTag(qint32 id, qint32 item, qint32 tag);
  void sign(qint32 id, qint32 item, qint32 user);
  void equipment(qint32 id, const QString &model);  // with equipment type 1
  void actionType(qint32 id, const QString &title, qint32 equipment = 0);

 private:
  std::unique_ptr<TConnectionModule> FModule;
  std::unique_ptr<TDataModel> FDm;
};

// Tests on both backends over a Notebook (nb stays null when MariaDB is skipped).
class NotebookOnBothBackends : public BothBackends {
 protected:
  void SetUp() override {
    BothBackends::SetUp();
    if (db) nb = std::make_unique<Notebook>(*db);
  }
  std::unique_ptr<Notebook> nb;
};

}  // namespace qortest
