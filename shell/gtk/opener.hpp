// Handing an address to the desktop's default handler (browser, mail
// program, dialler).
#pragma once

#include <gio/gio.h>

#include <string_view>

#include "result.hpp"

namespace tolvane::gtk {

// Launches the default handler for `address` when its scheme is http, https,
// mailto or tel; every other address is refused with kind "Refused" and
// nothing is started. Runs on the calling thread. `context` (may be null)
// carries startup notification to the launched program. The program gets
// this one's environment less what this one set for its own web view
// runtime.
Result<void> open_with_default_handler(std::string_view address, GAppLaunchContext* context = nullptr);

}  // namespace tolvane::gtk
