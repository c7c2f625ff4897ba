#include "guard.hpp"

#include <string>
#include <string_view>

#include "build_config.hpp"

namespace tolvane {

namespace {

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The hosts that stay in the window whatever the scheme (http or https) and
// port. The panel's host is the host of the record's panel address, which is
// the parse of the configured panel address.
bool host_listed(const std::string& host, const std::string& panel_host) {
    const std::string_view provider = config::kLoginProviderDomain;
    if (host == panel_host || host == "www." + panel_host) return true;
    if (host == config::kLocalAssetHost) return true;
    if (host == provider) return true;
    // Only the login provider admits its subdomains: its sign-in pages move
    // between them.
    return ends_with(host, "." + std::string(provider));
}

bool open_externally(shell::AppHandle& app, const Url& url) {
    // The system's handler either starts or it does not; the window stays on
    // its page in both cases, and the user is not told.
    ignore_failure(app.open_with_default_handler(url.href()));
    return false;
}

}  // namespace

bool guard_navigation(const NavigationRecord& record, const Url& url) {
    const std::string& scheme = url.scheme();
    if (scheme == "blob" || scheme == "data" || scheme == "about" || scheme == config::kAssetScheme) {
        return true;
    }
    if (scheme != "http" && scheme != "https") return open_externally(*record.app, url);

    if (url.same_origin(record.panel_url)) return true;
    if (host_listed(url.host(), record.panel_url.host())) return true;
    return open_externally(*record.app, url);
}

bool guard_announced_address(const NavigationRecord& record, std::string_view address) {
    Result<Url> url = Url::parse(address);
    if (!url) return false;
    return guard_navigation(record, *url);
}

}  // namespace tolvane
