#include "download_names.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "test_files.hpp"

namespace {

namespace fs = std::filesystem;

struct NameCase {
    const char* proposed;
    const char* path;
    bool opaque;
    const char* expected;
};

TEST(ChooseDownloadName, ProposalThenLastSegmentThenFallback) {
    const NameCase cases[] = {
        {"/home/u/Downloads/report.pdf", "/files/other.pdf", false, "report.pdf"},
        {"/tmp/x/", "/files/my%20report.pdf", false, "my%20report.pdf"},  // escape kept
        {"", "/files/report.pdf", false, "report.pdf"},
        {"", "/files/", false, "indirme"},  // empty segment would name the folder
        {"", "/", false, "indirme"},
        {"", "text/plain;base64,SGk=", true, "indirme"},                 // data:
        {"", "https://panel.tolvane.example/1b2c-44", true, "indirme"},  // blob:
        {"/tmp/x/..", "/a/b.txt", false, "b.txt"},
        {"rapor ş.xlsx", "/", false, "rapor ş.xlsx"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tolvane::choose_download_name(c.proposed, c.path, c.opaque), c.expected)
            << c.proposed << " | " << c.path;
    }
}

TEST(ChooseDownloadName, FromParsedAddresses) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://panel.tolvane.example/files/my%20report.pdf", "my%20report.pdf"},
        {"https://panel.tolvane.example/files/", "indirme"},
        {"data:text/plain,hello", "indirme"},
        {"blob:https://panel.tolvane.example/1b2c", "indirme"},
    };
    for (const auto& [address, expected] : cases) {
        auto url = tolvane::Url::parse(address);
        if (!url) GTEST_SKIP() << "URL parser not available: " << url.error().message;
        EXPECT_EQ(tolvane::choose_download_name("", *url), expected) << address;
    }
}

// "öğüşçı-" x 20 + "öğüşçı.pdf": 150 characters, 276 bytes, the kind of
// name a report of the panel gets.
std::string long_turkish_name() {
    std::string name;
    for (int i = 0; i < 20; ++i) name += "öğüşçı-";
    return name + "öğüşçı.pdf";
}

std::string repeat(const std::string& text, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += text;
    return out;
}

