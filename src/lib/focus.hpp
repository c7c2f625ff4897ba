#pragma once

#include <string>
#include <vector>

#include "shell_api.hpp"

namespace tolvane {

// A later start was handed over: bring window "main" back and to the front.
// Its arguments and working folder are not used.
void focus_main_window(shell::AppHandle& app, std::vector<std::string> arguments, std::string working_folder);

}  // namespace tolvane
