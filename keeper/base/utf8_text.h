// UTF-8 checks for text that leaves the keeper.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace keeper {

// The length of the well-formed UTF-8 sequence at the start of `bytes`, 0 when
// there is none: no overlong forms, no surrogates, nothing above U+10FFFF.
std::size_t Utf8SequenceLength(std::string_view bytes);

// `text` with every byte that does not belong to well-formed UTF-8 replaced
// by U+FFFD, so that a text format that promises UTF-8 keeps its promise.
std::string ValidUtf8(const std::string& text);

}  // namespace keeper
