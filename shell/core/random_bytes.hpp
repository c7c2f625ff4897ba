// Bytes from the kernel's random source, for the run's access key and the
// tokens in the names of the program's own temporary files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "result.hpp"

namespace tolvane {

// Fills `size` bytes at `data` with getrandom, repeating a call a signal
// interrupted or that gave fewer bytes.
Result<void> fill_random(std::uint8_t* data, std::size_t size);

}  // namespace tolvane
