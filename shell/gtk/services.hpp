// The shell's services a program registers on the builder, each under its
// name: the single-instance guard, the window-state keeper, desktop
// notifications and the external opener.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app.hpp"
#include "window_state.hpp"

namespace tolvane::shell {

// Called in the first instance for every later start, with that start's
// arguments (program path first) and working folder.
using SecondStartCallback =
    std::function<void(AppHandle& app, std::vector<std::string> arguments, std::string working_folder)>;

// A later start hands over and ends with 0 while this service is set up.
Service single_instance_service(const SecondStartCallback& callback);
// Loads the state file at set-up, restores each window as it is created and
// writes the file at the Exit event.
Service window_state_service(const std::string& file_name, RememberFlags flags);
Service notification_service();
Service opener_service();

}  // namespace tolvane::shell
