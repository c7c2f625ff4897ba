// The per-run access key that every page call must present. Drawn once when
// the application is assembled, never stored anywhere.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "result.hpp"

namespace tolvane::bridge {

inline constexpr std::size_t kBridgeKeyBytes = 16;
inline constexpr std::size_t kBridgeKeyLength = 20;

// The key text for 16 given bytes (Z85, 20 characters).
std::string bridge_key_from_bytes(const std::array<std::uint8_t, kBridgeKeyBytes>& bytes);

// 16 bytes from the kernel's random source (getrandom), as key text.
Result<std::string> draw_bridge_key();

}  // namespace tolvane::bridge
