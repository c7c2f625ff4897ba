// Small text helpers shared by the program's handlers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvane {

// The first `n` characters of a UTF-8 text, where a character is one Unicode
// scalar value (not a byte, a UTF-16 unit or a grapheme cluster); the whole
// text when it has fewer. Nothing is appended or trimmed.
std::string truncate_chars(std::string_view utf8, std::size_t n);

}  // namespace tolvane
