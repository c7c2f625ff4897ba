// The actions behind the page's two commands, once their arguments are read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shell_api.hpp"

namespace tolvane {

inline constexpr std::size_t kNotifyTitleMax = 120;  // characters (scalar values)
inline constexpr std::size_t kNotifyBodyMax = 400;

// Shows one desktop notification with the title and body cut to their
// limits; a failure to show it is dropped.
void notify(shell::AppHandle& app, std::string_view title, std::string_view body);

// Puts the red dot over `window`'s icon for a positive count and clears it
// otherwise; the count itself is never shown. Failures are dropped.
void set_badge(shell::WebviewWindow& window, std::int64_t count);

}  // namespace tolvane

#include "bridge.hpp"

namespace tolvane {

// The program's command handler: answers "notify" and "set_badge" (exact,
// case-sensitive names) and declines every other command.
bool handle_command(shell::AppHandle& app, bridge::CommandCall& call);

}  // namespace tolvane
