// Download names come from the server (the attachment's name) and the
// address: whatever they hold, the chosen name stays inside the folder and
// every copy's name fits the limit it is given, in whole characters.
//
// Input: one byte of flags (bit 0: the address's path is opaque), two bytes
// of copy number, one byte of limit, then the proposed destination and the
// address's path, separated by the first NUL.
#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "download_names.hpp"

namespace {

bool utf8(const std::string& text) {
    return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

std::string numbered(const std::string& name, unsigned copy) {
    if (copy == 0) return name;
    const auto dot = name.rfind('.');
    const std::string mark = " (" + std::to_string(copy) + ")";
    if (dot == std::string::npos || dot == 0) return name + mark;
    return name.substr(0, dot) + mark + name.substr(dot);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const bool opaque = (data[0] & 1) != 0;
    const unsigned copy = (static_cast<unsigned>(data[1]) << 8 | data[2]) % 10000;
    const std::size_t max_bytes = data[3];
    const std::string_view rest(reinterpret_cast<const char*>(data + 4), size - 4);
    const auto nul = rest.find('\0');
    const std::string_view proposed = rest.substr(0, nul);
    const std::string_view path = nul == std::string_view::npos ? std::string_view{} : rest.substr(nul + 1);

    // The chosen name is one component: the last one of an input, or the
    // fallback.
    const std::string name = tolvane::choose_download_name(proposed, path, opaque);
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) __builtin_trap();
    auto ends_with = [&](std::string_view whole) {
        return whole.size() >= name.size() && whole.substr(whole.size() - name.size()) == name;
    };
    if (name != tolvane::kFallbackDownloadName && !ends_with(proposed) && !ends_with(path)) __builtin_trap();

    // Every copy's name fits its limit, stays one component, keeps UTF-8
    // whole, and is the plain numbered name whenever that fits.
    const std::string fitted = tolvane::fit_download_name(name, copy, max_bytes);
    if (fitted.size() > max_bytes) __builtin_trap();
    if (fitted == "." || fitted == ".." || fitted.find('/') != std::string::npos) __builtin_trap();
    if (max_bytes >= 4 && fitted.empty()) __builtin_trap();
    if (utf8(name) && !utf8(fitted)) __builtin_trap();
    const std::string plain = numbered(name, copy);
    if (plain.size() <= max_bytes && fitted != plain && plain != "." && plain != "..") __builtin_trap();
    const std::string mark = " (" + std::to_string(copy) + ")";
    if (copy > 0 && max_bytes >= mark.size() + 4 && fitted.find(mark) == std::string::npos) __builtin_trap();
    return 0;
}
