// Reads one JSON string per line on stdin, parses each with tolvane::Url and
// prints the components the way a browser's URL object names them, one JSON
// object per line. Used by the differential check against Node's URL.
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "url.hpp"

int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        nlohmann::json out;
        std::string input;
        try {
            input = nlohmann::json::parse(line).get<std::string>();
        } catch (const nlohmann::json::exception&) {
            std::cout << R"({"ok":false,"bad_input":true})" << '\n';
            continue;
        }
        auto url = tolvane::Url::parse(input);
        if (!url) {
            out["ok"] = false;
            out["error"] = url.error().message;
        } else {
            const auto& u = *url;
            const std::string port = u.port() ? std::to_string(*u.port()) : "";
            const std::string& query = u.query().value_or("");
            const std::string& fragment = u.fragment().value_or("");
            out["ok"] = true;
            out["href"] = u.href();
            out["protocol"] = u.scheme() + ":";
            out["username"] = u.username();
            out["password"] = u.password();
            out["hostname"] = u.host();
            out["host"] = port.empty() ? u.host() : u.host() + ":" + port;
            out["port"] = port;
            out["pathname"] = u.path();
            out["search"] = query.empty() ? "" : "?" + query;
            out["hash"] = fragment.empty() ? "" : "#" + fragment;
            out["origin"] = u.origin();
        }
        std::cout << out.dump() << '\n';
    }
    return 0;
}
