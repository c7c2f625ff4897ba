/*
 * Parses a Semantic Versioning string by peeling parts off the end: first the build metadata after
 * the first '+', then the pre-release after the first '-' of what remains, then exactly three
 * dot-separated numbers. Identifier lists are checked for allowed characters and for empty parts,
 * and every refusal carries kind SemVer.
 */
#include "semver.hpp"

#include <charconv>

namespace tolvane {
namespace {

Error semver_error(std::string_view what) {
    return Error{"SemVer", std::string(what)};
}

bool is_ident_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool all_digits(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return !s.empty();
}

// A numeric core part: digits only, no leading zero unless it is "0".
bool parse_number(std::string_view s, std::uint64_t& out) {
    // "01" is refused for its leading zero, and from_chars reports values beyond 64 bits through
    // its error code.
    if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

bool split_identifiers(std::string_view s, bool numeric_rule, std::vector<std::string>& out) {
    while (true) {
        std::size_t dot = s.find('.');
        std::string_view id = s.substr(0, dot);
        if (id.empty()) return false;
        for (char c : id)
            if (!is_ident_char(c)) return false;
        // Numeric pre-release identifiers may not have a leading zero, so "rc.01" fails, while
        // build metadata may, so "build.05" passes; a mixed identifier like "0a" passes in both.
        if (numeric_rule && all_digits(id) && id.size() > 1 && id[0] == '0') return false;
        out.emplace_back(id);
        if (dot == std::string_view::npos) return true;
        s.remove_prefix(dot + 1);
    }
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
    SemVer v;
    std::string_view rest = text;
    // Example: "1.2.3-rc.1+exp.05" yields build [exp, 05], then pre [rc, 1], then 1, 2 and 3; a
    // '-' found after the '+' stays inside the build part.
    std::size_t plus = rest.find('+');
    if (plus != std::string_view::npos) {
        if (!split_identifiers(rest.substr(plus + 1), false, v.build))
            return semver_error("invalid build metadata");
        rest = rest.substr(0, plus);
    }
    std::size_t dash = rest.find('-');
    if (dash != std::string_view::npos) {
        if (!split_identifiers(rest.substr(dash + 1), true, v.pre))
            return semver_error("invalid pre-release");
        rest = rest.substr(0, dash);
    }
    std::uint64_t* parts[3] = {&v.major, &v.minor, &v.patch};
    for (int i = 0; i < 3; ++i) {
        std::size_t dot = rest.find('.');
        if ((i < 2) == (dot == std::string_view::npos)) return semver_error("expected three numbers");
        if (!parse_number(rest.substr(0, dot), *parts[i])) return semver_error("invalid number");
        rest = i < 2 ? rest.substr(dot + 1) : std::string_view{};
    }
    return v;
}

}  // namespace tolvane
