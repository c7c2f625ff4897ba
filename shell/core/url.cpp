// Absolute-URL parser. The state machine follows the URL Standard's basic
// parser for inputs without a base; GLib supplies the Unicode pieces
// (normalisation, case folding, character classes) for host names.
//
// Rule of thumb throughout: where the standard's outcome depends on data we
// do not carry (the full IDNA mapping table, the bidi rules), the input is
// refused rather than guessed at, so an accepted URL always serialises the
// way a browser would.
#include "url.hpp"

#include <glib.h>

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace tolvane {
namespace {

Error parse_error(std::string message) {
    return Error{"UrlParse", std::move(message)};
}

bool is_ascii_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_ascii_hex(char c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ascii_lower(c);
    return out;
}
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}
bool starts_with_ci(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && iequals(s.substr(0, prefix.size()), prefix);
}
int hex_value(char c) {
    if (is_ascii_digit(c)) return c - '0';
    return ascii_lower(c) - 'a' + 10;
}

// ---------------------------------------------------------------- UTF-8 --

// Strict UTF-8 check that, unlike g_utf8_validate, lets NUL through: a NUL
// in a URL is an ordinary C0 control that gets percent-encoded or refused.
bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t n;
        char32_t cp;
        if (b >= 0xC2 && b <= 0xDF) {
            n = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            n = 2;
            cp = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            n = 3;
            cp = b & 0x07;
        } else
            return false;
        if (i + n >= s.size()) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

std::u32string decode_utf8(std::string_view s) {  // input already validated
    std::u32string out;
    const gchar* p = s.data();
    const gchar* end = s.data() + s.size();
    while (p < end) {
        auto b = static_cast<unsigned char>(*p);
        if (b < 0x80) {
            out.push_back(b);
            ++p;
            continue;
        }
        out.push_back(g_utf8_get_char(p));
        p = g_utf8_next_char(p);
    }
    return out;
}

void append_utf8(std::string& out, char32_t cp) {
    char buf[6];
    gint n = g_unichar_to_utf8(static_cast<gunichar>(cp), buf);
    out.append(buf, static_cast<std::size_t>(n));
}

std::string encode_utf8(std::u32string_view s) {
    std::string out;
    for (char32_t cp : s) append_utf8(out, cp);
    return out;
}

// --------------------------------------------------------- percent sets --

enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

bool in_set(unsigned char c, EncodeSet set) {
    if (c < 0x20 || c > 0x7E) return true;
    switch (set) {
        case EncodeSet::C0Control:
            return false;
        case EncodeSet::Fragment:
            return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
        case EncodeSet::Query:
            return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
        case EncodeSet::SpecialQuery:
            return in_set(c, EncodeSet::Query) || c == '\'';
        case EncodeSet::Path:
            return in_set(c, EncodeSet::Query) || c == '?' || c == '`' || c == '{' || c == '}';
        case EncodeSet::Userinfo:
            return in_set(c, EncodeSet::Path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
                   (c >= '[' && c <= '^') || c == '|';
    }
    return true;
}

void percent_encode_into(std::string& out, std::string_view in, EncodeSet set) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char ch : in) {
        auto c = static_cast<unsigned char>(ch);
        if (in_set(c, set)) {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        } else {
            out.push_back(ch);
        }
    }
}

std::string percent_decode(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '%' && i + 2 < in.size() && is_ascii_hex(in[i + 1]) && is_ascii_hex(in[i + 2])) {
            out.push_back(static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2])));
            i += 2;
        } else {
            out.push_back(in[i]);
        }
    }
    return out;
}

// ------------------------------------------------------------- punycode --

constexpr std::uint32_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700;
constexpr std::uint32_t kInitialBias = 72, kInitialN = 128, kMaxInt = 0x7FFFFFFF;

