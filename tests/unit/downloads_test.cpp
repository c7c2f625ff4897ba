#include "downloads.hpp"
#include "fakes.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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

    // No Downloads folder: the proposal stands.
    tolvane::DownloadRecord none{f.app, std::nullopt};
    tolvane::DownloadEvent event =
        tolvane::DownloadTargetQuery{parse("https://panel.tolvane.example/a.csv"), "/x/a.csv"};
    EXPECT_TRUE(tolvane::handle_download(none, event));
    EXPECT_EQ(std::get<tolvane::DownloadTargetQuery>(event).destination, "/x/a.csv");
    EXPECT_FALSE(std::get<tolvane::DownloadTargetQuery>(event).reserved);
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
