// Small pieces of text that several formats write the same way.
#pragma once

#include <cstdint>
#include <string>

namespace keeper {

// A whole number in decimal, without allocating.
void AppendInteger(std::string* out, std::int64_t value);

// A JSON string: quoted and escaped. Bytes that are not UTF-8 (a row another
// program wrote, say) become U+FFFD instead of failing the whole answer.
void AppendJsonString(std::string* out, const std::string& text);

}  // namespace keeper