std::uint32_t adapt(std::uint32_t delta, std::uint32_t points, bool first) {
    delta = first ? delta / kDamp : delta / 2;
    delta += delta / points;
    std::uint32_t k = 0;
    while (delta > ((kBase - kTMin) * kTMax) / 2) {
        delta /= kBase - kTMin;
        k += kBase;
    }
    return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

char encode_digit(std::uint32_t d) {
    return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26));
}

std::optional<std::string> punycode_encode(std::u32string_view input) {
    std::string out;
    for (char32_t c : input)
        if (c < 0x80) out.push_back(static_cast<char>(c));
    const auto basic = static_cast<std::uint32_t>(out.size());
    std::uint32_t handled = basic;
    if (basic > 0) out.push_back('-');
    std::uint32_t n = kInitialN, delta = 0, bias = kInitialBias;
    while (handled < input.size()) {
        std::uint32_t m = kMaxInt;
        for (char32_t c : input)
            if (c >= n && c < m) m = c;
        if (m - n > (kMaxInt - delta) / (handled + 1)) return std::nullopt;
        delta += (m - n) * (handled + 1);
        n = m;
        for (char32_t c : input) {
            if (c < n && ++delta > kMaxInt) return std::nullopt;
            if (c != n) continue;
            std::uint32_t q = delta;
            for (std::uint32_t k = kBase;; k += kBase) {
                std::uint32_t t = k <= bias ? kTMin : (k >= bias + kTMax ? kTMax : k - bias);
                if (q < t) break;
                out.push_back(encode_digit(t + (q - t) % (kBase - t)));
                q = (q - t) / (kBase - t);
            }
            out.push_back(encode_digit(q));
            bias = adapt(delta, handled + 1, handled == basic);
            delta = 0;
            ++handled;
        }
        ++delta;
        ++n;
    }
    return out;
}

std::optional<std::u32string> punycode_decode(std::string_view input) {
    std::u32string out;
    std::size_t b = input.rfind('-');
    std::size_t in = 0;
    if (b != std::string_view::npos) {
        for (std::size_t j = 0; j < b; ++j) {
            if (static_cast<unsigned char>(input[j]) >= 0x80) return std::nullopt;
            out.push_back(static_cast<unsigned char>(input[j]));
        }
        in = b + 1;
    }
    std::uint32_t n = kInitialN, i = 0, bias = kInitialBias;
    while (in < input.size()) {
        std::uint32_t old_i = i, w = 1;
        for (std::uint32_t k = kBase;; k += kBase) {
            if (in >= input.size()) return std::nullopt;
            char c = input[in++];
            std::uint32_t digit;
            if (c >= 'a' && c <= 'z')
                digit = static_cast<std::uint32_t>(c - 'a');
            else if (c >= 'A' && c <= 'Z')
                digit = static_cast<std::uint32_t>(c - 'A');
            else if (c >= '0' && c <= '9')
                digit = static_cast<std::uint32_t>(c - '0' + 26);
            else
                return std::nullopt;
            if (digit > (kMaxInt - i) / w) return std::nullopt;
            i += digit * w;
            std::uint32_t t = k <= bias ? kTMin : (k >= bias + kTMax ? kTMax : k - bias);
            if (digit < t) break;
            if (w > kMaxInt / (kBase - t)) return std::nullopt;
            w *= kBase - t;
        }
        const auto len = static_cast<std::uint32_t>(out.size() + 1);
        bias = adapt(i - old_i, len, old_i == 0);
        if (i / len > kMaxInt - n) return std::nullopt;
        n += i / len;
        i %= len;
        if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return std::nullopt;
        out.insert(out.begin() + i, static_cast<char32_t>(n));
        ++i;
    }
    return out;
}

// ----------------------------------------------------------------- IDNA --

// Code points the IDNA mapping drops outright.
bool idna_ignored(char32_t c) {
    return c == 0x00AD || c == 0x034F || (c >= 0x180B && c <= 0x180D) || c == 0x180F || c == 0x200B ||
           c == 0x2060 || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || (c >= 0xE0100 && c <= 0xE01EF);
}

