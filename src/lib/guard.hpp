// Keeps window "main" on the clinic panel: decides each top-level
// navigation and hands every other address to the system.
#pragma once

#include <memory>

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

}  // namespace tolvane
