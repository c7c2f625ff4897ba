/*
 * Matches whole extension names in space-separated EGL strings, and reports software-only
 * rendering when every listed device carries the Mesa software marker.
 */
#include "renderer.hpp"

namespace tolvane {

bool egl_lists_extension(std::string_view extensions, std::string_view name) {
    while (!extensions.empty()) {
        // For "EGL_A EGL_B" the first pass compares "EGL_A", then drops it and its space; a name
        // that is only a prefix of a token, such as EGL_B against EGL_BX, never matches.
        const std::size_t end = extensions.find(' ');
        if (extensions.substr(0, end) == name) return true;
        if (end == std::string_view::npos) break;
        extensions.remove_prefix(end + 1);
    }
    return false;
}

bool renders_in_software(const std::vector<std::string>& device_extensions) {
    if (device_extensions.empty()) return false;
    for (const std::string& extensions : device_extensions)
        if (!egl_lists_extension(extensions, "EGL_MESA_device_software")) return false;
    return true;
}

}  // namespace tolvane
