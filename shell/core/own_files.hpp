// Files the program keeps only for a while (a save being written, a download
// in progress) and must later tell apart from anything a person put beside
// them: each carries a random token in its name, and a lock is held on it
// for as long as it is in use, so one that a killed process left behind is
// known by being unlocked.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "result.hpp"

namespace tolvane {

inline constexpr std::size_t kFileTokenLength = 16;

// kFileTokenLength characters of [a-z0-9] from the kernel's random source.
Result<std::string> draw_file_token();

// Whether `text` is exactly such a token.
bool is_file_token(std::string_view text);

// Creates `path` (it must not exist; mode 0600, close-on-exec, opened with
// `access`: O_RDONLY, O_WRONLY or O_RDWR) and takes its lock. A clean-up
// running at the same moment may take the file between its creation and the
// lock; then -1 with errno EAGAIN, and the caller makes another. On any
// other failure (ENOLCK where the file system has no locks) -1 with that
// errno, and no file is left behind.
int create_locked_file(const std::string& path, int access);

// Writes the whole of `text`, repeating a write that a signal interrupted.
// False when a write fails or takes nothing.
bool write_all(int fd, std::string_view text);

// Opens `name` in the folder `dir_fd` when it is a regular file of this user
// with no other name (a hard link is a person's) and no running process
// holds its lock; the descriptor returned holds the lock. A symlink is not
// followed. -1 otherwise.
int open_abandoned_file(int dir_fd, const char* name);

}  // namespace tolvane
