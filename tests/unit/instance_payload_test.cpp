/*
 * Checks the single-instance payload codec. decode_instance_payload turns a data id and bytes into
 * a working folder plus argument list, or nullopt for ids it does not take.
 * encode_instance_payload writes the NUL-separated form the decoder reads back, replacing invalid
 * UTF-8 on the way. A last test changes the process's working folder to show
 * current_working_folder reporting an empty string once that folder is gone, then restores it.
 */
#include "instance_payload.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

using namespace std::string_literals;
using tolvane::InstancePayload;

namespace {

// expected is nullopt when the decoder must ignore the id altogether.
struct DecodeCase {
    const char* name;
    std::uint32_t data_id;
    std::string bytes;
    std::optional<InstancePayload> expected;
};

// The UTF-8 encoding of U+FFFD, the replacement character used for every invalid sequence.
const std::string kFffd = "\xEF\xBF\xBD";

TEST(InstancePayload, DecodeTable) {
    // With 1543 the first NUL-separated field is the folder and each later field an argument. With
    // 1542 only the text before the first NUL counts, split on '|'.
    const DecodeCase cases[] = {
        {"current form", 1543, "/home/u\0/usr/bin/tolvane\0--x"s,
         InstancePayload{"/home/u", {"/usr/bin/tolvane", "--x"}}},
        {"only the working folder", 1543, "/home/u", InstancePayload{"/home/u", {}}},
        {"empty data", 1543, "", InstancePayload{"", {}}},
        {"empty data, legacy", 1542, "", InstancePayload{"", {}}},
        {"adjacent separators keep an empty argument", 1543, "d\0a\0\0b"s,
         InstancePayload{"d", {"a", "", "b"}}},
        {"trailing separator gives a final empty argument", 1543, "d\0a\0"s, InstancePayload{"d", {"a", ""}}},
        {"lone separator", 1543, "\0"s, InstancePayload{"", {""}}},
        {"pipe is plain text in the current form", 1543, "dir|x|y", InstancePayload{"dir|x|y", {}}},
        {"legacy form stops at the first NUL", 1542, "dir|x|y\0junk|z"s, InstancePayload{"dir", {"x", "y"}}},
        {"legacy form without NUL uses everything", 1542, "dir|x||", InstancePayload{"dir", {"x", "", ""}}},
        {"legacy form starting with NUL", 1542, "\0dir|x"s, InstancePayload{"", {}}},
        {"invalid UTF-8 becomes U+FFFD", 1543,
         "a\xFF"
         "b\0\xC3"s,
         InstancePayload{"a" + kFffd + "b", {kFffd}}},
        {"truncated sequence is one replacement", 1543,
         "\xE2\x82"
         "x"s,
         InstancePayload{kFffd + "x", {}}},
        {"surrogate encodings are invalid", 1543, "\xED\xA0\x80"s,
         InstancePayload{kFffd + kFffd + kFffd, {}}},
        {"valid multibyte kept", 1543, "\xC3\xBC\0\xF0\x9F\x98\x80"s,
         InstancePayload{"\xC3\xBC", {"\xF0\x9F\x98\x80"}}},
        {"other id ignored", 1544, "dir\0x"s, std::nullopt},
        {"zero id ignored", 0, "dir", std::nullopt},
    };
    // The optionals compare directly, so a wrong nullopt and a wrong value both fail.
    for (const auto& c : cases) {
        EXPECT_EQ(tolvane::decode_instance_payload(c.data_id, c.bytes), c.expected) << c.name;
    }
}

TEST(InstancePayload, EncodeAndRoundTrip) {
    const std::vector<std::string> args = {"/usr/bin/tolvane", "", "a b", "\xC3\xBC"};
    const std::string encoded = tolvane::encode_instance_payload("/w", args);
    // Fields are joined by one NUL each with none trailing: the empty argument shows as two
    // adjacent NULs.
    EXPECT_EQ(encoded, "/w\0/usr/bin/tolvane\0\0a b\0\xC3\xBC"s);
    EXPECT_EQ(tolvane::decode_instance_payload(1543, encoded), (InstancePayload{"/w", args}));

    // A start with just the program path.
    EXPECT_EQ(tolvane::encode_instance_payload("/w", {"prog"}), "/w\0prog"s);
    // Invalid bytes in the folder or an argument are replaced before sending.
    EXPECT_EQ(tolvane::encode_instance_payload("/\xFE", {"\x80x"}), "/" + kFffd + "\0"s + kFffd + "x");
}

TEST(InstancePayload, WorkingFolderEmptyWhenUnreadable) {
    // mkdtemp fills in the XXXXXX in place, so templ then names the created directory.
    char templ[] = "/tmp/tolvane-cwd-XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    const std::string before = tolvane::current_working_folder();
    ASSERT_FALSE(before.empty());
    ASSERT_EQ(::chdir(templ), 0);
    EXPECT_EQ(tolvane::current_working_folder(), templ);
    ASSERT_EQ(::rmdir(templ), 0);
    // The process still stands in the removed directory, and reading its path now gives the empty
    // string.
    EXPECT_EQ(tolvane::current_working_folder(), "");
    // Returns to the starting folder so later tests do not run inside a deleted directory.
    ASSERT_EQ(::chdir(before.c_str()), 0);
}

}  // namespace
