// Absolute-URL parser. The state machine follows the URL Standard's basic
// parser for inputs without a base; ICU's UTS #46 processor maps and checks
// international host names (the standard's "domain to ASCII").
//
// Where a library's data is older than the standard's (a code point
// assigned since), the input is refused rather than guessed at, so an
// accepted URL always serialises the way a browser would.
#include "url.hpp"

#include <unicode/uidna.h>

#include <array>
#include <cstddef>
#include <cstdint>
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
// Only called on characters already known to be hex digits; 'b' and 'B' both give 11.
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
        // Lead bytes 0x80 to 0xC1 and 0xF5 to 0xFF are refused outright, since they are
        // continuations or could only start overlong or out-of-range sequences.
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
        // The n continuation bytes sit at indexes i+1 to i+n, so i+n must still be inside the
        // text.
        if (i + n >= s.size()) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Rejects overlong three- and four-byte forms, values past U+10FFFF and UTF-16 surrogates;
        // two-byte overlongs are already excluded by the 0xC2 lower bound.
        if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

// --------------------------------------------------------- percent sets --

enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

// Bytes below 0x20 or above 0x7E, which includes every byte of a non-ASCII character, belong to
// every set. Each set then adds printable characters, and SpecialQuery, Path and Userinfo extend
// the set they call.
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
            // The range '[' to '^' covers '[', backslash, ']' and '^'.
            return in_set(c, EncodeSet::Path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
                   (c >= '[' && c <= '^') || c == '|';
    }
    return true;
}

void percent_encode_into(std::string& out, std::string_view in, EncodeSet set) {
    // Upper-case hex, so a space becomes %20 and byte 0xC3 becomes %C3.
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
        // Only a '%' followed by two hex digits is decoded; "%zz" or a trailing "%4" is copied
        // unchanged.
        if (in[i] == '%' && i + 2 < in.size() && is_ascii_hex(in[i + 1]) && is_ascii_hex(in[i + 2])) {
            out.push_back(static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2])));
            i += 2;
        } else {
            out.push_back(in[i]);
        }
    }
    return out;
}

// ----------------------------------------------------------------- IDNA --

std::vector<std::string_view> split(std::string_view s, char sep) {
    // Keeps empty parts: "a..b." splits into a, empty, b and empty, and an empty text gives one
    // empty part, so callers can always take back().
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

// Characters that may appear in no host at all. They are checked directly on opaque hosts, and
// through the domain set on mapped domains.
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

// Domains additionally refuse '%', DEL and every C0 control.
bool forbidden_domain_code_point(char c) {
    auto u = static_cast<unsigned char>(c);
    return forbidden_host_code_point(c) || u <= 0x1F || c == '%' || u == 0x7F;
}

// The UTS #46 processor, built once: non-transitional (ß and ς kept),
// bidi and joiner rules checked, no STD3 rules (the host parser refuses
// the forbidden code points itself). The same library maps hosts inside
// the web engine, so the addresses it hands over read back the way it
// wrote them.
const UIDNA* uts46() {
    // Opened once as a function-local static, which the language initialises thread-safely, and
    // never closed. A failed open leaves null, and then every name that needs the processor is
    // refused.
    static const UIDNA* const processor = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* p = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                       UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                   &status);
        return U_SUCCESS(status) ? p : nullptr;
    }();
    return processor;
}

// Hosts are looked up as URLs, not checked as DNS names: hyphens anywhere
// and labels or names of any length are fine.
constexpr std::uint32_t kIgnoredIdnaErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                             UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                             UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

