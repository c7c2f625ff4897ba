// Decoding the PNG pictures the program carries (window icons, the badge).
#pragma once

#include <cstdint>
#include <span>

#include "result.hpp"
#include "shell_api.hpp"

namespace tolvane {

// Decodes any PNG into 8-bit RGBA pixels (not premultiplied). Fails with
// kind "Png" for data that is not a complete, valid PNG.
Result<shell::RgbaImage> decode_png_rgba(std::span<const std::uint8_t> png);

}  // namespace tolvane
