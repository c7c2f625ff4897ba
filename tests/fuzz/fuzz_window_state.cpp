// The window-state file may be edited by hand or left truncated: the reader
// must refuse or accept without crashing, and whatever it accepts must be
// written back in a form it reads as the same states.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "window_state.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto states = tolvane::parse_window_states(text);
    if (!states) return 0;
    const auto again = tolvane::parse_window_states(tolvane::serialize_window_states(*states));
    if (!again || *again != *states) std::abort();
    return 0;
}
