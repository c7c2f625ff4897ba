// The program's menu-event handler: help, reload, zoom and "go:" paths,
// all acting on window "main".
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "shell_api.hpp"

namespace tolvane {

// The zoom factor of window "main"'s web view. Registered as managed state at
// start-up; only handle_menu_event touches it.
struct Zoom {
    std::mutex m;
    double factor = 1.0;
};

inline constexpr double kZoomStep = 0.1;
inline constexpr double kZoomMin = 0.5;
inline constexpr double kZoomMax = 2.0;

// Acts on window "main" for the identifiers "help", "reload", "zoom_in",
// "zoom_out", "zoom_reset" and "go:<path>" (exact bytes, case-sensitive);
// every other identifier, and every identifier while window "main" has no
// web view, does nothing.
void handle_menu_event(shell::AppHandle& app, std::string_view id);

// `text` as a JavaScript string literal in double quotes: \\ \" \t \r \n
// spelled out, NUL and every non-printable or grapheme-extending character
// as \u{hex}; everything else copied unchanged.
std::string quote_script_string(std::string_view text);

// The script that hands `path` to the page's navigation hook, or navigates
// the page to it when the page defines no hook.
std::string go_script(std::string_view path);

}  // namespace tolvane
