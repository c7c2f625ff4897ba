/*
 * Serves the embedded pages of the local origin from a table of brotli-compressed assets.
 * serve_embedded_asset turns a request URL into a name and tries a few candidate names in turn.
 * asset_key turns each candidate into a lookup key, and AssetTable::lookup_asset finds that key by
 * binary search and decompresses it. content_type_for then picks the Content-Type from the sniffed
 * bytes, with the file extension as fallback. The table is only read after construction, so
 * lookups share no mutable state.
 */
#include "assets.hpp"

#include <brotli/decode.h>
#include <glib.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace tolvane {
namespace {

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes a "%" followed by two hex digits into one byte. A "%" without valid hex after it, such
// as "%zz", is copied unchanged. The result may be invalid UTF-8, which make_valid_utf8 deals with
// afterwards.
std::string percent_decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            int hi = hex_value(s[i + 1]);
            int lo = hex_value(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// g_utf8_make_valid replaces each invalid byte sequence with the Unicode replacement character and
// returns a newly allocated string, which is copied here and then released with g_free.
std::string make_valid_utf8(std::string_view s) {
    gchar* valid = g_utf8_make_valid(s.data(), static_cast<gssize>(s.size()));
    std::string out(valid);
    g_free(valid);
    return out;
}

// Only s is folded to lower case, so the prefix must already be lower case. "<HTML" matches
// "<html".
bool starts_with_ci(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    return true;
}

// Signature sniffing: binary formats first, then the text formats. Returns
// empty when nothing matches.
std::string sniff(std::string_view b) {
    struct Sig {
        std::string_view magic;
        const char* type;
    };
    static constexpr std::array<Sig, 9> binary = {{
        {"\x89PNG\r\n\x1a\n", "image/png"},
        {"GIF87a", "image/gif"},
        {"GIF89a", "image/gif"},
        {"\xff\xd8\xff", "image/jpeg"},
        {"%PDF-", "application/pdf"},
        {"PK\x03\x04", "application/zip"},
        {std::string_view("\0asm", 4), "application/wasm"},
        {"wOFF", "font/woff"},
        {"wOF2", "font/woff2"},
    }};
    // Each signature is compared as a prefix. substr clamps to the data's length, so data shorter
    // than a signature simply fails to match.
    for (const auto& s : binary)
        if (b.substr(0, s.magic.size()) == s.magic) return s.type;
    // Bytes 0-3 and 8-11 are checked; the four bytes between them are not.
    if (b.size() >= 12 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WEBP") return "image/webp";

    // Only the text formats get leading whitespace skipped. The binary checks above and the "#!"
    // check below look at the very first byte.
    std::string_view t = b;
    while (!t.empty() && (t[0] == ' ' || t[0] == '\t' || t[0] == '\n' || t[0] == '\r' || t[0] == '\f'))
        t.remove_prefix(1);
    static constexpr std::array<std::string_view, 16> html_tags = {
        "<!doctype html", "<html", "<head",  "<script", "<iframe", "<h1",   "<div", "<font",
        "<table",         "<a",    "<style", "<title",  "<b",      "<body", "<br",  "<p"};
    // The character after the tag must be ">" or a space. So "<body>" is not taken by "<b", whose
    // next character is "o", but by "<body".
    for (auto tag : html_tags) {
        if (starts_with_ci(t, tag) && t.size() > tag.size() && (t[tag.size()] == '>' || t[tag.size()] == ' '))
            return "text/html";
    }
    if (t.substr(0, 5) == "<?xml") return "text/xml";
    if (b.substr(0, 2) == "#!") return "text/x-shellscript";
    return {};
}

// Takes the text after the last dot of the final path component, lower-cased, so "Logo.PNG" gives
// "png". A name with no dot, or an extension not in the table, gives "application/octet-stream".
std::string type_from_extension(std::string_view name) {
    std::size_t slash = name.find_last_of("/\\");
    std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
    std::size_t dot = base.rfind('.');
    std::string ext;
    if (dot != std::string_view::npos)
        for (char c : base.substr(dot + 1))
            ext += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const std::pair<const char*, const char*> table[] = {
        {"html", "text/html"},      {"htm", "text/html"},         {"js", "text/javascript"},
        {"mjs", "text/javascript"}, {"css", "text/css"},          {"json", "application/json"},
        {"svg", "image/svg+xml"},   {"png", "image/png"},         {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},     {"gif", "image/gif"},         {"ico", "image/vnd.microsoft.icon"},
        {"webp", "image/webp"},     {"wasm", "application/wasm"}, {"txt", "text/plain"},
        {"woff", "font/woff"},      {"woff2", "font/woff2"},
    };
    for (const auto& [e, type] : table)
        if (ext == e) return type;
    return "application/octet-stream";
}

}  // namespace

AssetTable::AssetTable(std::vector<Entry> entries) : entries_(std::move(entries)) {
    // Sorted once here so that lookup_asset can binary search; keys compare by the byte order of
    // string_view.
    std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
}

std::optional<std::string> AssetTable::lookup_asset(std::string_view key) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const Entry& e, std::string_view k) { return e.key < k; });
    // lower_bound gives the first entry not below key, which is a hit only if its key is equal.
    if (it == entries_.end() || it->key != key) return std::nullopt;

    BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (st == nullptr) return std::nullopt;
    std::string out;
    out.reserve(it->stored.size());
    const auto* next_in = reinterpret_cast<const uint8_t*>(it->stored.data());
    std::size_t avail_in = it->stored.size();
    std::array<uint8_t, 4096> buf;
    BrotliDecoderResult r;
    // Decodes into a 4096-byte buffer and appends the filled part after each pass. It loops only
    // while the decoder reports it needs more output space; any other result ends the loop.
    do {
        uint8_t* next_out = buf.data();
        std::size_t avail_out = buf.size();
        r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
        out.append(reinterpret_cast<const char*>(buf.data()), buf.size() - avail_out);
    } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    BrotliDecoderDestroyInstance(st);
    // Anything short of a finished stream (a truncated one reports "needs
    // more input") counts as a missing asset.
    if (r != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
    return out;
}

