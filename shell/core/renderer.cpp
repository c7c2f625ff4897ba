#include "renderer.hpp"

#include <sstream>

namespace tolvane {
namespace {

bool has_extension(const std::string& extensions, const std::string& name) {
    std::istringstream words(extensions);
    std::string word;
    while (words >> word)
        if (word == name) return true;
    return false;
}

}  // namespace

bool renders_in_software(const std::vector<std::string>& device_extensions) {
    if (device_extensions.empty()) return false;
    for (const std::string& extensions : device_extensions)
        if (!has_extension(extensions, "EGL_MESA_device_software")) return false;
    return true;
}

}  // namespace tolvane
