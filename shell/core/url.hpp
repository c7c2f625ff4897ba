// The URL value every part of the program shares: a parsed, canonical,
// absolute URL. Parsing follows the WHATWG URL Standard and serialises the
// way it does (lower-case scheme and host, default port dropped,
// international hosts in ASCII, bracketed IPv6). Every URL the program
// parses is a constant or already canonical from the web engine; inputs the
// standard would refuse are refused here too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "result.hpp"

namespace tolvane {

class Url {
public:
    // Parses an absolute URL. Fails with kind "UrlParse".
    static Result<Url> parse(std::string_view text);

    // The serialisation ("href"), e.g. "https://panel.example/panel".
    const std::string& href() const { return href_; }
    // Lower-case scheme without the ":".
    const std::string& scheme() const { return scheme_; }
    const std::string& username() const { return username_; }
    const std::string& password() const { return password_; }
    // Serialised host: lower case, ASCII (punycode), IPv6 in brackets.
    // Empty when the URL has no host (about:, data:, mailto: ...).
    const std::string& host() const { return host_; }
    bool has_host() const { return has_host_; }
    // The port written in the URL, absent when none or when it equals the
    // scheme's default.
    std::optional<std::uint16_t> port() const { return port_; }
    // The explicit port, else the special scheme's default; absent for
    // schemes without a default.
    std::optional<std::uint16_t> port_or_default() const;
    // Path as serialised (percent escapes kept). An opaque path
    // (mailto:x, data:...) is returned as-is.
    const std::string& path() const { return path_; }
    bool has_opaque_path() const { return opaque_path_; }
    // Query without "?" and fragment without "#"; absent when not written.
    const std::optional<std::string>& query() const { return query_; }
    const std::optional<std::string>& fragment() const { return fragment_; }

    // ASCII serialisation of the origin: "scheme://host[:port]" for the
    // special schemes with a host, "null" otherwise.
    std::string origin() const;
    // Same origin in the URL Standard's sense (scheme, host, port with the
    // scheme's default). Opaque origins are never equal.
    bool same_origin(const Url& other) const;

    // Default port of a special scheme (http 80, https 443, ws 80, wss 443,
    // ftp 21), absent otherwise.
    static std::optional<std::uint16_t> default_port(std::string_view scheme);
    static bool is_special(std::string_view scheme);

    bool operator==(const Url& o) const { return href_ == o.href_; }

private:
    std::string href_, scheme_, username_, password_, host_, path_;
    std::optional<std::string> query_, fragment_;
    std::optional<std::uint16_t> port_;
    bool has_host_ = false;
    bool opaque_path_ = false;
};

}  // namespace tolvane
