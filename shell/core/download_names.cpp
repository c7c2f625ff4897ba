#include "download_names.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace tolvane {

namespace {

// The last component of a path, empty when it ends in "/" or names "." or "..".
std::string_view file_name(std::string_view path) {
    const auto slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name == "." || name == "..") return {};
    return name;
}

// Where to cut `text` to at most `max_bytes` bytes without splitting a UTF-8
// character. Bytes that are not UTF-8 are cut anywhere: at most three
// continuation bytes are stepped over, as no character has more.
std::size_t utf8_cut(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text.size();
    std::size_t n = max_bytes;
    const std::size_t lowest = max_bytes > 3 ? max_bytes - 3 : 0;
    while (n > lowest && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    if ((static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) n = max_bytes;  // not UTF-8 here
    return n;
}

std::string cut(std::string_view text, std::size_t max_bytes) {
    return std::string(text.substr(0, utf8_cut(text, max_bytes)));
}

}  // namespace

std::string choose_download_name(std::string_view proposed_destination, const Url& address) {
    return choose_download_name(proposed_destination, address.path(), address.has_opaque_path());
}

std::string choose_download_name(std::string_view proposed_destination, std::string_view address_path,
                                 bool opaque_path) {
    std::string_view name = file_name(proposed_destination);
    if (name.empty() && !opaque_path) name = file_name(address_path);
    // An empty name would make the destination the folder itself.
    if (name.empty()) return std::string(kFallbackDownloadName);
    return std::string(name);
}

namespace {

std::string fit_unchecked(std::string_view name, unsigned copy, std::size_t max_bytes) {
    // "report.pdf" -> "report (1).pdf"; a leading dot is part of the stem
    // (".profile" -> ".profile (1)").
    const auto dot = name.rfind('.');
    const bool has_ext = dot != std::string_view::npos && dot > 0;
    std::string_view stem = has_ext ? name.substr(0, dot) : name;
    std::string_view ext = has_ext ? name.substr(dot) : std::string_view{};
    const std::string mark = copy == 0 ? std::string() : " (" + std::to_string(copy) + ")";
    if (stem.size() + mark.size() + ext.size() <= max_bytes)
        return std::string(stem) + mark + std::string(ext);
    // Room too small even for the mark and one character: a cut of the
    // whole numbered name is all that fits.
    if (mark.size() + 4 > max_bytes) return cut(std::string(stem) + mark + std::string(ext), max_bytes);
    // Too long: the stem gives way. The extension is kept while it takes at
    // most half the room and leaves the stem a character; anything longer
    // is no extension a user would miss, so it is cut with the stem.
    std::string shortened;
    if (ext.size() <= max_bytes / 2 && mark.size() + ext.size() + 4 <= max_bytes)
        shortened = cut(stem, max_bytes - mark.size() - ext.size());
    if (shortened.empty()) return cut(name, max_bytes - mark.size()) + mark;
    return shortened + mark + std::string(ext);
}

}  // namespace

std::string fit_download_name(std::string_view name, unsigned copy, std::size_t max_bytes) {
    std::string fitted = fit_unchecked(name, copy, max_bytes);
    // A cut that leaves only dots would name the folder or its parent.
    if (fitted == "." || fitted == "..") fitted = cut(kFallbackDownloadName, max_bytes);
    return fitted;
}

namespace {

// Moves `from` to `to` unless `to` exists: 0, or -1 with errno (EEXIST when
// the name is taken).
int move_unless_taken(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
    // A file system that cannot refuse to replace in the rename itself: the
    // name is taken by creating it empty, then the file is moved over that
    // empty file of ours. An empty file stands under the name only between
    // these two calls.
    const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    ::close(fd);
    if (::rename(from.c_str(), to.c_str()) == 0) return 0;
    const int err = errno;
    ::unlink(to.c_str());
    errno = err;
    return -1;
}

}  // namespace

Result<std::string> claim_download_name(const std::string& from, const std::string& folder,
                                        std::string_view name) {
    if (folder.empty() || name.empty() || name.find('/') != std::string_view::npos || name == "." ||
        name == "..") {
        return Error{"Io", "invalid download name"};
    }
    const std::string base = folder.back() == '/' ? folder : folder + "/";
    long name_max = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (name_max <= 0) name_max = 255;
    const auto max_bytes = static_cast<std::size_t>(name_max);
    // Bounded so a folder full of copies cannot keep the main thread busy.
    constexpr unsigned kMaxCopies = 9999;
    for (unsigned n = 0; n <= kMaxCopies; ++n) {
        const std::string path = base + fit_download_name(name, n, max_bytes);
        if (move_unless_taken(from, path) == 0) return path;
        if (errno != EEXIST)
            return Error{"Io", "cannot move " + from + " to " + path + ": " + std::strerror(errno)};
    }
    return Error{"Io", "no free name for " + std::string(name) + " in " + folder};
}

}  // namespace tolvane
