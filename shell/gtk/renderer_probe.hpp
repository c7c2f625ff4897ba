#pragma once

namespace tolvane::shell {

// True when the system's EGL lists graphics devices and every one of them
// is a software rasteriser; false when a GPU is listed or nothing is known.
bool machine_renders_in_software();

}  // namespace tolvane::shell
