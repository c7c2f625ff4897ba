#pragma once

namespace tolvane::shell {

// True when the system's EGL lists graphics devices and every one of them
// is a software rasteriser; false when a GPU is listed or nothing is known.
// Read once; later calls give the first answer.
bool machine_renders_in_software();

// To be called before any other thread starts: it may set an environment
// variable. Where the machine renders in software, the web view runtime is
// told through its environment not to composite, so it does not set up GL
// in this process before starting the web process (on a software rasteriser
// that set-up costs tens of milliseconds of the start). A value the user
// set is left as it is.
void choose_compositing();

// The variable choose_compositing set, or null when it set none: programs
// this one launches must not inherit it.
const char* compositing_variable_set_here();

}  // namespace tolvane::shell
