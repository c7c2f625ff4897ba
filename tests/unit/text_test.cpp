#include "text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string repeat(const std::string& s, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += s;
    return out;
}

struct TruncateCase {
    const char* name;
    std::string input;
    std::size_t n;
    std::string expected;
};

TEST(TruncateChars, CountsScalarValuesNotBytesOrUtf16Units) {
    const std::string grin = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units
    const std::string combining_e = "e\xCC\x81";  // e + U+0301: two scalar values
    const TruncateCase cases[] = {
        {"empty", "", 120, ""},
        {"shorter", "abc", 120, "abc"},
        {"ascii 130 -> 120", repeat("a", 130), 120, repeat("a", 120)},
        {"exactly the limit", repeat("b", 400), 400, repeat("b", 400)},
        {"zero", "abc", 0, ""},
        {"two-byte letters", "\xC4\xB0ndirme", 2, "\xC4\xB0n"},  // İndirme
        {"three-byte BMP", repeat("\xE2\x82\xAC", 5), 3, repeat("\xE2\x82\xAC", 3)},
        {"astral 121 -> 120", repeat(grin, 121), 120, repeat(grin, 120)},
        {"astral mixed", "a" + grin + "b", 2, "a" + grin},
        {"cluster split", combining_e, 1, "e"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tolvane::truncate_chars(c.input, c.n), c.expected) << c.name;
    }
}

}  // namespace
