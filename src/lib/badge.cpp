/*
 * Returns the embedded badge PNG's bytes, or an empty span when no such blob exists.
 */
#include "badge.hpp"

#include "embedded.hpp"

namespace tolvane {

std::span<const std::uint8_t> badge_icon_png() {
    const embedded::Blob* badge = embedded::find("badge.png");
    if (badge == nullptr) return {};
    return {badge->data, badge->size};
}

}  // namespace tolvane