std::optional<std::string> domain_to_ascii(std::string_view domain) {
    // A name with an xn-- label, in any letter case, goes through the processor even when it is
    // ASCII, so its punycode is decoded and checked; any other ASCII name is only lower-cased.
    bool has_ace_label = false;
    for (auto label : split(domain, '.'))
        if (starts_with_ci(label, "xn--")) has_ace_label = true;
    if (is_ascii(domain) && !has_ace_label) {
        // An empty name gives no host, and the caller reports it as an invalid host.
        if (domain.empty()) return std::nullopt;
        return ascii_lower(domain);
    }

    const UIDNA* idna = uts46();
    // The limit keeps the buffer size below (twice the length plus 64) and the length passed to
    // ICU within int32_t.
    if (idna == nullptr || domain.size() > static_cast<std::size_t>(INT32_MAX / 4)) return std::nullopt;
    const auto length = static_cast<std::int32_t>(domain.size());
    // Mapping can lengthen a name (one code point may become several, then
    // punycode); retry once with the size the first call reports.
    std::string out(domain.size() * 2 + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        const std::int32_t n = uidna_nameToASCII_UTF8(idna, domain.data(), length, out.data(),
                                                      static_cast<std::int32_t>(out.size()), &info, &status);
        // On overflow n holds the length needed, so the buffer grows to n + 1; if the second
        // attempt fails too, the U_FAILURE check refuses the name.
        if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
            out.assign(static_cast<std::size_t>(n) + 1, '\0');
            continue;
        }
        // Any IDNA error other than the length and hyphen errors in kIgnoredIdnaErrors refuses the
        // name, as does an empty result.
        if (U_FAILURE(status) || (info.errors & ~kIgnoredIdnaErrors) != 0 || n <= 0) return std::nullopt;
        out.resize(static_cast<std::size_t>(n));
        if (!is_ascii(out)) return std::nullopt;
        return out;
    }
    return std::nullopt;
}

// ----------------------------------------------------------- IPv4/IPv6 --

// Parses one IPv4 part; values beyond 2^32 saturate, which still fails
// every range check that follows.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
    if (s.empty()) return std::nullopt;
    unsigned radix = 10;
    // The prefix picks the radix: "0x1F" is hex 31, "017" is octal 15 and "17" is decimal; "0x"
    // alone leaves no digits and yields 0.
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
        // Capping at 2^40 keeps value * radix far from 64-bit overflow, however long the part is.
        if (value > (std::uint64_t{1} << 40)) value = std::uint64_t{1} << 40;
    }
    return value;
}

