// Compositing is worth its cost only where a GPU draws. On a machine whose
// only renderer is a software rasteriser (a virtual machine, a remote
// desktop without a GPU), the compositor's GL runs on the CPU: the first
// frames of the panel take several times longer, and every animation frame
// is rasterised twice, once in the web process and once in the window. The
// renderer is read from the devices the system's EGL lists, the same
// library the web process renders with; where a GPU is listed, pages keep
// hardware acceleration. The runtime hears the decision through its
// environment as well, at start: otherwise it would set up GL in this
// process (loading the software rasteriser's compiler) before it starts the
// web process, only to find compositing unwanted later.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <glib.h>

#include <string>
#include <vector>

#include "renderer.hpp"
#include "renderer_probe.hpp"

namespace tolvane::shell {

namespace {

constexpr const char* kCompositingVariable = "WEBKIT_DISABLE_COMPOSITING_MODE";
bool compositing_variable_ours = false;

bool probe_renderer() {
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (client == nullptr) return false;
    if (!egl_lists_extension(client, "EGL_EXT_device_enumeration") ||
        !egl_lists_extension(client, "EGL_EXT_device_query"))
        return false;
    auto query_devices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
    auto query_string =
        reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
    if (query_devices == nullptr || query_string == nullptr) return false;
    EGLint count = 0;
    if (!query_devices(0, nullptr, &count) || count <= 0) return false;
    std::vector<EGLDeviceEXT> devices(static_cast<std::size_t>(count));
    if (!query_devices(count, devices.data(), &count)) return false;
    std::vector<std::string> extensions;
    for (EGLint i = 0; i < count; ++i) {
        const char* e = query_string(devices[static_cast<std::size_t>(i)], EGL_EXTENSIONS);
        extensions.emplace_back(e ? e : "");
    }
    return renders_in_software(extensions);
}

}  // namespace

bool machine_renders_in_software() {
    static const bool software = probe_renderer();
    return software;
}

void choose_compositing() {
    if (g_getenv(kCompositingVariable) != nullptr || !machine_renders_in_software()) return;
    compositing_variable_ours = g_setenv(kCompositingVariable, "1", FALSE) != FALSE;
}

const char* compositing_variable_set_here() {
    return compositing_variable_ours ? kCompositingVariable : nullptr;
}

}  // namespace tolvane::shell
