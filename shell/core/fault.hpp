// The one way the program ends on an unexpected error: a fault report on
// standard error, then the fail-fast end (SIGABRT at its default action: no
// atexit handlers, no destructors, no Exit event, no window-state save).
#pragma once

#include <cstddef>
#include <string_view>

namespace tolvane {

// Writes the report for the calling thread and aborts. Safe to call on any
// thread; allocates nothing.
[[noreturn]] void fatal_fault(std::string_view message, std::string_view location) noexcept;

// Formats the report into `out` (no allocation); returns the length used.
// `first` selects the note line about stack traces. Exposed for tests.
std::size_t format_fault_report(char* out, std::size_t cap, std::string_view thread_name, long thread_id,
                                std::string_view location, std::string_view message, bool first,
                                bool want_trace) noexcept;

// Installs the process-wide hooks: out-of-memory reports through the
// replaced operator new, and uncaught exceptions as fatal faults.
void install_fault_hooks() noexcept;

// The name the report gives the calling thread: "main" for the main thread,
// otherwise the thread's own name.
std::size_t current_thread_name(char* out, std::size_t cap) noexcept;

}  // namespace tolvane
