/*
 * Turns a locale name into a web language tag by cutting its codeset and modifier and swapping
 * underscores, and classifies new-window link clicks.
 */
#include "webview_policy.hpp"

namespace tolvane {

std::string web_language(std::string_view locale) {
    std::string s(locale.substr(0, locale.find_first_of(".@")));
    if (s.empty() || s == "C" || s == "POSIX") return {};
    for (char& c : s)
        if (c == '_') c = '-';
    return s;
}

bool is_new_window_click(unsigned button, bool ctrl, bool shift) {
    return button == 2 || (button == 1 && (ctrl || shift));
}

}  // namespace tolvane
