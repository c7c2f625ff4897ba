/*
 * Checks the user's configuration, cache, runtime and home folders in that order, and fails with
 * an "Io" error naming the first one that exists but is not a directory, or whose path runs
 * through a file.
 */
#include "sandbox_folders.hpp"

#include <glib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace tolvane::shell {

Result<void> check_sandbox_folders() {
    const char* folders[] = {g_get_user_config_dir(), g_get_user_cache_dir(), g_get_user_runtime_dir(),
                             g_get_home_dir()};
    for (const char* folder : folders) {
        if (folder == nullptr || folder[0] == '\0') continue;
        struct stat st {};
        int err = 0;
        // Only ENOTDIR counts as a failure, whether from a non-directory or a file earlier in the
        // path; a missing folder or any other stat error lets the check pass.
        if (::stat(folder, &st) == 0) {
            if (!S_ISDIR(st.st_mode)) err = ENOTDIR;
        } else if (errno == ENOTDIR) {
            err = ENOTDIR;
        }
        if (err != 0)
            return Error{
                "Io", std::string("the web view sandbox cannot use ") + folder + ": " + std::strerror(err)};
    }
    return success();
}

}  // namespace tolvane::shell
