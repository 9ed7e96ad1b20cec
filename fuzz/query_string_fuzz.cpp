// ParseQueryString on arbitrary query strings: it refuses only a malformed
// escape, and it never finds more pairs than the query has separators.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "keeper/serve/query_string.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view query(reinterpret_cast<const char*>(bytes), size);
  const auto parameters = keeper::ParseQueryString(query);
  if (query.find('%') == std::string_view::npos) Check(parameters.has_value());
  if (!parameters) return 0;
  const auto separators = static_cast<std::size_t>(std::count(query.begin(), query.end(), '&'));
  Check(parameters->size() <= separators + 1);
  for (const auto& [name, value] : *parameters) {
    Check(name.size() + value.size() <= query.size());
  }
  return 0;
}