// Right-to-left scripts bring in the bidi rules, and the joiners bring in
// the contextual rules; neither is modelled, so hosts using them are refused.
bool refused_code_point(char32_t c) {
    if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
        (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF))
        return true;
    switch (c) {
        case 0x200C:
        case 0x200D:  // joiners
        case 0x1E9E:  // mapping differs by Unicode version
        case 0x115F:
        case 0x1160:
        case 0x3164:
        case 0xFFA0:  // Hangul fillers
        case 0x17B4:
        case 0x17B5:
        case 0x2E2F:
        case 0x303B:
        // Disallowed by the IDNA table although case folding and compatibility
        // normalisation would map them.
        case 0x04C0:
        case 0x2132:
        case 0x2183:
        case 0x33C2:
        case 0x33C7:
        case 0x33D8:
        case 0xFE19:
        case 0xFE30:
        case 0xFE52:
        case 0x1F100:
        case 0x2F868:
        case 0x2F874:
        case 0x2F91F:
        case 0x2F95F:
        case 0x2F9BF:
            return true;
        default:
            break;
    }
    return (c >= 0x3031 && c <= 0x3035) || (c >= 0x10A0 && c <= 0x10C5) || (c >= 0x2024 && c <= 0x2026) ||
           (c >= 0x2488 && c <= 0x249B);
}

// Categories a mapped, non-ASCII code point may have in a host we accept.
bool allowed_category(char32_t c) {
    switch (g_unichar_type(static_cast<gunichar>(c))) {
        case G_UNICODE_LOWERCASE_LETTER:
        case G_UNICODE_UPPERCASE_LETTER:
        case G_UNICODE_TITLECASE_LETTER:
        case G_UNICODE_MODIFIER_LETTER:
        case G_UNICODE_OTHER_LETTER:
        case G_UNICODE_NON_SPACING_MARK:
        case G_UNICODE_SPACING_MARK:
        case G_UNICODE_DECIMAL_NUMBER:
            return true;
        case G_UNICODE_OTHER_SYMBOL:  // ☃, emoji; but not the replacement or layout characters
            return c != 0xFFFC && c != 0xFFFD && !(c >= 0x2FF0 && c <= 0x2FFF);
        default:
            return false;
    }
}

bool is_mark(char32_t c) {
    switch (g_unichar_type(static_cast<gunichar>(c))) {
        case G_UNICODE_NON_SPACING_MARK:
        case G_UNICODE_SPACING_MARK:
        case G_UNICODE_ENCLOSING_MARK:
            return true;
        default:
            return false;
    }
}

std::string normalize(std::string_view s, GNormalizeMode mode) {
    gchar* n = g_utf8_normalize(s.data(), static_cast<gssize>(s.size()), mode);
    std::string out = n ? n : "";
    g_free(n);
    return out;
}

std::string casefold(std::string_view s) {
    gchar* f = g_utf8_casefold(s.data(), static_cast<gssize>(s.size()));
    std::string out = f ? f : "";
    g_free(f);
    return out;
}

// The IDNA mapping of one non-ASCII code point: case folding and
// compatibility normalisation to a fixed point. The deviation characters
// ß and ς stay as they are (non-transitional processing).
std::optional<std::string> map_code_point(char32_t c) {
    std::string out;
    if (c == 0x00DF || c == 0x03C2) {
        append_utf8(out, c);
        return out;
    }
    if (c == 0x3002 || c == 0xFF61) return std::string(".");
    if (idna_ignored(c)) return std::string();
    if (refused_code_point(c)) return std::nullopt;
    append_utf8(out, c);
    for (int round = 0; round < 4; ++round) {
        std::string next = normalize(casefold(out), G_NORMALIZE_NFKC);
        if (next == out) return out;
        out = std::move(next);
    }
    return std::nullopt;
}

