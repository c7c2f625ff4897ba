#include "own_files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "random_bytes.hpp"

namespace tolvane {

namespace {

constexpr std::string_view kTokenAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";

}  // namespace

Result<std::string> draw_file_token() {
    std::string token;
    std::array<std::uint8_t, 32> bytes{};
    while (token.size() < kFileTokenLength) {
        if (auto filled = fill_random(bytes.data(), bytes.size()); !filled) return filled.error();
        // 252 is the largest multiple of 36 that fits a byte: bytes above it
        // are dropped so every character is equally likely.
        for (std::uint8_t byte : bytes) {
            if (token.size() == kFileTokenLength) break;
            if (byte < 252) token += kTokenAlphabet[byte % kTokenAlphabet.size()];
        }
    }
    return token;
}

bool is_file_token(std::string_view text) {
    return text.size() == kFileTokenLength && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
           });
}

int create_locked_file(const std::string& path, int access) {
    const int fd = ::open(path.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    struct stat st {};
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        const bool read = ::fstat(fd, &st) == 0;
        if (read && st.st_nlink > 0) return fd;
        // Removed by a clean-up just before the lock was ours; or not to be
        // read, and then not to be kept either.
        const int error = read ? EAGAIN : errno;
        if (!read) (void)::unlink(path.c_str());
        ::close(fd);
        errno = error;
        return -1;
    }
    const int error = errno;
    // Held: a clean-up took the new file between its creation and the lock,
    // and removes it itself. Any other failure (a file system without
    // locks) is this call's own: the file it made goes, the reason stays.
    if (error != EWOULDBLOCK) (void)::unlink(path.c_str());
    ::close(fd);
    errno = error == EWOULDBLOCK ? EAGAIN : error;
    return -1;
}

bool write_all(int fd, std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

int open_abandoned_file(int dir_fd, const char* name) {
    const int fd = ::openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat held {};
    struct stat named {};
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid() &&
        held.st_nlink == 1 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        // Still the same file under that name, now that it is locked.
        ::fstatat(dir_fd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino)
        return fd;
    ::close(fd);
    return -1;
}

}  // namespace tolvane
