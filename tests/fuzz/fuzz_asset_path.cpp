// The local origin's path handling: whatever the request URL, the answer is
// the start page with status 200 and the two headers, and asset keys keep
// their shape.
#include <brotli/encode.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "assets.hpp"

namespace {

const std::string kPage = "<!doctype html><title>t</title>";

const tolvane::AssetTable& table() {
    static std::string stored = [] {
        std::size_t size = BrotliEncoderMaxCompressedSize(kPage.size());
        std::string out(size, '\0');
        BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, kPage.size(),
                              reinterpret_cast<const uint8_t*>(kPage.data()), &size,
                              reinterpret_cast<uint8_t*>(out.data()));
        out.resize(size);
        return out;
    }();
    static tolvane::AssetTable t({{"/index.html", stored}});
    return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    const std::string origin = "tolvane://tolvane.localhost";
    tolvane::HttpResponse r = tolvane::serve_embedded_asset(table(), origin + "/" + input, origin, origin);
    if (r.status != 200 || r.body != kPage || r.headers.size() != 2) std::abort();
    std::string key = tolvane::asset_key(input);
    if (key.empty()) std::abort();
    if (key.find("//") != std::string::npos || key.find("/./") != std::string::npos) std::abort();
    return 0;
}
