// The web processes' bubblewrap sandbox binds paths below the user's base
// folders (configuration, cache, runtime, home). bubblewrap skips a path
// that does not exist but gives up on one whose folder is a file, and the
// web engine then aborts the whole program with a trap. The folders are
// checked first, so such a start ends with an ordinary set-up failure.
#pragma once

#include "result.hpp"

namespace tolvane::shell {

// Fails when one of those base folders exists but is no directory (or lies
// below a file).
Result<void> check_sandbox_folders();

}  // namespace tolvane::shell
