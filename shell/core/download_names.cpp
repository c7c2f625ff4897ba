#include "download_names.hpp"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tolvane {

namespace {

// The last component of a path, empty when it ends in "/" or names "." or "..".
std::string_view file_name(std::string_view path) {
    const auto slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name == "." || name == "..") return {};
    return name;
}

std::string numbered(std::string_view name, unsigned n) {
    // "report.pdf" -> "report (1).pdf"; a leading dot is part of the stem
    // (".profile" -> ".profile (1)").
    const auto dot = name.rfind('.');
    const bool has_ext = dot != std::string_view::npos && dot > 0;
    const std::string_view stem = has_ext ? name.substr(0, dot) : name;
    const std::string_view ext = has_ext ? name.substr(dot) : std::string_view{};
    return std::string(stem) + " (" + std::to_string(n) + ")" + std::string(ext);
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

Result<std::string> reserve_download_path(const std::string& folder, std::string_view name) {
    if (folder.empty() || name.empty() || name.find('/') != std::string_view::npos || name == "." ||
        name == "..") {
        return Error{"Io", "invalid download name"};
    }
    if (g_mkdir_with_parents(folder.c_str(), 0755) != 0) {
        return Error{"Io", "cannot create " + folder + ": " + std::strerror(errno)};
    }
    const std::string base = folder.back() == '/' ? folder : folder + "/";
    // Bounded so a folder full of copies cannot keep the main thread busy.
    constexpr unsigned kMaxCopies = 9999;
    for (unsigned n = 0; n <= kMaxCopies; ++n) {
        const std::string path = base + (n == 0 ? std::string(name) : numbered(name, n));
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST) return Error{"Io", "cannot create " + path + ": " + std::strerror(errno)};
    }
    return Error{"Io", "no free name for " + std::string(name) + " in " + folder};
}

}  // namespace tolvane
