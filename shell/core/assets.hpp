// The embedded start page and the local origin that serves it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvane {

// A plain HTTP-like response handed back to the web view.
struct HttpResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;  // in order
    std::string body;
};

// Fixed at build time; refers to constant data of the executable and copies
// nothing. Each stored value is one complete brotli stream.
class AssetTable {
public:
    struct Entry {
        std::string_view key;
        std::string_view stored;
    };

    AssetTable() = default;
    explicit AssetTable(std::vector<Entry> entries);

    // Called once when the set-up step runs; nothing to do.
    void setup() const {}
    // Decompresses the asset anew on every call; nothing on a missing key or
    // a stream that does not decompress.
    std::optional<std::string> lookup_asset(std::string_view key) const;
    const std::vector<Entry>& entries() const { return entries_; }
    // Content-security hashes for an HTML asset: none are configured.
    std::vector<std::string> csp_hashes(std::string_view) const { return {}; }

private:
    std::vector<Entry> entries_;  // sorted by key
};

// Turns a requested name into an asset key: "/" and "\" separate
// components, empty and "." components are dropped, ".." stays.
std::string asset_key(std::string_view name);

// Answers one request of the local origin. `url` is the request's URL as the
// web view hands it over; `origin_prefix` the local origin without a final
// "/"; `window_origin` the origin of the requesting web view's window.
HttpResponse serve_embedded_asset(const AssetTable& table, std::string_view url,
                                  std::string_view origin_prefix, std::string_view window_origin);

// The content type for a served name and its bytes.
std::string content_type_for(std::string_view name, std::string_view bytes);

}  // namespace tolvane
