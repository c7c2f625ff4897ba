// Data the build embeds into the executable (see tools/embed.cpp).
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace tolvane::embedded {

struct Blob {
    const char* key;
    const unsigned char* data;
    std::size_t size;
    bool brotli;  // one complete brotli stream

    std::string_view bytes() const { return {reinterpret_cast<const char*>(data), size}; }
};

// Every embedded blob, in the order the build listed them.
std::span<const Blob> blobs();

// The blob with that key, or null.
inline const Blob* find(std::string_view key) {
    for (const Blob& blob : blobs())
        if (key == blob.key) return &blob;
    return nullptr;
}

}  // namespace tolvane::embedded