TEST(FitDownloadName, ShortensTheStemInWholeCharactersAndKeepsTheRest) {
    struct Case {
        std::string name;
        unsigned copy;
        std::size_t max;
        std::string expected;
    };
    const Case cases[] = {
        // Byte limits: exactly at the limit, one over.
        {"report.pdf", 0, 10, "report.pdf"},
        {"report.pdf", 0, 9, "repor.pdf"},
        {"report.pdf", 1, 14, "report (1).pdf"},
        {"report.pdf", 1, 13, "repor (1).pdf"},  // the copy's " (N)" makes room
        {"report.pdf", 12, 13, "repo (12).pdf"},
        {"archive.tar.gz", 0, 10, "archive.gz"},      // only the last extension is one
        {".profile_of_user", 1, 12, ".profile (1)"},  // a leading dot is the stem's
        {"indirme", 3, 9, "indir (3)"},
        // Multi-byte characters are never split: ö ğ (2 bytes), € (3), 😀 (4).
        {"öğüş.txt", 0, 12, "öğüş.txt"},
        {"öğüş.txt", 0, 11, "öğü.txt"},
        {"öğüş.txt", 0, 10, "öğü.txt"},
        {"€€€.txt", 0, 12, "€€.txt"},
        {"€€€.txt", 0, 11, "€€.txt"},
        {"😀😀.txt", 0, 11, "😀.txt"},
        {"😀😀.txt", 1, 15, "😀 (1).txt"},
        // Bytes that are not UTF-8 are cut where the limit falls.
        {"\xFF\xFE\xFD\xFC\xFB.bin", 0, 8, "\xFF\xFE\xFD\xFC.bin"},
        {"a\x80\x80\x80\x80\x80\x80.bin", 0, 8, "a\x80\x80\x80.bin"},
        // A cut never leaves a name of the folder itself or its parent.
        {"..😀", 0, 4, "indi"},
        // An "extension" that would take most of the room is cut with the rest.
        {"a." + repeat("x", 50), 0, 20, "a." + repeat("x", 18)},
        {"a." + repeat("x", 50), 2, 20, "a." + repeat("x", 14) + " (2)"},
        // The names of the fault: 244 bytes is the most a name may have
        // beside the engine's ".wkdownload" under a 255-byte limit.
        {repeat("a", 240) + ".pdf", 0, 244, repeat("a", 240) + ".pdf"},
        {repeat("a", 240) + ".pdf", 1, 244, repeat("a", 236) + " (1).pdf"},
        {repeat("a", 240) + ".pdf", 9999, 244, repeat("a", 233) + " (9999).pdf"},
        {long_turkish_name(), 0, 244, long_turkish_name().substr(0, 240) + ".pdf"},
        {long_turkish_name(), 1, 244, long_turkish_name().substr(0, 236) + " (1).pdf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tolvane::fit_download_name(c.name, c.copy, c.max), c.expected)
            << c.name << " copy " << c.copy << " max " << c.max;
    }
}

// Every limit from the smallest that holds a character up to the whole
// name: never longer than the limit, never empty, still UTF-8, the copy's
// mark always there, the extension kept while the stem keeps half the room.
TEST(FitDownloadName, EveryLimitGivesAValidNameWithinIt) {
    const std::string names[] = {long_turkish_name(), "😀😀😀😀😀😀😀😀.tar.gz", "rapor", ".gizli€€€€€€"};
    for (const std::string& name : names) {
        for (unsigned copy : {0U, 1U, 42U, 9999U}) {
            for (std::size_t max = 4; max <= name.size() + 8; ++max) {
                const std::string fitted = tolvane::fit_download_name(name, copy, max);
                SCOPED_TRACE(name + " copy " + std::to_string(copy) + " max " + std::to_string(max));
                EXPECT_LE(fitted.size(), max);
                EXPECT_FALSE(fitted.empty());
                EXPECT_TRUE(g_utf8_validate(fitted.data(), static_cast<gssize>(fitted.size()), nullptr));
                const std::string mark = " (" + std::to_string(copy) + ")";
                if (copy > 0 && max >= mark.size() + 4) {
                    EXPECT_NE(fitted.find(mark), std::string::npos);
                }
                if (name == long_turkish_name() && max >= mark.size() + 8) {
                    EXPECT_EQ(fitted.substr(fitted.size() - 4), ".pdf");
                }
            }
        }
    }
}

using tolvane::testing::read_text;
using tolvane::testing::TempFolder;
using tolvane::testing::write_text;

// A finished file: the bytes `text` at a path of its own in `dir`.
std::string finished(const TempFolder& dir, const std::string& text) {
    static int n = 0;
    const fs::path p = dir.path() / (".finished-" + std::to_string(++n));
    write_text(p, text);
    return p.string();
}

TEST(ClaimDownloadName, TakesTheFirstFreeNameAndNeverTouchesExistingFiles) {
    TempFolder dir;
    const std::string folder = dir.path().string();
    write_text(dir.path() / "report.pdf", "first");
    write_text(dir.path() / "report (1).pdf", "second");
    write_text(dir.path() / ".profile", "dot");

    const std::pair<const char*, const char*> cases[] = {
        {"report.pdf", "report (2).pdf"},
        {"report.pdf", "report (3).pdf"},  // the previous claim now exists
        {"new.txt", "new.txt"},
        {"archive.tar.gz", "archive.tar.gz"},
        {"archive.tar.gz", "archive.tar (1).gz"},
        {".profile", ".profile (1)"},
        {"indirme", "indirme"},
        {"indirme", "indirme (1)"},
    };
    for (const auto& [name, expected] : cases) {
        const std::string from = finished(dir, std::string("bytes of ") + expected);
        auto path = tolvane::claim_download_name(from, folder, name);
        ASSERT_TRUE(path) << name << ": " << path.error().message;
        EXPECT_EQ(*path, (dir.path() / expected).string());
        EXPECT_EQ(read_text(*path), std::string("bytes of ") + expected);
        EXPECT_FALSE(fs::exists(from));
    }
    EXPECT_EQ(read_text(dir.path() / "report.pdf"), "first");
    EXPECT_EQ(read_text(dir.path() / "report (1).pdf"), "second");
    EXPECT_EQ(read_text(dir.path() / ".profile"), "dot");
}

TEST(ClaimDownloadName, RefusesUnsafeNamesAndKeepsSymlinksInTheWay) {
    TempFolder dir;
    const std::string folder = dir.path().string();
    fs::create_directory(dir.path() / "sub");
    const std::string from = finished(dir, "whole");
    for (const char* bad : {"", ".", "..", "../escape.txt", "a/b"}) {
        EXPECT_FALSE(tolvane::claim_download_name(from, (dir.path() / "sub").string(), bad)) << bad;
    }
    EXPECT_FALSE(fs::exists(dir.path() / "escape.txt"));
    EXPECT_EQ(read_text(from), "whole");

    // A symlink in the way (even a dangling one) is a taken name: neither
    // followed nor replaced.
    fs::create_symlink(dir.path() / "target.txt", dir.path() / "link.txt");
    auto beside = tolvane::claim_download_name(from, folder + "/", "link.txt");
    ASSERT_TRUE(beside) << beside.error().message;
    EXPECT_EQ(*beside, (dir.path() / "link (1).txt").string());
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link.txt"));
    EXPECT_FALSE(fs::exists(dir.path() / "target.txt"));

    // Nothing to move: an error, and no name is taken.
    EXPECT_FALSE(tolvane::claim_download_name(from, folder, "gone.txt"));
    EXPECT_FALSE(fs::exists(dir.path() / "gone.txt"));
}

// A name too long for the folder lands shortened to the folder's limit,
// in whole characters and with its extension: each is made here for real.
TEST(ClaimDownloadName, LongNamesAreShortenedToFitTheFolder) {
    TempFolder dir;
    const std::string folder = dir.path().string();
    const std::string long_name = long_turkish_name();
    ASSERT_EQ(long_name.size(), 276U);
    // Control: this name really is beyond the folder's limit.
    {
        std::ofstream probe(dir.path() / long_name);
        ASSERT_FALSE(probe.is_open()) << "the file system takes 276-byte names; nothing to show";
    }
    const std::string at_limit = repeat("b", 251) + ".pdf";
    for (const std::string& name : {long_name, long_name, long_name, at_limit, at_limit}) {
        auto path = tolvane::claim_download_name(finished(dir, name), folder, name);
        ASSERT_TRUE(path) << path.error().message;
        const std::string saved = fs::path(*path).filename().string();
        EXPECT_LE(saved.size(), 255U) << saved;
        EXPECT_EQ(read_text(*path), name);
    }
    EXPECT_TRUE(fs::exists(dir.path() / (long_name.substr(0, 251) + ".pdf")));
    EXPECT_TRUE(fs::exists(dir.path() / (long_name.substr(0, 247) + " (1).pdf")));
    EXPECT_TRUE(fs::exists(dir.path() / (long_name.substr(0, 247) + " (2).pdf")));
    EXPECT_TRUE(fs::exists(dir.path() / at_limit));
    EXPECT_TRUE(fs::exists(dir.path() / (repeat("b", 247) + " (1).pdf")));
}

}  // namespace
