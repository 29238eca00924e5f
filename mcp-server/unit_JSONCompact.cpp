#include "unit_JSONCompact.h"

#include <charconv>
#include <cmath>

namespace qormcp {

Json CompactNumber(double x) {
  if (!std::isfinite(x)) return nullptr;
  if (x == 0) return 0;
  if (std::trunc(x) == x && std::fabs(x) < 2147483647.0) return static_cast<std::int64_t>(x);
  // "%.6g" and back, but through to_chars/from_chars so a comma-decimal
  // locale cannot change the text.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 6);
  if (ec != std::errc()) return x;
  double rounded = x;
  std::from_chars(buf, end, rounded);
  return rounded;
}

Json CompactCopy(const Json &v) {
  switch (v.type()) {
    case Json::value_t::object: {
      Json out = Json::object();
      for (auto it = v.begin(); it != v.end(); ++it) out[it.key()] = CompactCopy(it.value());
      return out;
    }
    case Json::value_t::array: {
      Json out = Json::array();
      for (const auto &e : v) out.push_back(CompactCopy(e));
      return out;
    }
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return CompactNumber(v.get<double>());
    case Json::value_t::string:
      return v.get<std::string>();
    case Json::value_t::boolean:
      return v.get<bool>();
    default:
      return nullptr;
  }
}

std::string DumpCompact(const Json &v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace qormcp
