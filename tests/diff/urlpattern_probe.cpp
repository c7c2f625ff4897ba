// Reads {"patterns": [text...], "urls": [{"href", "protocol", ...}...]} on
// standard input and writes what the program's origin patterns make of
// them, for tests/diff/urlpattern/diff.mjs to hold against the reference
// implementation:
//   {"patterns": [{"ok": true, "components": {...}} | {"ok": false, "error": "..."}],
//    "matches": [[bool per pattern] per url],
//    "via_url": [[bool per pattern] | null per url]}
// "matches" uses the components exactly as given; "via_url" parses the
// href with the program's URL type (null where it refuses the text).
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "access.hpp"
#include "url.hpp"

using nlohmann::json;
using tolvane::access::OriginPattern;
using tolvane::access::UrlComponents;

int main() {
    const std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    const json request = json::parse(input);

    std::vector<std::optional<OriginPattern>> patterns;
    json out_patterns = json::array();
    for (const json& text : request.at("patterns")) {
        auto compiled = OriginPattern::compile(text.get<std::string>());
        if (!compiled) {
            out_patterns.push_back({{"ok", false}, {"error", compiled.error().message}});
            patterns.emplace_back();
            continue;
        }
        const auto& c = compiled->compiled();
        out_patterns.push_back({{"ok", true},
                                {"components",
                                 {{"protocol", c.protocol.pattern_text()},
                                  {"username", c.username.pattern_text()},
                                  {"password", c.password.pattern_text()},
                                  {"hostname", c.hostname.pattern_text()},
                                  {"port", c.port.pattern_text()},
                                  {"pathname", c.pathname.pattern_text()},
                                  {"search", c.search.pattern_text()},
                                  {"hash", c.hash.pattern_text()}}}});
        patterns.emplace_back(std::move(compiled).value());
    }

    json matches = json::array();
    json via_url = json::array();
    for (const json& u : request.at("urls")) {
        const UrlComponents components{u.at("protocol"), u.at("username"), u.at("password"), u.at("hostname"),
                                       u.at("port"),     u.at("pathname"), u.at("search"),   u.at("hash")};
        const auto parsed = tolvane::Url::parse(u.at("href").get<std::string>());
        json row = json::array();
        json row_url = parsed ? json::array() : json(nullptr);
        for (const auto& p : patterns) {
            row.push_back(p && p->matches(components));
            if (parsed) row_url.push_back(p && p->matches(parsed.value()));
        }
        matches.push_back(std::move(row));
        via_url.push_back(std::move(row_url));
    }
    std::cout << json{{"patterns", out_patterns}, {"matches", matches}, {"via_url", via_url}}.dump() << "\n";
    return 0;
}
