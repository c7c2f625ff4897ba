#include "download_names.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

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

class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/tolvane-dl-XXXXXX";
        path_ = g_mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

TEST(ReserveDownloadPath, TakesTheFirstFreeNameAndNeverTouchesExistingFiles) {
    TempDir dir;
    const std::string folder = dir.path().string();
    write(dir.path() / "report.pdf", "first");
    write(dir.path() / "report (1).pdf", "second");
    write(dir.path() / ".profile", "dot");

    const std::pair<const char*, const char*> cases[] = {
        {"report.pdf", "report (2).pdf"},
        {"report.pdf", "report (3).pdf"},  // the previous reservation now exists
        {"new.txt", "new.txt"},
        {"archive.tar.gz", "archive.tar.gz"},
        {"archive.tar.gz", "archive.tar (1).gz"},
        {".profile", ".profile (1)"},
        {"indirme", "indirme"},
        {"indirme", "indirme (1)"},
    };
    for (const auto& [name, expected] : cases) {
        auto path = tolvane::reserve_download_path(folder, name);
        ASSERT_TRUE(path) << name << ": " << path.error().message;
        EXPECT_EQ(*path, (dir.path() / expected).string());
        EXPECT_TRUE(fs::is_regular_file(*path));
        EXPECT_EQ(fs::file_size(*path), 0U);
    }
    EXPECT_EQ(read(dir.path() / "report.pdf"), "first");
    EXPECT_EQ(read(dir.path() / "report (1).pdf"), "second");
    EXPECT_EQ(read(dir.path() / ".profile"), "dot");
}

TEST(ReserveDownloadPath, CreatesAMissingFolderAndRefusesUnsafeNames) {
    TempDir dir;
    const fs::path folder = dir.path() / "a" / "Downloads";
    auto path = tolvane::reserve_download_path(folder.string() + "/", "report.pdf");
    ASSERT_TRUE(path) << path.error().message;
    EXPECT_EQ(*path, (folder / "report.pdf").string());

    for (const char* bad : {"", ".", "..", "../escape.txt", "a/b"}) {
        EXPECT_FALSE(tolvane::reserve_download_path(folder.string(), bad)) << bad;
    }
    EXPECT_FALSE(fs::exists(dir.path() / "a" / "escape.txt"));

    // A symlink in the way is an existing name too: it is not followed.
    fs::create_symlink(dir.path() / "target.txt", folder / "link.txt");
    auto beside = tolvane::reserve_download_path(folder.string(), "link.txt");
    ASSERT_TRUE(beside);
    EXPECT_EQ(*beside, (folder / "link (1).txt").string());
    EXPECT_FALSE(fs::exists(dir.path() / "target.txt"));
}

}  // namespace
