#include "access.hpp"

#include <algorithm>
#include <charconv>

namespace tolvane::access {

namespace {

// Decodes UTF-8 into code points. A byte that does not start a valid
// sequence stands for itself as 0xDC00 + byte (never a real character), so
// invalid text still compares exactly and never matches a valid character.
std::u32string decode_utf8(std::string_view s, bool* valid = nullptr) {
    // Reserving the byte count is enough, since decoding never yields more code points than bytes.
    std::u32string out;
    out.reserve(s.size());
    if (valid) *valid = true;
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        std::size_t len = 0;
        char32_t cp = 0;
        char32_t min = 0;
        if (b0 < 0x80) {
            len = 1;
            cp = b0;
        } else if ((b0 & 0xE0) == 0xC0) {
            len = 2;
            cp = b0 & 0x1F;
            min = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            len = 3;
            cp = b0 & 0x0F;
            min = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            len = 4;
            cp = b0 & 0x07;
            min = 0x10000;
        }
        // A stray continuation byte (0x80–0xBF) or a byte 0xF8–0xFF leaves len at 0, and a
        // sequence cut short by the end of the text fails the bounds test.
        bool ok = len != 0 && i + len <= s.size();
        for (std::size_t k = 1; ok && k < len; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            if ((b & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (b & 0x3F);
        }
        // Rejects overlong forms (C0 80 decodes to 0, below min 0x80), values past 0x10FFFF and
        // surrogate halves.
        if (ok && len > 1 && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        // Only the lead byte is consumed on failure, so later bytes are decoded afresh: "\xC3("
        // gives U+DCC3 and then '('.
        if (!ok) {
            if (valid) *valid = false;
            out.push_back(0xDC00 + b0);
            ++i;
        } else {
            out.push_back(cp);
            i += len;
        }
    }
    return out;
}

Error label_error(std::string_view text, const char* why) {
    return Error{"LabelPattern", std::string(why) + " in label pattern \"" + std::string(text) + "\""};
}

// AnyRun never matches a single character here, because matches handles stars before it calls
// this.
bool token_matches(const LabelPattern::Token& t, char32_t c) {
    using Kind = LabelPattern::Token::Kind;
    switch (t.kind) {
        case Kind::Literal:
            return t.literal == c;
        case Kind::AnyOne:
            return true;
        case Kind::Set: {
            const bool in = std::any_of(t.ranges.begin(), t.ranges.end(),
                                        [c](const auto& r) { return r.first <= c && c <= r.second; });
            // Negation flips the range test, so [!a-c] matches 'd' but not 'b'.
            return in != t.negated;
        }
        case Kind::AnyRun:
            break;
    }
    return false;
}

// Works on raw bytes. U+2028 is E2 80 A8 and U+2029 is E2 80 A9 in UTF-8.
bool has_line_terminator(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\n' || s[i] == '\r') return true;
        // U+2028 and U+2029, which a pattern wildcard does not cross either.
        if (static_cast<unsigned char>(s[i]) == 0xE2 && i + 2 < s.size() &&
            static_cast<unsigned char>(s[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9))
            return true;
    }
    return false;
}

Error origin_error(std::string_view text, const std::string& why) {
    return Error{"OriginPattern", "origin pattern \"" + std::string(text) + "\": " + why};
}

bool parse_decimal(std::string_view s, unsigned max, unsigned& out) {
    // Empty text and leading zeros fail, so "08" and "00" are refused while "0" passes.
    if (s.empty() || (s.size() > 1 && s[0] == '0')) return false;
    if (!std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    // Too many digits gives result_out_of_range, and a value above max fails the last test, e.g.
    // "256" with max 255.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size() && out <= max;
}

bool is_canonical_ipv4(std::string_view host) {
    int parts = 0;
    while (true) {
        const auto dot = host.find('.');
        unsigned value = 0;
        if (!parse_decimal(host.substr(0, dot), 255, value)) return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        host.remove_prefix(dot + 1);
    }
    return parts == 4;
}

// A host name the URL parser keeps exactly as written.
bool is_plain_domain(std::string_view host) {
    // Only lower-case letters, digits and hyphens are allowed. An empty label, as from a leading,
    // trailing or doubled dot, fails, and so does any "xn--" label.
    std::string_view last;
    while (true) {
        const auto dot = host.find('.');
        const auto label = host.substr(0, dot);
        if (label.empty() || label.starts_with("xn--")) return false;
        for (char c : label)
            if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
        last = label;
        if (dot == std::string_view::npos) break;
        host.remove_prefix(dot + 1);
    }
    // A last label starting with a digit could make the parser read the
    // host as an IPv4 address.
    return last[0] >= 'a' && last[0] <= 'z';
}

}  // namespace

// --- LabelPattern -----------------------------------------------------------

Result<LabelPattern> LabelPattern::compile(std::string_view text) {
    // Invalid UTF-8 is refused when compiling, while matches accepts it and decodes it to 0xDC00 +
    // byte.
    bool valid = true;
    const std::u32string cps = decode_utf8(text, &valid);
    if (!valid) return label_error(text, "invalid UTF-8");
    LabelPattern p;
    p.source_ = std::string(text);
    for (std::size_t i = 0; i < cps.size(); ++i) {
        Token t;
        const char32_t c = cps[i];
        if (c == U'*') {
            // Runs of stars collapse into one AnyRun, so "a**b" compiles like "a*b" and the
            // matcher keeps a single backtrack point.
            if (!p.tokens_.empty() && p.tokens_.back().kind == Token::Kind::AnyRun) continue;
            t.kind = Token::Kind::AnyRun;
        } else if (c == U'?') {
            t.kind = Token::Kind::AnyOne;
        } else if (c == U'[') {
            t.kind = Token::Kind::Set;
            std::size_t j = i + 1;
            if (j < cps.size() && cps[j] == U'!') {
                t.negated = true;
                ++j;
            }
            bool first = true;
            bool closed = false;
            while (j < cps.size()) {
                // A ']' right after "[" or "[!" is a member, not the end: "[]a]" matches ']' or
                // 'a'.
                if (cps[j] == U']' && !first) {
                    closed = true;
                    break;
                }
                first = false;
                char32_t lo = cps[j];
                char32_t hi = lo;
                // '-' makes a range only between two members and not before the closing ']':
                // "[a-]" holds 'a' and '-'.
                if (j + 2 < cps.size() && cps[j + 1] == U'-' && cps[j + 2] != U']') {
                    hi = cps[j + 2];
                    if (hi < lo) return label_error(text, "reversed range");
                    j += 3;
                } else {
                    ++j;
                }
                t.ranges.emplace_back(lo, hi);
            }
            if (!closed) return label_error(text, "unclosed \"[\"");
            // Leaves i on the ']', and the loop's ++i steps past it.
            i = j;
        } else {
            // Everything else is literal, including ']', '!' and '-' outside a set.
            t.kind = Token::Kind::Literal;
            t.literal = c;
        }
        p.tokens_.push_back(std::move(t));
    }
    return p;
}

bool LabelPattern::matches(std::string_view label) const {
    const std::u32string s = decode_utf8(label);
    // Greedy match with one backtrack point: the last "*" seen.
    std::size_t ti = 0, si = 0;
    std::size_t star_t = std::string::npos, star_s = 0;
    // Example: "a*b" against "axb". 'a' matches, the star records ti=1, si=1, then 'x' fails
    // against 'b', so the match retries with the star taking 'x' and 'b' matches.
    while (si < s.size()) {
        if (ti < tokens_.size() && tokens_[ti].kind == Token::Kind::AnyRun) {
            star_t = ti++;
            star_s = si;
        } else if (ti < tokens_.size() && token_matches(tokens_[ti], s[si])) {
            ++ti;
            ++si;
        } else if (star_t != std::string::npos) {
            // Retries with the last star absorbing one more character than before.
            ti = star_t + 1;
            si = ++star_s;
        } else {
            return false;
        }
    }
    while (ti < tokens_.size() && tokens_[ti].kind == Token::Kind::AnyRun) ++ti;
    return ti == tokens_.size();
}

// --- OriginPattern ------------------------------------------------------------

UrlComponents UrlComponents::of(const Url& url) {
    // A missing port, query or fragment becomes an empty string, which an Exact "" port component
    // expects.
    UrlComponents c;
    c.protocol = url.scheme();
    c.username = url.username();
    c.password = url.password();
    c.hostname = url.host();
    c.port = url.port() ? std::to_string(*url.port()) : std::string();
    c.pathname = url.path();
    c.search = url.query().value_or(std::string());
    c.hash = url.fragment().value_or(std::string());
    return c;
}

// Any admits any value without a line terminator, and Exact compares bytes.
bool OriginPattern::Component::matches(std::string_view value) const {
    switch (kind) {
        case Kind::Any:
            return !has_line_terminator(value);
        case Kind::Exact:
            return value == text;
        case Kind::PrefixThenAny:
            // PrefixThenAny needs the prefix, and the rest of the value after it must have no line
            // terminator.
            return value.starts_with(text) && !has_line_terminator(value.substr(text.size()));
    }
    return false;
}

std::string OriginPattern::Component::pattern_text() const {
    switch (kind) {
        case Kind::Any:
            return "*";
        case Kind::Exact:
            return text;
        case Kind::PrefixThenAny:
            return text + "*";
    }
    return {};
}

Result<OriginPattern> OriginPattern::compile(std::string_view text) {
    using Kind = Component::Kind;
    std::string_view rest = text;
    Compiled c;
    std::uint16_t default_port = 0;
    if (rest.starts_with("https://")) {
        c.protocol = {Kind::Exact, "https"};
        default_port = 443;
        rest.remove_prefix(8);
    } else if (rest.starts_with("http://")) {
        c.protocol = {Kind::Exact, "http"};
        default_port = 80;
        rest.remove_prefix(7);
    } else {
        return origin_error(text, "the scheme must be \"http://\" or \"https://\"");
    }

    // The authority ends at the first '/'. A '?' or '#' without a slash fails the character check,
    // and after the slash it fails the path check.
    const auto slash = rest.find('/');
    const std::string_view authority = rest.substr(0, slash);
    const std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    // Upper case, '@' and '[' are all refused, which rules out user info and IPv6 hosts.
    for (char ch : authority) {
        if (!((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' || ch == '.' || ch == ':'))
            return origin_error(text, std::string("unsupported character '") + ch + "' in the host");
    }
    // Only the first colon splits, so in "a.b:1:2" the port text "1:2" fails parse_decimal.
    const auto colon = authority.find(':');
    const std::string_view host = authority.substr(0, colon);
    if (host.empty()) return origin_error(text, "no host");
    if (!is_canonical_ipv4(host) && !is_plain_domain(host))
        return origin_error(text, "the host must be a plain lower-case domain name or IPv4 address");
    c.hostname = {Kind::Exact, std::string(host)};

    c.port = {Kind::Exact, ""};
    if (colon != std::string_view::npos) {
        unsigned port = 0;
        if (!parse_decimal(authority.substr(colon + 1), 65535, port))
            return origin_error(text, "the port must be a decimal number 0-65535 without leading zeros");
        if (port != default_port) c.port.text = std::to_string(port);
    }

    if (path.empty() || path == "/")
        c.pathname = {Kind::Any, ""};
    else if (path == "/*")
        c.pathname = {Kind::PrefixThenAny, "/"};
    else
        return origin_error(text, "the path must be empty, \"/\" or \"/*\"");

    // User info, query and fragment are never written, so any is admitted.
    c.username = c.password = c.search = c.hash = {Kind::Any, ""};

    OriginPattern p;
    p.source_ = std::string(text);
    // The compiled components are immutable, so copies of the pattern share them.
    p.compiled_ = std::make_shared<const Compiled>(std::move(c));
    return p;
}

bool OriginPattern::matches(const UrlComponents& u) const {
    const Compiled& c = *compiled_;
    return c.protocol.matches(u.protocol) && c.username.matches(u.username) &&
           c.password.matches(u.password) && c.hostname.matches(u.hostname) && c.port.matches(u.port) &&
           c.pathname.matches(u.pathname) && c.search.matches(u.search) && c.hash.matches(u.hash);
}

bool OriginPattern::matches(const Url& url) const {
    return matches(UrlComponents::of(url));
}

// --- the check ---------------------------------------------------------------

bool GrantOrigin::matches(const CallerOrigin& caller) const {
    // Local grants and local callers match only each other, and the URL pattern is used only when
    // both sides are non-local.
    if (is_local() || caller.is_local()) return is_local() && caller.is_local();
    return pattern_->matches(*caller.url());
}

namespace {

// A hit in either list is enough, so a grant with both lists empty matches no label.
bool labels_match(const CommandGrant& grant, std::string_view window_label, std::string_view webview_label) {
    const auto hit = [](const std::vector<LabelPattern>& patterns, std::string_view label) {
        return std::any_of(patterns.begin(), patterns.end(),
                           [label](const LabelPattern& p) { return p.matches(label); });
    };
    return hit(grant.webview_labels, webview_label) || hit(grant.window_labels, window_label);
}

}  // namespace

AccessResult check_command_access(const CommandAccessTable& table, std::string_view command,
                                  const CallerOrigin& caller, std::string_view window_label,
                                  std::string_view webview_label) {
    // Any denied grant whose origin matches refuses the call, whatever the labels or allowed
    // grants say.
    if (auto denied = table.denied.find(command); denied != table.denied.end()) {
        for (const CommandGrant& grant : denied->second)
            if (grant.origin.matches(caller)) return std::nullopt;
    }
    const auto allowed = table.allowed.find(command);
    // A command with no allowed entry is refused by default.
    if (allowed == table.allowed.end()) return std::nullopt;
    std::vector<CommandGrant> kept;
    for (const CommandGrant& grant : allowed->second) {
        // Every matching grant is kept, not just the first, so the caller gets all grants that
        // apply.
        if (grant.origin.matches(caller) && labels_match(grant, window_label, webview_label))
            kept.push_back(grant);
    }
    if (kept.empty()) return std::nullopt;
    return kept;
}

}  // namespace tolvane::access
