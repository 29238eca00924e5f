#pragma once
// Small helpers of the tools that work on entities through the object manager.
#include <QString>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "orm/ObjectManager.h"
#include "unit_MCPTools.h"

namespace qormcp {

inline std::string Text(const QString &s) { return s.toStdString(); }
inline QString QText(const std::string &s) { return QString::fromStdString(s); }

// The entity with that key, nullptr when there is none; keys are 32-bit in
// the tables, so a larger id names no row.
template <class T>
std::shared_ptr<T> FindById(TObjectManager &m, std::int64_t id) {
  if (id < std::numeric_limits<qint32>::min() || id > std::numeric_limits<qint32>::max()) return nullptr;
  return m.Find<T>(static_cast<qint32>(id));
}

// The object manager of a tool that works on entities.
inline TObjectManager &ManagerOf(const TToolContext &ctx) {
  if (!ctx.Manager) throw EToolError("No database connection.");
  return *ctx.Manager;
}

}  // namespace qormcp
