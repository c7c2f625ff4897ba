// The badge picture: a red dot shown over the window icon while the panel
// reports something new.
#pragma once

#include <cstdint>
#include <span>

namespace tolvane {

// The embedded PNG (64x64 RGBA), drawn at build time.
std::span<const std::uint8_t> badge_icon_png();

}  // namespace tolvane
