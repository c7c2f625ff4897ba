#include "opener_policy.hpp"

#include <array>
#include <string>

namespace tolvane {

namespace {

bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool may_open_externally(std::string_view address) {
    // The scheme as a URL parser reads it: a letter, then letters, digits,
    // "+", "-" or ".", up to the first ":". Anything else has no scheme.
    if (address.empty() || !is_alpha(address[0])) return false;
    std::string scheme;
    for (char c : address) {
        if (c == ':') break;
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return false;
        scheme += lower(c);
    }
    if (scheme.size() == address.size()) return false;  // no ":" at all
    static constexpr std::array<std::string_view, 4> kAllowed{"http", "https", "mailto", "tel"};
    for (auto allowed : kAllowed) {
        if (scheme == allowed) return true;
    }
    return false;
}

}  // namespace tolvane
