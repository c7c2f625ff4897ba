// Whether this machine can draw web pages with a GPU, decided from the
// graphics devices it offers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// One entry per graphics device the system's EGL reports: that device's
// extension string. True when every device is a software rasteriser (Mesa
// marks its own with EGL_MESA_device_software), so that no GPU can render.
// An empty list means the devices could not be listed: nothing is known
// about the renderer, and the answer is false.
bool renders_in_software(const std::vector<std::string>& device_extensions);

// Whether an EGL extension string (names separated by spaces) lists `name`.
bool egl_lists_extension(std::string_view extensions, std::string_view name);

}  // namespace tolvane
