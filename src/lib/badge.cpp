#include "badge.hpp"

#include <string_view>

#include "embedded.hpp"

namespace tolvane {

std::span<const std::uint8_t> badge_icon_png() {
    for (const auto& blob : embedded::blobs()) {
        if (std::string_view(blob.key) == "badge.png") return {blob.data, blob.size};
    }
    return {};
}

}  // namespace tolvane
