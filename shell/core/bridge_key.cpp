#include "bridge_key.hpp"

#include "random_bytes.hpp"
#include "z85.hpp"

namespace tolvane::bridge {

std::string bridge_key_from_bytes(const std::array<std::uint8_t, kBridgeKeyBytes>& bytes) {
    // 16 is a multiple of 4, so encoding cannot fail.
    return z85_encode(bytes).value();
}

Result<std::string> draw_bridge_key() {
    std::array<std::uint8_t, kBridgeKeyBytes> bytes{};
    if (auto filled = fill_random(bytes.data(), bytes.size()); !filled) return filled.error();
    return bridge_key_from_bytes(bytes);
}

}  // namespace tolvane::bridge
