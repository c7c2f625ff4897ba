#include "url.hpp"

namespace tolvane {

Result<Url> Url::parse(std::string_view) { return Error{"UrlParse", "not implemented"}; }
std::optional<std::uint16_t> Url::port_or_default() const { return port_ ? port_ : default_port(scheme_); }
std::string Url::origin() const { return "null"; }
bool Url::same_origin(const Url&) const { return false; }
std::optional<std::uint16_t> Url::default_port(std::string_view s) {
    if (s == "http" || s == "ws") return 80;
    if (s == "https" || s == "wss") return 443;
    if (s == "ftp") return 21;
    return std::nullopt;
}
bool Url::is_special(std::string_view s) { return default_port(s).has_value() || s == "file"; }

}  // namespace tolvane
