// Semantic Versioning 2.0.0 values, as the program information carries them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"

namespace tolvane {

struct SemVer {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre;    // dot-separated identifiers
    std::vector<std::string> build;  // build metadata identifiers

    static Result<SemVer> parse(std::string_view text);
    bool operator==(const SemVer&) const = default;
};

}  // namespace tolvane
