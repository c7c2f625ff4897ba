#include "downloads.hpp"
#include "fakes.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tolvane::Result;
using tolvane::Url;

using NotifyingApp = tolvane::testing::RecordingApp;

struct Fixture {
    fs::path root;
    std::shared_ptr<NotifyingApp> app = std::make_shared<NotifyingApp>();
    Fixture() {
        char tmpl[] = "/tmp/tolvane-dlh-XXXXXX";
        root = g_mkdtemp(tmpl);
    }
    ~Fixture() { fs::remove_all(root); }
};

Url parse(const char* text) {
    return *Url::parse(text);
}

// The handler names the destination only: it makes, reserves and opens
// nothing (the shell writes elsewhere until the file is whole), so a name
// already taken is the shell's to settle.
TEST(HandleDownload, TargetGoesToTheDownloadsFolderUnderItsName) {
    if (!Url::parse("https://a.example/")) GTEST_SKIP() << "URL parser not available";
    Fixture f;
    const fs::path downloads = f.root / "Downloads";
    const fs::path home = f.root / "home";
    fs::create_directory(home);
    std::ofstream(home / "rapor.pdf", std::ios::binary) << "precious";

    struct Case {
        std::optional<std::string> folder;
        const char* url;
        std::string proposed;
        std::string expected;
    };
    const Case cases[] = {
        {downloads.string(), "https://panel.tolvane.example/r/1", "/root/Downloads/report.pdf",
         (downloads / "report.pdf").string()},
        {downloads.string() + "/", "https://panel.tolvane.example/r/1", "/root/Downloads/report.pdf",
         (downloads / "report.pdf").string()},
        {downloads.string(), "https://panel.tolvane.example/files/my%20report.pdf", "",
         (downloads / "my%20report.pdf").string()},
        {downloads.string(), "https://panel.tolvane.example/files/", "", (downloads / "indirme").string()},
        {downloads.string(), "data:text/plain,hi", "", (downloads / "indirme").string()},
        // Without a Downloads folder: the proposal's folder, and the name
        // chosen as with one. A user's file of that name is not looked at.
        {std::nullopt, "https://panel.tolvane.example/r/1", (home / "rapor.pdf").string(),
         (home / "rapor.pdf").string()},
        {std::nullopt, "https://panel.tolvane.example/files/b.txt", (home / "").string(),
         (home / "b.txt").string()},
        // A proposal without a folder: no folder to go to; the shell then
        // cancels the download.
        {std::nullopt, "https://panel.tolvane.example/a.csv", "a.csv", "a.csv"},
    };
    for (const auto& c : cases) {
        tolvane::DownloadRecord record{f.app, c.folder};
        tolvane::DownloadEvent event = tolvane::DownloadTargetQuery{parse(c.url), c.proposed};
        EXPECT_TRUE(tolvane::handle_download(record, event)) << c.url;
        EXPECT_EQ(std::get<tolvane::DownloadTargetQuery>(event).destination, c.expected) << c.url;
    }
    EXPECT_FALSE(fs::exists(downloads));
    EXPECT_EQ(std::distance(fs::directory_iterator(home), fs::directory_iterator{}), 1);
    EXPECT_TRUE(f.app->notifications.empty());
}

TEST(HandleDownload, OnlyCompletedDownloadsAreAnnounced) {
    if (!Url::parse("https://a.example/")) GTEST_SKIP() << "URL parser not available";
    Fixture f;
    tolvane::DownloadRecord record{f.app, f.root.string()};
    const Url url = parse("https://panel.tolvane.example/r.pdf");
    std::vector<tolvane::DownloadEvent> events = {
        tolvane::DownloadOutcome{url, std::nullopt, false},     // interrupted
        tolvane::DownloadOutcome{url, "/d/rapor ş.pdf", true},  // resumed, completed
        tolvane::DownloadOutcome{url, std::nullopt, true},      // no path: nothing
        tolvane::DownloadOutcome{url, "/d/<b>&amp;.txt", true},
        tolvane::DownloadOutcome{url, "/d/bad\xFF.bin", true},
    };
    for (auto& e : events) EXPECT_TRUE(tolvane::handle_download(record, e));
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"İndirme tamamlandı", "rapor ş.pdf İndirilenler klasörüne kaydedildi."},
        {"İndirme tamamlandı", "<b>&amp;.txt İndirilenler klasörüne kaydedildi."},
        {"İndirme tamamlandı", "bad\xEF\xBF\xBD.bin İndirilenler klasörüne kaydedildi."},
    };
    EXPECT_EQ(f.app->notifications, expected);
}

}  // namespace
