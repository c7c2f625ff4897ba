// Desktop notifications over the session bus (org.freedesktop.Notifications).
#pragma once

#include <cstddef>
#include <string_view>

#include "result.hpp"

namespace tolvane::gtk {

// How long a notification stays up, in milliseconds: a short toast.
inline constexpr int kNotificationTimeoutMs = 7000;

// Shows a silent notification under app name "Tolvane", attributed to the
// program's desktop entry except when running from a development build.
// Returns at once: the bus connection, the server's capabilities and the
// Notify call all complete later on the calling thread's main context, and
// every failure there is dropped. Fails (kind "Io") only when the running
// executable's path cannot be found.
Result<void> show_desktop_notification(std::string_view title, std::string_view body);

// Notifications handed over but not yet answered by the bus; lets a test
// program run its main loop until the calls are done.
std::size_t notifications_in_flight();

}  // namespace tolvane::gtk