// A label in Unicode form is acceptable when it is already in its mapped,
// NFC form, does not start with a mark, and holds only code points whose
// treatment we are sure of.
bool valid_unicode_label(std::u32string_view label) {
    if (label.empty() || is_mark(label.front())) return false;
    if (label.size() >= 4 && label.substr(0, 4) == U"xn--") return false;
    for (char32_t c : label) {
        if (c < 0x80) continue;
        if (c == 0x00DF || c == 0x03C2) continue;
        if (refused_code_point(c) || !allowed_category(c)) return false;
        auto mapped = map_code_point(c);
        std::string self;
        append_utf8(self, c);
        if (!mapped || *mapped != self) return false;
    }
    std::string utf8 = encode_utf8(label);
    return normalize(utf8, G_NORMALIZE_NFC) == utf8;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t pos = s.find(sep, start);
        if (pos == std::string_view::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, pos - start));
        start = pos + 1;
    }
}

bool is_ascii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

bool forbidden_host_code_point(char c) {
    switch (c) {
        case '\0':
        case '\t':
        case '\n':
        case '\r':
        case ' ':
        case '#':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|':
            return true;
        default:
            return false;
    }
}

bool forbidden_domain_code_point(char c) {
    auto u = static_cast<unsigned char>(c);
    return forbidden_host_code_point(c) || u <= 0x1F || c == '%' || u == 0x7F;
}

std::optional<std::string> domain_to_ascii(std::string_view domain) {
    bool has_ace_label = false;
    for (auto label : split(domain, '.'))
        if (starts_with_ci(label, "xn--")) has_ace_label = true;
    if (is_ascii(domain) && !has_ace_label) {
        if (domain.empty()) return std::nullopt;
        return ascii_lower(domain);
    }

    std::string mapped;
    for (char32_t c : decode_utf8(domain)) {
        if (c < 0x80) {
            // Refused here already, not only after mapping: GLib's Unicode
            // functions stop at a NUL and would silently drop the rest.
            if (forbidden_domain_code_point(static_cast<char>(c))) return std::nullopt;
            mapped.push_back(ascii_lower(static_cast<char>(c)));
            continue;
        }
        auto m = map_code_point(c);
        if (!m) return std::nullopt;
        mapped += *m;
    }
    mapped = normalize(mapped, G_NORMALIZE_NFC);

    std::string out;
    bool first = true;
    for (auto label : split(mapped, '.')) {
        if (!first) out.push_back('.');
        first = false;
        if (starts_with_ci(label, "xn--")) {
            if (!is_ascii(label)) return std::nullopt;
            auto decoded = punycode_decode(label.substr(4));
            if (!decoded || decoded->empty()) return std::nullopt;
            bool any_non_ascii = false;
            for (char32_t c : *decoded) any_non_ascii |= c >= 0x80;
            // Only the canonical encoding of a valid label is taken as is.
            auto again = punycode_encode(*decoded);
            if (!any_non_ascii || !again || *again != label.substr(4) || !valid_unicode_label(*decoded))
                return std::nullopt;
            out += label;
        } else if (!is_ascii(label)) {
            std::u32string u = decode_utf8(label);
            if (!valid_unicode_label(u)) return std::nullopt;
            auto encoded = punycode_encode(u);
            if (!encoded) return std::nullopt;
            out += "xn--";
            out += *encoded;
        } else {
            out += label;
        }
    }
    if (out.empty()) return std::nullopt;
    return out;
}

// ----------------------------------------------------------- IPv4/IPv6 --

