// The values people type on the command line: a duration or a host:port that
// is accepted reads back the same from the form the keeper writes it in.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "keeper/base/duration_text.h"
#include "keeper/base/host_port.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(bytes), size);

  if (const auto duration = keeper::ParseDuration(text)) {
    Check(duration->count() > 0);
    Check(keeper::ParseDuration(keeper::DurationText(*duration)) == duration);
  }

  if (const auto address = keeper::ParseHostPort(text)) {
    Check(!address->port.empty());
    Check(address->port.find_first_not_of("0123456789") == std::string::npos);
    const auto again = keeper::ParseHostPort(keeper::UrlHost(address->host) + ":" + address->port);
    Check(again && again->host == address->host && again->port == address->port);
  }
  return 0;
}
