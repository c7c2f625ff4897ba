// Small decisions of the web view's set-up, kept away from the toolkit.
#pragma once

#include <string>
#include <string_view>

namespace tolvane {

// The web language from a locale name: "tr_TR.UTF-8" gives "tr-TR"; "C",
// "POSIX" and empty names give none.
std::string web_language(std::string_view locale);

// The language given to the engine when the locale names none ("C.UTF-8",
// Debian's minimal default, among them): the engine's own choice for the
// plain C locale. Left to itself it would report "C", which is no language
// tag, and the page's Intl constructors would throw on it.
inline constexpr const char* kNoLocaleWebLanguage = "en-US";

// Whether a link click would open its address in a new window: the middle
// button, or the primary button with Ctrl or Shift held. Such clicks do
// nothing, like every other new-window request.
bool is_new_window_click(unsigned button, bool ctrl, bool shift);

}  // namespace tolvane