// Parses one IPv4 part; values beyond 2^32 saturate, which still fails
// every range check that follows.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
    if (s.empty()) return std::nullopt;
    unsigned radix = 10;
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        radix = 16;
    } else if (s.size() >= 2 && s[0] == '0') {
        s.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (char c : s) {
        unsigned d;
        if (radix == 16 && is_ascii_hex(c))
            d = static_cast<unsigned>(hex_value(c));
        else if (is_ascii_digit(c) && static_cast<unsigned>(c - '0') < radix)
            d = static_cast<unsigned>(c - '0');
        else
            return std::nullopt;
        value = value * radix + d;
        if (value > (std::uint64_t{1} << 40)) value = std::uint64_t{1} << 40;
    }
    return value;
}

bool ends_in_number(std::string_view host) {
    auto parts = split(host, '.');
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    if (!last.empty()) {
        bool all_digits = true;
        for (char c : last) all_digits &= is_ascii_digit(c);
        if (all_digits) return true;
    }
    return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view host) {
    auto parts = split(host, '.');
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto n = parse_ipv4_number(part);
        if (!n) return std::nullopt;
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return std::nullopt;
    if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (shift != 24) out.push_back('.');
        out += std::to_string((address >> shift) & 0xFF);
    }
    return out;
}

std::optional<std::string> parse_ipv6(std::string_view in) {
    std::array<std::uint16_t, 8> address{};
    std::size_t piece = 0;
    std::optional<std::size_t> compress;
    std::size_t p = 0;
    auto at = [&](std::size_t i) -> char { return i < in.size() ? in[i] : '\0'; };
    const std::size_t n = in.size();
    if (at(p) == ':') {
        if (p + 1 >= n || at(p + 1) != ':') return std::nullopt;
        p += 2;
        compress = ++piece;
    }
    while (p < n) {
        if (piece == 8) return std::nullopt;
        if (in[p] == ':') {
            if (compress) return std::nullopt;
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0, length = 0;
        while (length < 4 && p < n && is_ascii_hex(in[p])) {
            value = value * 0x10 + static_cast<unsigned>(hex_value(in[p]));
            ++p;
            ++length;
        }
        if (p < n && in[p] == '.') {
            if (length == 0) return std::nullopt;
            p -= length;
            if (piece > 6) return std::nullopt;
            unsigned numbers_seen = 0;
            while (p < n) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    if (in[p] == '.' && numbers_seen < 4)
                        ++p;
                    else
                        return std::nullopt;
                }
                if (p >= n || !is_ascii_digit(in[p])) return std::nullopt;
                while (p < n && is_ascii_digit(in[p])) {
                    int number = in[p] - '0';
                    if (ipv4_piece == -1)
                        ipv4_piece = number;
                    else if (ipv4_piece == 0)
                        return std::nullopt;
                    else
                        ipv4_piece = ipv4_piece * 10 + number;
                    if (ipv4_piece > 255) return std::nullopt;
                    ++p;
                }
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return std::nullopt;
            break;
        }
        if (p < n && in[p] == ':') {
            ++p;
            if (p >= n) return std::nullopt;
        } else if (p < n) {
            return std::nullopt;
        }
        address[piece] = static_cast<std::uint16_t>(value);
        ++piece;
    }
    if (compress) {
        std::size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return std::nullopt;
    }

    // Serialise: lower-case hex, the first longest run of two or more zero
    // pieces written as "::".
    std::size_t best_start = 8, best_len = 1;
    for (std::size_t i = 0; i < 8;) {
        std::size_t j = i;
        while (j < 8 && address[j] == 0) ++j;
        if (j - i > best_len) {
            best_start = i;
            best_len = j - i;
        }
        i = j == i ? i + 1 : j;
    }
    std::string out = "[";
    bool ignore0 = false;
    static constexpr char kHex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < 8; ++i) {
        if (ignore0 && address[i] == 0) continue;
        ignore0 = false;
        if (i == best_start) {
            out += i == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        std::string hex;
        unsigned v = address[i];
        do {
            hex.insert(hex.begin(), kHex[v & 0xF]);
            v >>= 4;
        } while (v);
        out += hex;
        if (i != 7) out.push_back(':');
    }
    out.push_back(']');
    return out;
}

