#include "text.hpp"

namespace tolvane {

std::string truncate_chars(std::string_view utf8, std::size_t n) {
    // A scalar value starts at every byte that is not a continuation byte
    // (10xxxxxx); cut just before the (n+1)-th such start.
    std::size_t seen = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if ((byte & 0xC0U) != 0x80U) {
            if (seen == n) return std::string(utf8.substr(0, i));
            ++seen;
        }
    }
    return std::string(utf8);
}

}  // namespace tolvane
