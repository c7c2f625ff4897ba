// Url::parse on arbitrary bytes: never crashes, and whatever it accepts
// serialises to a printable ASCII href that parses back to itself.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto url = tolvane::Url::parse(text);
    if (!url) return 0;

    const std::string& href = url->href();
    for (char c : href)
        if (c < 0x20 || c > 0x7E) __builtin_trap();
    if (href.compare(0, url->scheme().size() + 1, url->scheme() + ":") != 0) __builtin_trap();

    auto again = tolvane::Url::parse(href);
    if (!again || again->href() != href || again->host() != url->host() || again->path() != url->path() ||
        again->port() != url->port() || again->origin() != url->origin())
        __builtin_trap();

    // A tuple origin is the same as itself; an opaque one never is.
    if (url->same_origin(*again) != (url->origin() != "null")) __builtin_trap();
    return 0;
}
