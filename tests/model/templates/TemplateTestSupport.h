#pragma once
// One notebook database with its data model per test, and the small builders
// the template and package tests share.
#include <gtest/gtest.h>

#include <QString>
#include <memory>

#include "ModelTestSupport.h"
#include "entities/Entities.h"
#include "unit_DataModel.h"

namespace qortest {

// A database on one backend with its connection module and data model.
struct Notebook {
  explicit Notebook(Backend b, const MariaDbService *maria = nullptr);
  ~Notebook();
  std::unique_ptr<FreshDatabase> db;
  std::unique_ptr<TConnectionModule> module;
  std::unique_ptr<TDataModel> dm;
  TObjectManager &m() const { return dm->Manager(); }
  qint64 count(const QString &sql) const;

  std::shared_ptr<TActionType> actionType(const QString &title);
  std::shared_ptr<TValueType> valueType(const QString &symbol, const QString &title, const QString &units);
  std::shared_ptr<TFileType> fileType(const QString &ext);
  std::shared_ptr<TUser> user(const QString &name, TDBRole role = dbAdmin);
  std::shared_ptr<TProject> project(const QString &title, const std::shared_ptr<TUser> &owner);
  std::shared_ptr<TItem> item(const QString &title, qint32 projectId, qint32 parentId = 0);
  std::shared_ptr<TValue> value(const std::shared_ptr<TItem> &item, const std::shared_ptr<TValueType> &type, TRecType rec,
                                double v, const QString &description = {});
  std::shared_ptr<TProtocol> protocol(const std::shared_ptr<TItem> &item, const QString &title, std::optional<qint32> templateId,
                                      TValidationStatus status = vsDraft);
  std::shared_ptr<TTemplate> formTemplate(const QString &name, const QString &schema);
};

// A chain of item nodes as compact JSON: {"title":"L1",<extra>"children":[
// {"title":"L2",...}]} down to "L<levels>", whose "children" is empty.
// Extra is inserted into every node (keys followed by a comma).
QByteArray nodeChain(int levels, const QByteArray &extra = {});

// Writes text (UTF-8) to dir/relative, creating folders.
void writeText(const TempDir &dir, const QString &relative, const QByteArray &bytes);
QString path(const TempDir &dir, const QString &relative = {});

}  // namespace qortest
