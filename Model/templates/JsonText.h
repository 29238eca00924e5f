#pragma once
// Small bridges between nlohmann::json and Qt text used by the template,
// CSV and package code.
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <vector>

namespace qor::json {

using nlohmann::json;
using nlohmann::ordered_json;

inline QString q(const std::string &s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
inline std::string s(const QString &t) { return t.toUtf8().toStdString(); }

// Parses text; nullopt when it is not JSON (never throws).
template <class J = json>
std::optional<J> tryParse(const QString &text) {
  J v = J::parse(s(text), nullptr, false);
  if (v.is_discarded()) return std::nullopt;
  return v;
}

// The text of a value as a reader of the schema sees it: strings as they
// are, numbers and Booleans written out, null and containers empty.
template <class J>
QString textOf(const J &v) {
  if (v.is_string()) return q(v.template get_ref<const std::string &>());
  if (v.is_number() || v.is_boolean()) return q(v.dump());
  return {};
}
// The text of obj[key], or def when obj has no such key.
template <class J>
QString textAt(const J &obj, const char *key, const QString &def = {}) {
  if (!obj.is_object()) return def;
  auto it = obj.find(key);
  return it == obj.end() ? def : textOf(*it);
}
// obj[key] as a whole number when it is a JSON number, else def.
template <class J>
qint64 intAt(const J &obj, const char *key, qint64 def) {
  if (!obj.is_object()) return def;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_number()) return def;
  if (it->is_number_float()) {
    const double d = it->template get<double>();
    if (!(d > -9.0e18 && d < 9.0e18)) return def;
    return qint64(d);
  }
  if (it->is_number_unsigned()) {
    const auto u = it->template get<std::uint64_t>();
    return u > std::uint64_t(INT64_MAX) ? def : qint64(u);
  }
  return it->template get<qint64>();
}
template <class J>
const J *arrayAt(const J &obj, const char *key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it != obj.end() && it->is_array() ? &*it : nullptr;
}
template <class J>
const J *objectAt(const J &obj, const char *key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it != obj.end() && it->is_object() ? &*it : nullptr;
}

// True when v holds arrays or objects nested more than Limit deep (v itself
// is level 1). Iterative, so input of any depth is safe to measure before it
// is copied or written out (both recurse).
template <class J>
bool NestedDeeperThan(const J &v, int Limit) {
  std::vector<std::pair<const J *, int>> todo{{&v, 1}};
  while (!todo.empty()) {
    const auto [node, depth] = todo.back();
    todo.pop_back();
    if (!node->is_structured()) continue;
    if (depth > Limit) return true;
    for (const J &c : *node) todo.emplace_back(&c, depth + 1);
  }
  return false;
}

// True when the tree of objects below Node through their ChildrenKey arrays
// (Node is level 1) has more than Limit levels. Recurses at most Limit + 1 deep.
template <class J>
bool LevelsDeeperThan(const J &Node, const char *ChildrenKey, int Limit) {
  if (Limit < 1) return true;
  if (const J *children = arrayAt(Node, ChildrenKey))
    for (const J &c : *children)
      if (c.is_object() && LevelsDeeperThan(c, ChildrenKey, Limit - 1)) return true;
  return false;
}

}  // namespace qor::json
