#include "partial_download.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "download_names.hpp"
#include "own_files.hpp"

namespace tolvane {

namespace {

// Removes `path` when it is a regular file of this user; a symlink or a
// folder put there is left alone.
void remove_own_file(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
        (void)::unlink(path.c_str());
}

void remove_written(const std::string& path) {
    remove_own_file(path);
    remove_own_file(path + std::string(kEngineTemporarySuffix));
}

bool is_free(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

// A record holds the full path of the hidden file, nothing else.
std::string read_record(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        // No path is this long: not a record of ours.
        if (text.size() > 4096) return {};
    }
    return text;
}

}  // namespace

std::string partial_download_name(std::string_view owner, std::string_view token) {
    return "." + std::string(owner) + ".partial-" + std::string(token);
}

Result<PartialDownload> PartialDownload::begin(const std::string& records_folder, const std::string& folder,
                                               std::string_view owner) {
    if (folder.empty() || folder.front() != '/') return Error{"Io", "no folder to download to"};
    if (g_mkdir_with_parents(folder.c_str(), 0755) != 0)
        return Error{"Io", "cannot create " + folder + ": " + std::strerror(errno)};
    const std::string base = folder.back() == '/' ? folder : folder + "/";
    const bool recorded = !records_folder.empty() && g_mkdir_with_parents(records_folder.c_str(), 0700) == 0;
    // A token already in use, or a record taken by a clean-up between its
    // creation and its lock, is tried again with a fresh token.
    for (int attempt = 0; attempt < 8; ++attempt) {
        auto token = draw_file_token();
        if (!token) return token.error();
        PartialDownload download;
        download.folder_ = folder;
        download.path_ = base + partial_download_name(owner, *token);
        if (!is_free(download.path_) || !is_free(download.path_ + std::string(kEngineTemporarySuffix)))
            continue;
        if (!recorded) return download;
        download.record_ = records_folder + "/" + *token;
        download.record_fd_ = create_locked_file(download.record_, O_WRONLY);
        if (download.record_fd_ < 0) {
            download.record_.clear();
            if (errno == EEXIST || errno == EAGAIN) continue;
            return download;  // without a record
        }
        if (!write_all(download.record_fd_, download.path_)) download.drop_record();
        return download;
    }
    return Error{"Io", "no free name to download to in " + folder};
}

PartialDownload::PartialDownload(PartialDownload&& other) noexcept
    : folder_(std::move(other.folder_)),
      path_(std::move(other.path_)),
      record_(std::move(other.record_)),
      record_fd_(std::exchange(other.record_fd_, -1)) {}

PartialDownload& PartialDownload::operator=(PartialDownload&& other) noexcept {
    if (this != &other) {
        if (record_fd_ >= 0) ::close(record_fd_);
        folder_ = std::move(other.folder_);
        path_ = std::move(other.path_);
        record_ = std::move(other.record_);
        record_fd_ = std::exchange(other.record_fd_, -1);
    }
    return *this;
}

PartialDownload::~PartialDownload() {
    if (record_fd_ >= 0) ::close(record_fd_);
}

void PartialDownload::drop_record() {
    // Removed while still locked, so no clean-up takes it for abandoned.
    if (!record_.empty()) (void)::unlink(record_.c_str());
    if (record_fd_ >= 0) ::close(record_fd_);
    record_.clear();
    record_fd_ = -1;
}

Result<std::string> PartialDownload::finish(std::string_view name) {
    auto saved = claim_download_name(path_, folder_, name);
    if (!saved) {
        give_up();
        return saved.error();
    }
    drop_record();
    return saved;
}

void PartialDownload::give_up() {
    remove_written(path_);
    drop_record();
}

std::string recorded_download_folder(std::string_view path, std::string_view hidden_name) {
    if (hidden_name.empty() || path.size() < hidden_name.size() + 1 || path.front() != '/') return {};
    const std::string_view folder = path.substr(0, path.size() - hidden_name.size() - 1);
    if (path.substr(folder.size()) != "/" + std::string(hidden_name)) return {};
    if (folder.find('\0') != std::string_view::npos) return {};
    // Every component plain, so the folder is the one the path spells out.
    for (std::size_t start = 1; start <= folder.size();) {
        const std::size_t end = std::min(folder.find('/', start), folder.size());
        const std::string_view component = folder.substr(start, end - start);
        if (component.empty() || component == "." || component == "..") return {};
        start = end + 1;
    }
    return folder.empty() ? std::string("/") : std::string(folder);
}

namespace {

// Removes `name` in `folder_fd` when it is what a killed download leaves: a
// regular file of this user with no other name that nobody holds.
void remove_abandoned_file(int folder_fd, const std::string& name) {
    const int fd = open_abandoned_file(folder_fd, name.c_str());
    if (fd < 0) return;
    (void)::unlinkat(folder_fd, name.c_str(), 0);
    ::close(fd);
}

}  // namespace

void remove_abandoned_downloads(const std::string& records_folder, std::string_view owner) {
    DIR* dir = ::opendir(records_folder.c_str());
    if (dir == nullptr) return;
    const int dir_fd = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
        if (!is_file_token(e->d_name)) continue;
        const int fd = open_abandoned_file(dir_fd, e->d_name);
        if (fd < 0) continue;
        // Only the hidden name of this very record's token is ever removed,
        // whatever else the record says.
        const std::string hidden = partial_download_name(owner, e->d_name);
        const std::string folder = recorded_download_folder(read_record(fd), hidden);
        const int folder_fd =
            folder.empty() ? -1 : ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder_fd >= 0) {
            remove_abandoned_file(folder_fd, hidden);
            remove_abandoned_file(folder_fd, hidden + std::string(kEngineTemporarySuffix));
            ::close(folder_fd);
        }
        (void)::unlinkat(dir_fd, e->d_name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

}  // namespace tolvane