// Decides whether a domain must be read as IPv4. After one trailing empty label is dropped, the
// last label counts as a number if it is all decimal digits or parses as an IPv4 part, hex and
// octal included. "example.1" and "a.0x10." end in a number; "1.com" does not.
bool ends_in_number(std::string_view host) {
    auto parts = split(host, '.');
    if (parts.back().empty()) {
        // An empty host has a single empty label and does not end in a number.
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
    // One trailing dot is allowed, so "1.2.3.4." reads as four parts.
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto n = parse_ipv4_number(part);
        if (!n) return std::nullopt;
        numbers.push_back(*n);
    }
    // Every part but the last must fit in one byte; the last part fills all the remaining bytes.
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return std::nullopt;
    // With k parts the last part may use 8*(5-k) bits: 32 bits for one part, 8 bits for four.
    // Example: "127.1" gives 127 and 1; since 1 < 2^24, the address is (127 << 24) + 1, written
    // 127.0.0.1.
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

// Parses the text between the brackets as up to eight 16-bit pieces. compress records the piece
// index where "::" appeared, and a dotted IPv4 tail fills two pieces. The pieces written after
// "::" are then moved to the end of the array, and the result is serialised in bracketed,
// compressed form.
std::optional<std::string> parse_ipv6(std::string_view in) {
    std::array<std::uint16_t, 8> address{};
    std::size_t piece = 0;
    std::optional<std::size_t> compress;
    std::size_t p = 0;
    auto at = [&](std::size_t i) -> char { return i < in.size() ? in[i] : '\0'; };
    const std::size_t n = in.size();
    // A leading ':' is valid only as the start of "::".
    if (at(p) == ':') {
        if (p + 1 >= n || at(p + 1) != ':') return std::nullopt;
        p += 2;
        compress = ++piece;
    }
    while (p < n) {
        if (piece == 8) return std::nullopt;
        // The separator after a piece has already been consumed, so a ':' here is the second half
        // of "::"; a second "::" is refused.
        if (in[p] == ':') {
            if (compress) return std::nullopt;
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0, length = 0;
        // Reads at most four hex digits per piece; a fifth is left unread and then fails the
        // separator check below.
        while (length < 4 && p < n && is_ascii_hex(in[p])) {
            value = value * 0x10 + static_cast<unsigned>(hex_value(in[p]));
            ++p;
            ++length;
        }
        // A '.' after the digits shows they were the first IPv4 number, so p steps back to re-read
        // them as decimal; the IPv4 tail needs room for two pieces.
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
                    // A decimal number may not have a leading zero: "01" is refused, while "0"
                    // alone is accepted.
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
            // A ':' at the very end, as in "1:", is refused; "1::" is accepted because its second
            // ':' is read as "::".
            if (p >= n) return std::nullopt;
        } else if (p < n) {
            return std::nullopt;
        }
        address[piece] = static_cast<std::uint16_t>(value);
        ++piece;
    }
    // Example: "1::2" ends with pieces [1, 2, 0, ...], piece 2 and compress 1. One swap moves the
    // 2 from index 1 to index 7, giving 1:0:0:0:0:0:0:2.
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
    // best_len starts at 1, so only runs of two or more zero pieces qualify; the strict > keeps
    // the first of two equally long runs.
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
            // The ':' after the previous piece is already written, so this ':' completes "::"; at
            // index 0 both colons come from here. 1:0:0:0:0:0:0:0 becomes [1::], and all zeros
            // become [::].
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

// Handles three kinds of host. Bracketed text is IPv6. For a non-special scheme the text is an
// opaque host: forbidden characters are refused and controls and non-ASCII bytes are
// percent-encoded. For a special scheme the text is percent-decoded, checked as UTF-8, mapped to
// ASCII and checked again, then read as IPv4 when it ends in a number.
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
    // Decoding comes first, so "%41.com" and "A.com" give the same host "a.com", and an encoded
    // forbidden character is caught by the check after mapping.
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
    // Dots may be percent-encoded in either letter case: "%2E" counts as ".", and ".%2e" counts as
    // "..".
    return s == "." || iequals(s, "%2e");
}
bool is_double_dot(std::string_view s) {
    return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}
// '|' is accepted as a drive separator here, as in "C|"; the normalised form allows only ':'.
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

// A file URL's lone drive-letter segment is never popped, so ".." cannot climb above the drive.
void shorten_path(Record& r) {
    if (r.scheme == "file" && r.path.size() == 1 && is_normalized_windows_drive_letter(r.path[0])) return;
    if (!r.path.empty()) r.path.pop_back();
}

// Parses the path from `in` (the part after the host or scheme) up to '?'
// or '#'; returns the index where it stopped.
std::size_t parse_path(Record& r, std::string_view in, std::size_t p, bool special) {
    // Each '/' (or backslash for special schemes) ends a segment, which is then resolved: ".."
    // pops the previous segment, "." is dropped, and anything else is appended. A "." or ".." at
    // the very end still leaves an empty segment, so "/a/.." gives "/" and "/a/." gives "/a/".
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
                // Only the first segment of a file path can be a drive letter; "C|" is normalised
                // to "C:".
                if (r.scheme == "file" && r.path.empty() && is_windows_drive_letter(buffer)) buffer[1] = ':';
                r.path.push_back(buffer);
            }
            buffer.clear();
            if (!slash) return p;
            continue;
        }
        // Each byte is encoded on its own; every byte of a multi-byte character is above 0x7E, so
        // each becomes its own %XX.
        percent_encode_into(buffer, in.substr(p, 1), EncodeSet::Path);
    }
}