// Example: "C:\app\.\main.js" keeps "C:" and then adds "app" and "main.js", giving
// "C:/app/main.js". "a//b/" gives "/a/b".
std::string asset_key(std::string_view name) {
    std::string key;
    // A drive prefix ("C:") stays as text at the front.
    if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') {
        key.append(name.data(), 2);
        name.remove_prefix(2);
    }
    const std::size_t prefix = key.size();
    std::size_t i = 0;
    // Runs until i passes the size, so the text after the last separator is still read as a
    // component. The i = size pass reads an empty tail and then moves i beyond the end.
    while (i <= name.size()) {
        std::size_t j = name.find_first_of("/\\", i);
        if (j == std::string_view::npos) j = name.size();
        std::string_view comp = name.substr(i, j - i);
        if (!comp.empty() && comp != ".") {
            key += '/';
            key.append(comp.data(), comp.size());
        }
        i = j + 1;
    }
    // An empty or all-separator name, such as "" or "./", yields "/". A bare "C:" stays "C:".
    if (prefix == 0 && key.empty()) key.push_back('/');
    return key;
}

std::string content_type_for(std::string_view name, std::string_view bytes) {
    // Decided by name first, because an SVG file starting with "<?xml" would otherwise sniff as
    // text/xml.
    if (ends_with(name, ".svg")) return "image/svg+xml";
    std::string sniffed = sniff(bytes);
    // The type is judged from the requested name, not from the key that matched. So "docs" served
    // from "/docs.html" gets its type from sniffing its bytes.
    if (sniffed.empty() || sniffed == "text/plain") return type_from_extension(name);
    return sniffed;
}

HttpResponse serve_embedded_asset(const AssetTable& table, std::string_view url,
                                  std::string_view origin_prefix, std::string_view window_origin) {
    std::size_t cut = url.find_first_of("?#");
    if (cut != std::string_view::npos) url = url.substr(0, cut);
    std::string_view path;
    // Only a URL that starts with the prefix and is longer than it yields a path. Anything else
    // leaves the path empty and ends up as "index.html".
    if (url.size() > origin_prefix.size() && url.substr(0, origin_prefix.size()) == origin_prefix)
        path = url.substr(origin_prefix.size());
    if (!path.empty() && path.back() == '/') path.remove_suffix(1);
    std::string decoded = make_valid_utf8(percent_decode(path));
    std::string name =
        decoded.empty() ? std::string("index.html") : (decoded[0] == '/' ? decoded.substr(1) : decoded);

    std::optional<std::string> body;
    std::string found_key;
    // Example: origin_prefix + "/docs/?x=1" gives path "/docs" and name "docs". It then tries
    // "/docs", "/docs.html", "/docs/index.html" and finally "/index.html"; the first key found
    // wins.
    for (const std::string& candidate :
         {name, name + ".html", name + "/index.html", std::string("index.html")}) {
        found_key = asset_key(candidate);
        body = table.lookup_asset(found_key);
        if (body) break;
    }

    HttpResponse r;
    if (!body) {
        // A missing asset is answered with status 500 and the requested name in a plain-text body.
        r.status = 500;
        r.headers = {{"Access-Control-Allow-Origin", std::string(window_origin)},
                     {"Content-Type", "text/plain"}};
        r.body = "asset not found: " + name;
        return r;
    }
    // Only HTML bodies are forced to valid UTF-8; every other asset is sent byte for byte.
    if (ends_with(found_key, ".html")) *body = make_valid_utf8(*body);
    r.headers = {{"Access-Control-Allow-Origin", std::string(window_origin)},
                 {"Content-Type", content_type_for(name, *body)}};
    r.body = std::move(*body);
    return r;
}

}  // namespace tolvane
