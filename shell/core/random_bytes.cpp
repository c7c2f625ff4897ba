/*
 * Loops over getrandom because one call may return fewer bytes than asked for. An interrupted call
 * is simply retried, and any other failure ends with an "Io" error holding errno's text. A size of
 * zero returns success without making a call.
 */
#include "random_bytes.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace tolvane {

Result<void> fill_random(std::uint8_t* data, std::size_t size) {
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t n = ::getrandom(data + filled, size - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Error{"Io", std::string("getrandom failed: ") + std::strerror(errno)};
        }
        filled += static_cast<std::size_t>(n);
    }
    return success();
}

}  // namespace tolvane
