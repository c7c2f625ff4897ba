#pragma once

namespace tolvane {

// The program's start-up and the frame of its whole life; never returns.
[[noreturn]] void run();

}  // namespace tolvane