std::optional<std::string> parse_host(std::string_view input, bool special) {
    if (!input.empty() && input.front() == '[') {
        if (input.back() != ']' || input.size() < 2) return std::nullopt;
        return parse_ipv6(input.substr(1, input.size() - 2));
    }
    if (!special) {
        for (char c : input)
            if (forbidden_host_code_point(c)) return std::nullopt;
        std::string out;
        percent_encode_into(out, input, EncodeSet::C0Control);
        return out;
    }
    std::string domain = percent_decode(input);
    if (!valid_utf8(domain)) return std::nullopt;
    auto ascii = domain_to_ascii(domain);
    if (!ascii) return std::nullopt;
    for (char c : *ascii)
        if (forbidden_domain_code_point(c)) return std::nullopt;
    if (ends_in_number(*ascii)) return parse_ipv4(*ascii);
    return ascii;
}

// ----------------------------------------------------------------- path --

bool is_single_dot(std::string_view s) {
    return s == "." || iequals(s, "%2e");
}
bool is_double_dot(std::string_view s) {
    return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}
bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

// The parsed pieces before serialisation.
struct Record {
    std::string scheme, username, password;
    std::optional<std::string> host;
    std::optional<std::uint16_t> port;
    std::vector<std::string> path;
    std::string opaque_path;
    bool opaque = false;
    std::optional<std::string> query, fragment;
};

void shorten_path(Record& r) {
    if (r.scheme == "file" && r.path.size() == 1 && is_normalized_windows_drive_letter(r.path[0])) return;
    if (!r.path.empty()) r.path.pop_back();
}

// Parses the path from `in` (the part after the host or scheme) up to '?'
// or '#'; returns the index where it stopped.
std::size_t parse_path(Record& r, std::string_view in, std::size_t p, bool special) {
    std::string buffer;
    for (;; ++p) {
        const bool end = p >= in.size();
        const char c = end ? '\0' : in[p];
        const bool slash = !end && (c == '/' || (special && c == '\\'));
        if (end || slash || c == '?' || c == '#') {
            if (is_double_dot(buffer)) {
                shorten_path(r);
                if (!slash) r.path.emplace_back();
            } else if (is_single_dot(buffer)) {
                if (!slash) r.path.emplace_back();
            } else {
                if (r.scheme == "file" && r.path.empty() && is_windows_drive_letter(buffer)) buffer[1] = ':';
                r.path.push_back(buffer);
            }
            buffer.clear();
            if (!slash) return p;
            continue;
        }
        percent_encode_into(buffer, in.substr(p, 1), EncodeSet::Path);
    }
}

void parse_query_and_fragment(Record& r, std::string_view in, std::size_t p, bool special) {
    if (p < in.size() && in[p] == '?') {
        std::size_t hash = in.find('#', p + 1);
        std::string_view q =
            in.substr(p + 1, hash == std::string_view::npos ? std::string_view::npos : hash - p - 1);
        r.query.emplace();
        percent_encode_into(*r.query, q, special ? EncodeSet::SpecialQuery : EncodeSet::Query);
        p = hash == std::string_view::npos ? in.size() : hash;
    }
    if (p < in.size() && in[p] == '#') {
        r.fragment.emplace();
        percent_encode_into(*r.fragment, in.substr(p + 1), EncodeSet::Fragment);
    }
}

bool is_c0_or_space(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}

