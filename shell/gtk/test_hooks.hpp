#pragma once

#include "app_impl.hpp"

namespace tolvane::shell {

// Starts the test-only control channel when compiled in; nothing otherwise.
void start_test_hooks(App::Impl& app);

}  // namespace tolvane::shell
