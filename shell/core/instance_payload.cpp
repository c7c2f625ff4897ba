/*
 * Converts a working folder and argument list to the byte message a later start sends to the
 * running instance, and back. sanitize_utf8 walks the bytes with valid_sequence, copying each
 * well-formed UTF-8 sequence and replacing each maximal ill-formed subpart once. Encoding joins
 * the pieces with 0x00 bytes. Decoding picks the separator by data id, cleans the bytes, then
 * splits them, and the first piece becomes the folder.
 */
#include "instance_payload.hpp"

#include <unistd.h>

#include <cerrno>
#include <vector>

namespace tolvane {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence starting at s[i], or 0 when the bytes
// there are not one; `consumed` then holds the maximal subpart to replace.
std::size_t valid_sequence(std::string_view s, std::size_t i, std::size_t& consumed) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    std::size_t need = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (b0 < 0x80) {
        return 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        // Only the byte right after the lead is narrowed: after E0 it must be A0–BF, after ED
        // 80–9F, after F0 90–BF and after F4 80–8F. The loop resets the range to 80–BF once that
        // byte passes.
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        // Bytes 80–C1 and F5–FF never begin a sequence, so each one is replaced on its own.
        consumed = 1;
        return 0;
    }
    std::size_t k = 1;
    for (; k <= need; ++k) {
        // Input that ends mid-sequence: E2 82 at the end passes k=1 and stops at k=2, so both
        // bytes become one replacement.
        if (i + k >= s.size()) break;
        const unsigned char b = byte(i + k);
        if (b < lo || b > hi) break;
        lo = 0x80;
        hi = 0xBF;
    }
    if (k > need) return need + 1;
    consumed = k;
    return 0;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            // The last piece is whatever follows the final separator, so empty text or a trailing
            // separator yields an empty piece, and the vector is never empty.
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

}  // namespace

std::string sanitize_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t consumed = 0;
        const std::size_t n = valid_sequence(bytes, i, consumed);
        if (n > 0) {
            out.append(bytes.substr(i, n));
            i += n;
        } else {
            out.append(kReplacement);
            i += consumed;
        }
    }
    return out;
}

std::string current_working_folder() {
    std::vector<char> buffer(4096);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) return std::string(buffer.data());
        // Only a too-small buffer is retried, doubling from 4096 up to 1 MiB. Any other error, or
        // a failure at that size, gives an empty string.
        if (errno != ERANGE || buffer.size() >= (std::size_t{1} << 20)) return {};
        buffer.resize(buffer.size() * 2);
    }
}

std::string encode_instance_payload(std::string_view working_folder,
                                    const std::vector<std::string>& arguments) {
    std::string payload = sanitize_utf8(working_folder);
    for (const auto& argument : arguments) {
        payload.push_back('\0');
        payload.append(sanitize_utf8(argument));
    }
    return payload;
}

std::optional<InstancePayload> decode_instance_payload(std::uint32_t data_id, std::string_view bytes) {
    char separator = '\0';
    if (data_id == INSTANCE_MESSAGE_ID) {
        separator = '\0';
    } else if (data_id == LEGACY_INSTANCE_MESSAGE_ID) {
        // Legacy data ends at the first 0x00, or runs to the end when there is none, because find
        // then returns npos.
        bytes = bytes.substr(0, bytes.find('\0'));
        separator = '|';
    } else {
        return std::nullopt;
    }
    // Replacement never produces 0x00 or "|", so splitting after decoding
    // sees the same separators as the raw bytes.
    const std::string text = sanitize_utf8(bytes);
    InstancePayload payload;
    if (text.empty()) return payload;
    // Because split returns at least one piece, front() always exists. For example, "/h\0a\0b"
    // gives folder "/h" and arguments "a" and "b".
    auto pieces = split(text, separator);
    payload.working_folder = std::string(pieces.front());
    for (std::size_t i = 1; i < pieces.size(); ++i) payload.arguments.emplace_back(pieces[i]);
    return payload;
}

}  // namespace tolvane