Result<Record> parse_record(std::string_view raw) {
    while (!raw.empty() && is_c0_or_space(raw.front())) raw.remove_prefix(1);
    while (!raw.empty() && is_c0_or_space(raw.back())) raw.remove_suffix(1);
    std::string input;
    input.reserve(raw.size());
    for (char c : raw)
        if (c != '\t' && c != '\n' && c != '\r') input.push_back(c);
    if (!valid_utf8(input)) return parse_error("not valid UTF-8");
    const std::string_view in = input;

    Record r;
    if (in.empty() || !is_ascii_alpha(in[0])) return parse_error("no scheme");
    std::size_t p = 0;
    while (p < in.size() &&
           (is_ascii_alpha(in[p]) || is_ascii_digit(in[p]) || in[p] == '+' || in[p] == '-' || in[p] == '.'))
        ++p;
    if (p >= in.size() || in[p] != ':') return parse_error("no scheme");
    r.scheme = ascii_lower(in.substr(0, p));
    ++p;
    const bool special = Url::is_special(r.scheme);
    auto is_slash = [&](std::size_t i) {
        return i < in.size() && (in[i] == '/' || (special && in[i] == '\\'));
    };
    auto authority_end = [&](std::size_t i) {
        while (i < in.size() && in[i] != '/' && in[i] != '?' && in[i] != '#' && !(special && in[i] == '\\'))
            ++i;
        return i;
    };

    if (r.scheme == "file") {
        r.host = "";
        if (is_slash(p) && is_slash(p + 1)) {
            p += 2;
            std::size_t end = authority_end(p);
            std::string_view buffer = in.substr(p, end - p);
            if (is_windows_drive_letter(buffer)) {
                // "file://C|/" names a drive, not a host: it becomes the path.
            } else {
                if (!buffer.empty()) {
                    auto host = parse_host(buffer, true);
                    if (!host) return parse_error("invalid host");
                    r.host = *host == "localhost" ? std::string() : std::move(*host);
                }
                p = end;
                if (is_slash(p)) ++p;
            }
        } else if (is_slash(p)) {
            ++p;
        }
        p = parse_path(r, in, p, true);
        parse_query_and_fragment(r, in, p, true);
        return r;
    }

    bool has_authority = false;
    if (special) {
        // Any run of slashes (either kind) introduces the authority.
        while (is_slash(p)) ++p;
        has_authority = true;
    } else if (p + 1 < in.size() && in[p] == '/' && in[p + 1] == '/') {
        p += 2;
        has_authority = true;
    }

    if (has_authority) {
        std::size_t end = authority_end(p);
        std::string_view authority = in.substr(p, end - p);
        std::size_t at = authority.rfind('@');
        if (at != std::string_view::npos) {
            std::string_view credentials = authority.substr(0, at);
            std::size_t colon = credentials.find(':');
            percent_encode_into(r.username, credentials.substr(0, colon), EncodeSet::Userinfo);
            if (colon != std::string_view::npos)
                percent_encode_into(r.password, credentials.substr(colon + 1), EncodeSet::Userinfo);
            authority.remove_prefix(at + 1);
            if (authority.empty()) return parse_error("credentials without a host");
        }
        // The port separator is the first ':' outside brackets.
        std::size_t colon = std::string_view::npos;
        bool in_brackets = false;
        for (std::size_t i = 0; i < authority.size(); ++i) {
            if (authority[i] == '[')
                in_brackets = true;
            else if (authority[i] == ']')
                in_brackets = false;
            else if (authority[i] == ':' && !in_brackets) {
                colon = i;
                break;
            }
        }
        std::string_view host_text = authority.substr(0, colon);
        if (colon != std::string_view::npos && host_text.empty()) return parse_error("port without a host");
        if (special && host_text.empty()) return parse_error("missing host");
        auto host = parse_host(host_text, special);
        if (!host) return parse_error("invalid host");
        r.host = std::move(*host);
        if (colon != std::string_view::npos) {
            std::string_view digits = authority.substr(colon + 1);
            if (!digits.empty()) {
                std::uint32_t port = 0;
                for (char c : digits) {
                    if (!is_ascii_digit(c)) return parse_error("invalid port");
                    port = port * 10 + static_cast<std::uint32_t>(c - '0');
                    if (port > 65535) return parse_error("port out of range");
                }
                if (Url::default_port(r.scheme) != port) r.port = static_cast<std::uint16_t>(port);
            }
        }
        p = end;
        if (special) {
            if (is_slash(p)) ++p;
            p = parse_path(r, in, p, true);
        } else if (p < in.size() && in[p] == '/') {
            p = parse_path(r, in, p + 1, false);
        }
        parse_query_and_fragment(r, in, p, special);
        return r;
    }

    if (p < in.size() && in[p] == '/') {
        p = parse_path(r, in, p + 1, false);
        parse_query_and_fragment(r, in, p, false);
        return r;
    }

    // Opaque path: everything up to '?' or '#', with only controls and
    // non-ASCII escaped.
    r.opaque = true;
    std::size_t end = p;
    while (end < in.size() && in[end] != '?' && in[end] != '#') ++end;
    if (end < in.size() && end > p && in[end - 1] == ' ')
        // Whether such a space is escaped differs between versions of the
        // standard; refusing keeps every accepted href unambiguous.
        return parse_error("space before query or fragment");
    percent_encode_into(r.opaque_path, in.substr(p, end - p), EncodeSet::C0Control);
    parse_query_and_fragment(r, in, end, false);
    return r;
}

}  // namespace

