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

TEST(HandleDownload, TargetGoesToAFreeNameInTheDownloadsFolder) {
    if (!Url::parse("https://a.example/")) GTEST_SKIP() << "URL parser not available";
    Fixture f;
    const fs::path downloads = f.root / "Downloads";  // missing: created
    tolvane::DownloadRecord record{f.app, downloads.string()};

    struct Case {
        const char* url;
        const char* proposed;
        const char* expected;
    };
    const Case cases[] = {
        {"https://panel.tolvane.example/r/1", "/root/Downloads/report.pdf", "report.pdf"},
        {"https://panel.tolvane.example/r/1", "/root/Downloads/report.pdf", "report (1).pdf"},
        {"https://panel.tolvane.example/files/my%20report.pdf", "", "my%20report.pdf"},
        {"https://panel.tolvane.example/files/", "", "indirme"},
        {"data:text/plain,hi", "", "indirme (1)"},
    };
    for (const auto& c : cases) {
        tolvane::DownloadEvent event = tolvane::DownloadTargetQuery{parse(c.url), c.proposed};
        EXPECT_TRUE(tolvane::handle_download(record, event));
        EXPECT_EQ(std::get<tolvane::DownloadTargetQuery>(event).destination,
                  (downloads / c.expected).string())
            << c.url;
        EXPECT_TRUE(std::get<tolvane::DownloadTargetQuery>(event).reserved) << c.url;
    }
    EXPECT_TRUE(f.app->notifications.empty());
}

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Without a Downloads folder the file stays where the web view proposed,
// but under the same rule: the engine deletes a file it fails to write
// over, so an existing file must never be its destination.
TEST(HandleDownload, WithoutADownloadsFolderTheProposedFolderGetsAFreeNameToo) {
    if (!Url::parse("https://a.example/")) GTEST_SKIP() << "URL parser not available";
    Fixture f;
    const fs::path home = f.root / "home";
    fs::create_directory(home);
    std::ofstream(home / "rapor.pdf", std::ios::binary) << "precious";
    tolvane::DownloadRecord none{f.app, std::nullopt};

    struct Case {
        const char* url;
        std::string proposed;
        const char* expected;
    };
    const Case cases[] = {
        {"https://panel.tolvane.example/r/1", (home / "rapor.pdf").string(), "rapor (1).pdf"},
        {"https://panel.tolvane.example/r/1", (home / "rapor.pdf").string(), "rapor (2).pdf"},
        {"https://panel.tolvane.example/a.csv", (home / "a.csv").string(), "a.csv"},
        {"https://panel.tolvane.example/a.csv", (home / "a.csv").string(), "a (1).csv"},
        // A proposal without a name takes the address's, as with a folder.
        {"https://panel.tolvane.example/files/b.txt", (home / "").string(), "b.txt"},
    };
    for (const auto& c : cases) {
        tolvane::DownloadEvent event = tolvane::DownloadTargetQuery{parse(c.url), c.proposed};
        EXPECT_TRUE(tolvane::handle_download(none, event)) << c.proposed;
        const auto& answer = std::get<tolvane::DownloadTargetQuery>(event);
        EXPECT_EQ(answer.destination, (home / c.expected).string());
        EXPECT_TRUE(answer.reserved) << c.expected;
        EXPECT_TRUE(fs::is_regular_file(answer.destination));
    }
    EXPECT_EQ(read(home / "rapor.pdf"), "precious");
}

// Where no file can be reserved the download is not started, rather than
// handed to the engine with a path it may delete or cannot write.
TEST(HandleDownload, NoReservationNoDownload) {
    if (!Url::parse("https://a.example/")) GTEST_SKIP() << "URL parser not available";
    Fixture f;
    const fs::path file = f.root / "plain";
    std::ofstream(file, std::ios::binary) << "precious";
    const Url url = parse("https://panel.tolvane.example/a.csv");

    struct Case {
        std::optional<std::string> folder;
        std::string proposed;
    };
    const Case cases[] = {
        {(file / "Downloads").string(), "/elsewhere/a.csv"},  // folder under a file
        {file.string(), "/elsewhere/a.csv"},                  // the folder is a file
        {std::nullopt, (file / "a.csv").string()},            // proposal under a file
        {std::nullopt, "a.csv"},                              // proposal without a folder
    };
    for (const auto& c : cases) {
        tolvane::DownloadRecord record{f.app, c.folder};
        tolvane::DownloadEvent event = tolvane::DownloadTargetQuery{url, c.proposed};
        EXPECT_FALSE(tolvane::handle_download(record, event)) << c.proposed;
        EXPECT_FALSE(std::get<tolvane::DownloadTargetQuery>(event).reserved) << c.proposed;
    }
    EXPECT_EQ(read(file), "precious");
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
