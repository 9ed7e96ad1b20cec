// Differential: the same bytes parsed whole, in random pieces, and one state
// machine step at a time (without the runs that parse() takes in one go) must
// give the same result, the same stop position and the same request.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <random>

#include "http/request_parser.h"

namespace {

// Holds what one parse did: the result as 1, 0 or 2, the number of input bytes used, and the
// request built. The result starts at 2, so the loops below run until the parser decides.
struct Outcome {
  int result;  // 1 true, 0 false, 2 indeterminate
  std::size_t consumed;
  http::server::request request;
};

// An indeterminate tribool is neither true nor false, so both tests fail and it maps to 2.
int ToInt(boost::tribool value) {
  return value ? 1 : !value ? 0 : 2;
}

// Headers must match in count, order, name and value.
bool Same(const http::server::request& a, const http::server::request& b) {
  if (a.method != b.method || a.uri != b.uri || a.version_major != b.version_major ||
      a.version_minor != b.version_minor || a.headers.size() != b.headers.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.headers.size(); ++i) {
    if (a.headers[i].name != b.headers[i].name || a.headers[i].value != b.headers[i].value)
      return false;
  }
  return true;
}

Outcome ParseWhole(const char* data, std::size_t size) {
  Outcome out{2, 0, {}};
  http::server::request_parser parser;
  const auto [result, stop] = parser.parse(out.request, data, data + size);
  out.result = ToInt(result);
  out.consumed = static_cast<std::size_t>(stop - data);
  return out;
}

Outcome ParseInPieces(const char* data, std::size_t size, std::uint32_t seed) {
  Outcome out{2, 0, {}};
  http::server::request_parser parser;
  std::minstd_rand random(seed);
  std::size_t at = 0;
  // Each piece is 1 to min(remaining, 64) bytes, so it never reaches past the end and every pass
  // moves forward.
  while (at < size && out.result == 2) {
    const std::size_t piece = 1 + random() % std::min<std::size_t>(size - at, 64);
    const auto [result, stop] = parser.parse(out.request, data + at, data + at + piece);
    out.result = ToInt(result);
    const std::size_t used = static_cast<std::size_t>(stop - (data + at));
    if (out.result == 2 && used != piece) std::abort();  // indeterminate takes the whole piece
    at += used;
  }
  out.consumed = at;
  return out;
}

Outcome ParseStepByStep(const char* data, std::size_t size) {
  Outcome out{2, 0, {}};
  http::server::request_parser parser;
  // The count goes up before the byte's result is known, so it includes the byte that decided the
  // parse, the same position parse() stops at.
  while (out.consumed < size && out.result == 2) {
    out.result =
        ToInt(parser.consume_char(out.request, static_cast<unsigned char>(data[out.consumed++])));
  }
  return out;
}

bool SameOutcome(const Outcome& a, const Outcome& b) {
  return a.result == b.result && a.consumed == b.consumed && Same(a.request, b.request);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size < 4) return 0;
  // The seed is the first four bytes, little-endian. The top byte is cast first because an
  // int-promoted byte shifted by 24 can overflow.
  const std::uint32_t seed =
      bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
  const char* data = reinterpret_cast<const char*>(bytes + 4);
  size -= 4;
  const Outcome whole = ParseWhole(data, size);
  const Outcome pieces = ParseInPieces(data, size, seed);
  const Outcome steps = ParseStepByStep(data, size);
  // Both the piecewise parse and the single-step parse must match the whole parse.
  if (!SameOutcome(whole, pieces) || !SameOutcome(whole, steps)) std::abort();
  return 0;
}
