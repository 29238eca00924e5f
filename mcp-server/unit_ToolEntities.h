#pragma once
// Small helpers of the tools that work on entities through the object manager.
#include <QString>
#include <cstdint>
#include <memory>
#include <string>

#include "entities/Entities.h"
#include "orm/ObjectManager.h"
#include "unit_MCPTools.h"
#include "unit_ToolData.h"

namespace qormcp {

inline std::string Text(const QString &s) { return s.toStdString(); }
inline QString QText(const std::string &s) { return QString::fromStdString(s); }

// The entity with that key, nullptr when there is none (or the id is no table key).
template <class T>
std::shared_ptr<T> FindById(TObjectManager &m, std::int64_t id) {
  const auto key = TableKey(id);
  return key ? m.Find<T>(*key) : nullptr;
}

// The project's folder with that key, nullptr when it has none.
inline std::shared_ptr<TFolder> FolderOf(const TProject &project, std::int64_t id) {
  const auto key = TableKey(id);
  return key ? project.GetFolder(*key) : nullptr;
}

// The object manager of a tool that works on entities.
inline TObjectManager &ManagerOf(const TToolContext &ctx) {
  if (!ctx.Manager) throw EToolError("No database connection.");
  return *ctx.Manager;
}

}  // namespace qormcp
