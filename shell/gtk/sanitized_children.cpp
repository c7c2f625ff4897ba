#include "sanitized_children.hpp"

#include <glib.h>

#include <string>
#include <string_view>

namespace tolvane::gtk {

#ifdef TOLVANE_ASAN_RUNTIME

namespace {

// The folder of "log_path=<folder>/<prefix>" in a sanitizer's options.
std::string report_folder(const char* options) {
    if (options == nullptr) return {};
    std::string_view all(options);
    for (std::size_t at = 0; at <= all.size();) {
        std::size_t end = all.find_first_of(": ", at);
        if (end == std::string_view::npos) end = all.size();
        std::string_view option = all.substr(at, end - at);
        constexpr std::string_view kLogPath = "log_path=";
        if (option.substr(0, kLogPath.size()) == kLogPath) {
            std::string path(option.substr(kLogPath.size()));
            if (path.empty() || path[0] != '/') return {};
            gchar* dir = g_path_get_dirname(path.c_str());
            std::string folder = dir;
            g_free(dir);
            return folder;
        }
        at = end + 1;
    }
    return {};
}

}  // namespace

void prepare_sanitized_children(WebKitWebContext* context) {
    // Child processes inherit the environment, the sandboxed web process
    // included; a runtime already preloaded stays first.
    std::string preload = TOLVANE_ASAN_RUNTIME;
    if (const char* old = g_getenv("LD_PRELOAD"); old != nullptr && old[0] != '\0') {
        if (std::string_view(old).find(TOLVANE_ASAN_RUNTIME) != std::string_view::npos) {
            preload = old;
        } else {
            preload += ':';
            preload += old;
        }
    }
    g_setenv("LD_PRELOAD", preload.c_str(), TRUE);
    // The leak check cannot run inside the web process's sandbox, and the
    // engine's processes are not ours to check for leaks.
    std::string options = g_getenv("ASAN_OPTIONS") ? g_getenv("ASAN_OPTIONS") : "";
    options += options.empty() ? "detect_leaks=0" : ":detect_leaks=0";
    g_setenv("ASAN_OPTIONS", options.c_str(), TRUE);

    for (const char* variable : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
        const std::string folder = report_folder(g_getenv(variable));
        if (!folder.empty() && g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR))
            webkit_web_context_add_path_to_sandbox(context, folder.c_str(), FALSE);
    }
}

#else

void prepare_sanitized_children(WebKitWebContext*) {}

#endif

}  // namespace tolvane::gtk
