/*
 * Checks which install folders count as development builds, and that only those get no
 * notification identity. Other folders get the given identifier unchanged. It also checks that
 * body markup escaping touches only markup characters.
 */
#include "notification_format.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

TEST(NotificationIdentity, DevelopmentFoldersHaveNone) {
    char tmpl[] = "/tmp/tolvane-id-XXXXXX";
    // g_mkdtemp fills in the X's of the template in place, so each run gets its own fresh tree.
    const fs::path root = g_mkdtemp(tmpl);
    fs::create_directories(root / "src/build/other/tests/e2e");
    // The CMakeCache.txt file makes src/build/other a build tree, and the folders below it count
    // as development too.
    std::ofstream(root / "src/build/other/CMakeCache.txt") << "# cache\n";
    fs::create_directories(root / "opt/tolvane/bin");

    const std::pair<std::string, bool> cases[] = {
        {"/home/u/tolvane/build/debug", true},
        {"/home/u/tolvane/build/release/", true},
        {"/home/u/tolvane/build/Release", false},  // exact, case-sensitive
        {"/home/u/tolvane/build/debugx", false},
        {"/home/u/tolvane/mybuild/debug", false},
        {(root / "src/build/other").string(), true},            // a CMake build tree
        {(root / "src/build/other/tests/e2e").string(), true},  // anywhere inside it
        {(root / "opt/tolvane/bin").string(), false},
        {"/usr/bin", false},
        {"build/debug", false},  // relative: no leading "/"
        {"", false},
    };
    for (const auto& [dir, development] : cases) {
        EXPECT_EQ(tolvane::is_development_build_dir(dir), development) << dir;
        const auto identity = tolvane::notification_identity(dir, "com.fenquol.tolvane.panel");
        EXPECT_EQ(identity.has_value(), !development) << dir;
        if (identity) {
            EXPECT_EQ(*identity, "com.fenquol.tolvane.panel");
        }
    }
    // Removes the temporary tree.
    fs::remove_all(root);
}

// Only <, > and & are replaced. Quotes and non-ASCII text are left as they are.
TEST(EscapeBodyMarkup, OnlyMarkupCharactersChange) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"plain \"quoted\" 'text' ş", "plain \"quoted\" 'text' ş"},
        {"<b>kalın</b> & co", "&lt;b&gt;kalın&lt;/b&gt; &amp; co"},
        {"&amp;", "&amp;amp;"},  // already-escaped text is shown as typed too
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(tolvane::escape_body_markup(input), expected) << input;
    }
}

}  // namespace
