// Keeps window "main" on the clinic panel: decides each top-level
// navigation and hands every other address to the system.
#pragma once

#include <memory>
#include <string_view>

#include "shell_api.hpp"
#include "url.hpp"

namespace tolvane {

// Made when window "main" is set up; read-only afterwards.
struct NavigationRecord {
    std::shared_ptr<shell::AppHandle> app;  // reaches the external opener
    Url panel_url;                          // the parse of the panel address
};

// True lets the navigation go ahead. False cancels it; addresses that are
// neither the panel's nor harmless are first handed to the default handler.
bool guard_navigation(const NavigationRecord& record, const Url& url);

// The same decision on the address text as the web view announces it. Text
// the URL parser refuses cannot be judged, so it is refused outright: it is
// neither shown in the window nor handed to the default handler.
bool guard_announced_address(const NavigationRecord& record, std::string_view address);

}  // namespace tolvane
