#pragma once

#include <string>

#include "app.hpp"
#include "url.hpp"

namespace tolvane {

// The program's document-start script: the configured panel address and
// the desktop flag, for every document.
std::string panel_globals_script(const Url& panel_url);

// The set-up step: creates window "main" on the start page.
Result<void> setup_main_window(shell::App& app);

}  // namespace tolvane