Result<Url> Url::parse(std::string_view text) {
    auto parsed = parse_record(text);
    if (!parsed) return parsed.error();
    Record& r = *parsed;

    Url u;
    u.scheme_ = r.scheme;
    u.username_ = r.username;
    u.password_ = r.password;
    u.has_host_ = r.host.has_value();
    u.host_ = r.host.value_or("");
    u.port_ = r.port;
    u.opaque_path_ = r.opaque;
    u.query_ = r.query;
    u.fragment_ = r.fragment;
    if (r.opaque) {
        u.path_ = r.opaque_path;
    } else {
        for (const auto& segment : r.path) {
            u.path_.push_back('/');
            u.path_ += segment;
        }
    }

    std::string& h = u.href_;
    h = r.scheme + ":";
    if (r.host) {
        h += "//";
        if (!r.username.empty() || !r.password.empty()) {
            h += r.username;
            if (!r.password.empty()) h += ":" + r.password;
            h += "@";
        }
        h += *r.host;
        if (r.port) h += ":" + std::to_string(*r.port);
    } else if (!r.opaque && r.path.size() > 1 && r.path[0].empty()) {
        // Keeps "//x" in a host-less path from reading as an authority.
        h += "/.";
    }
    h += u.path_;
    if (r.query) h += "?" + *r.query;
    if (r.fragment) h += "#" + *r.fragment;
    return u;
}

std::optional<std::uint16_t> Url::port_or_default() const {
    return port_ ? port_ : default_port(scheme_);
}

namespace {

// The tuple origin of a URL, or nothing when its origin is opaque.
std::optional<std::string> tuple_origin(const Url& u) {
    if (u.scheme() == "blob") {
        auto inner = Url::parse(u.path());
        if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) return tuple_origin(*inner);
        return std::nullopt;
    }
    if (!Url::default_port(u.scheme())) return std::nullopt;  // file and non-special
    std::string out = u.scheme();
    out += "://";
    out += u.host();
    if (u.port()) {
        out += ':';
        out += std::to_string(*u.port());
    }
    return out;
}

}  // namespace

std::string Url::origin() const {
    return tuple_origin(*this).value_or("null");
}

bool Url::same_origin(const Url& other) const {
    auto a = tuple_origin(*this);
    return a && a == tuple_origin(other);
}

std::optional<std::uint16_t> Url::default_port(std::string_view s) {
    if (s == "http" || s == "ws") return 80;
    if (s == "https" || s == "wss") return 443;
    if (s == "ftp") return 21;
    return std::nullopt;
}

bool Url::is_special(std::string_view s) {
    return default_port(s).has_value() || s == "file";
}

}  // namespace tolvane
