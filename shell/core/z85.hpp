// Z85: the ZeroMQ base-85 text form of binary data. Four bytes become five
// characters from an alphabet that holds neither quotes nor a backslash, so
// the result can sit inside a JSON or script string literal unescaped.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "result.hpp"

namespace tolvane {

// Encodes `bytes`, whose length must be a multiple of four.
Result<std::string> z85_encode(std::span<const std::uint8_t> bytes);

}  // namespace tolvane
