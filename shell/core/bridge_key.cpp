#include "bridge_key.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "z85.hpp"

namespace tolvane::bridge {

std::string bridge_key_from_bytes(const std::array<std::uint8_t, kBridgeKeyBytes>& bytes) {
    // 16 is a multiple of 4, so encoding cannot fail.
    return z85_encode(bytes).value();
}

Result<std::string> draw_bridge_key() {
    std::array<std::uint8_t, kBridgeKeyBytes> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Error{"Io", std::string("getrandom failed: ") + std::strerror(errno)};
        }
        filled += static_cast<std::size_t>(n);
    }
    return bridge_key_from_bytes(bytes);
}

}  // namespace tolvane::bridge
