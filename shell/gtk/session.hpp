#pragma once

#include "app_impl.hpp"

namespace tolvane::shell {

// Registers with the desktop's session manager when there is one; returns
// at once either way.
void start_session_client(App::Impl& app);

}  // namespace tolvane::shell