void parse_query_and_fragment(Record& r, std::string_view in, std::size_t p, bool special) {
    if (p < in.size() && in[p] == '?') {
        // The query runs to the first '#'. Any later '#' stays in the fragment unescaped, because
        // the fragment set does not include '#'.
        std::size_t hash = in.find('#', p + 1);
        std::string_view q =
            in.substr(p + 1, hash == std::string_view::npos ? std::string_view::npos : hash - p - 1);
        r.query.emplace();
        // Special schemes also escape the apostrophe in the query.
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

// Splits an absolute URL into a Record. Leading and trailing C0 controls and spaces are trimmed
// and every tab, CR and LF is dropped. The text must then be valid UTF-8 and start with a scheme.
// Parsing then takes one of four routes: file, with an authority, a path after a single slash, or
// an opaque path.
Result<Record> parse_record(std::string_view raw) {
    while (!raw.empty() && is_c0_or_space(raw.front())) raw.remove_prefix(1);
    while (!raw.empty() && is_c0_or_space(raw.back())) raw.remove_suffix(1);
    std::string input;
    input.reserve(raw.size());
    // Tabs and newlines are removed anywhere, so a newline in the middle of "http" is simply
    // dropped.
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
    // A scheme is a letter followed by letters, digits, '+', '-' or '.', and must end in ':';
    // "1http:" and "http//x" have no scheme.
    if (p >= in.size() || in[p] != ':') return parse_error("no scheme");
    r.scheme = ascii_lower(in.substr(0, p));
    ++p;
    const bool special = Url::is_special(r.scheme);
    auto is_slash = [&](std::size_t i) {
        return i < in.size() && (in[i] == '/' || (special && in[i] == '\\'));
    };
    // The authority runs to the first '/', '?' or '#', or, for special schemes, the first
    // backslash.
    auto authority_end = [&](std::size_t i) {
        while (i < in.size() && in[i] != '/' && in[i] != '?' && in[i] != '#' && !(special && in[i] == '\\'))
            ++i;
        return i;
    };

    if (r.scheme == "file") {
        // A file URL always has a host, left empty unless the authority names one.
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
        // Brackets are tracked so that the colons of an IPv6 literal are not taken for the port
        // separator: "[::1]:8080" splits at the colon after ']'.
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
                    // The range is checked after every digit, so a long run of digits cannot
                    // overflow the 32-bit value.
                    port = port * 10 + static_cast<std::uint32_t>(c - '0');
                    if (port > 65535) return parse_error("port out of range");
                }
                if (Url::default_port(r.scheme) != port) r.port = static_cast<std::uint16_t>(port);
            }
        }
        p = end;
        if (special) {
            // One slash after the authority starts the path. A special URL with no path still gets
            // one empty segment, which is serialised as "/".
            if (is_slash(p)) ++p;
            p = parse_path(r, in, p, true);
        } else if (p < in.size() && in[p] == '/') {
            p = parse_path(r, in, p + 1, false);
        }
        parse_query_and_fragment(r, in, p, special);
        return r;
    }

    // Without an authority, a leading '/' begins a segmented path, as in "foo:/a/b".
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
    // Example: "mailto:a@b?subject=x" gets the opaque path "a@b" and the query "subject=x".
    percent_encode_into(r.opaque_path, in.substr(p, end - p), EncodeSet::C0Control);
    parse_query_and_fragment(r, in, end, false);
    return r;
}

}  // namespace

// Copies the record into the Url's fields and builds href in one pass: the scheme and ':', then
// "//" with credentials, host and port when there is a host, then the path, "?query" and
// "#fragment". A segmented path gets a '/' before each segment, so [""] gives "/" and ["a", "b"]
// gives "/a/b".
Result<Url> Url::parse(std::string_view text) {
    auto parsed = parse_record(text);
    if (!parsed) return parsed.error();
    Record& r = *parsed;

    Url u;
    u.scheme_ = r.scheme;
    u.username_ = r.username;
    u.password_ = r.password;
    // has_host_ tells "no host" apart from an empty host, which host_ alone cannot show.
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
    // A blob URL takes the origin of the URL in its path, but only for http and https; any other
    // blob URL has an opaque origin.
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
    // Two opaque origins never compare equal, even for the same URL, because a must hold a value.
    return a && a == tuple_origin(other);
}

std::optional<std::uint16_t> Url::default_port(std::string_view s) {
    if (s == "http" || s == "ws") return 80;
    if (s == "https" || s == "wss") return 443;
    if (s == "ftp") return 21;
    return std::nullopt;
}

bool Url::is_special(std::string_view s) {
    // The special schemes are http, https, ws, wss, ftp and file; they get domain host parsing,
    // backslash treated as a slash, and the special query set.
    return default_port(s).has_value() || s == "file";
}

}  // namespace tolvane
