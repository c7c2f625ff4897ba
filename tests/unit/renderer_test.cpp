#include <gtest/gtest.h>

#include "renderer.hpp"

namespace tolvane {
namespace {

constexpr const char* kMesaSoftware = "EGL_MESA_device_software EGL_EXT_device_drm_render_node";
constexpr const char* kMesaGpu = "EGL_EXT_device_drm EGL_EXT_device_drm_render_node";
constexpr const char* kOtherVendorGpu = "EGL_NV_device_cuda EGL_EXT_device_drm";

TEST(RendersInSoftware, OnlyWhenEveryListedDeviceIsASoftwareRasteriser) {
    struct Case {
        const char* name;
        std::vector<std::string> devices;
        bool software;
    };
    const Case cases[] = {
        {"only Mesa's software device", {kMesaSoftware}, true},
        {"two software devices", {kMesaSoftware, "EGL_MESA_device_software"}, true},
        {"a GPU beside the software device", {kMesaGpu, kMesaSoftware}, false},
        {"a GPU after the software device", {kMesaSoftware, kMesaGpu}, false},
        {"another vendor's GPU", {kOtherVendorGpu}, false},
        {"a device without extensions", {""}, false},
        {"the name only as part of another word", {"EGL_MESA_device_software_x"}, false},
        {"devices could not be listed", {}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(renders_in_software(c.devices), c.software) << c.name;
}

}  // namespace
}  // namespace tolvane
