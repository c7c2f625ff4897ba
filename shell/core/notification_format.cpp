/*
 * Decides the identity a notification is shown under and escapes its body. A build folder is
 * recognised by its final path components, or by a CMakeCache.txt found while walking up from it
 * to the root.
 */
#include "notification_format.hpp"

#include <glib.h>

namespace tolvane {

namespace {

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

bool is_development_build_dir(std::string_view executable_dir) {
    std::string dir(executable_dir);
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (ends_with(dir, "/build/debug") || ends_with(dir, "/build/release")) return true;
    // Walk up to the root; a relative folder is never a development folder.
    if (dir.empty() || dir.front() != '/') return false;
    for (;;) {
        // At the root the tested path is "/CMakeCache.txt", not "//CMakeCache.txt".
        const std::string cache = (dir == "/" ? "" : dir) + "/CMakeCache.txt";
        if (g_file_test(cache.c_str(), G_FILE_TEST_IS_REGULAR)) return true;
        if (dir == "/") return false;
        const auto slash = dir.rfind('/');
        // Strips the last component: "/a/b" becomes "/a", and "/a" becomes "/".
        dir = slash == 0 ? "/" : dir.substr(0, slash);
    }
}

std::optional<std::string> notification_identity(std::string_view executable_dir,
                                                 std::string_view identifier) {
    if (is_development_build_dir(executable_dir)) return std::nullopt;
    return std::string(identifier);
}

std::string escape_body_markup(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Bytes are copied one at a time, so multibyte UTF-8 passes through unchanged. Quotes are not
    // escaped.
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace tolvane
