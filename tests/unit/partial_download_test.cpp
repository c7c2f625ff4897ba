#include "partial_download.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "own_files.hpp"
#include "test_files.hpp"

namespace {

namespace fs = std::filesystem;
using tolvane::PartialDownload;
using tolvane::testing::PausedChild;
using tolvane::testing::read_text;
using tolvane::testing::TempFolder;
using tolvane::testing::write_text;

constexpr const char* kOwner = "com.example.app";

// What the engine does with the path it is given: the bytes so far go to
// "<path>.wkdownload", the path itself is made empty, and the whole file is
// renamed over it at the end.
void engine_writes(const std::string& path, const std::string& text, bool whole) {
    write_text(path, "");
    write_text(path + ".wkdownload", text);
    if (whole) fs::rename(path + ".wkdownload", path);
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    if (!fs::exists(folder)) return names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The hidden name the engine writes to is the owner's, with a fresh token;
// a record beside the program's data names it while the download runs.
TEST(PartialDownload, WritesUnderAHiddenNameAndTakesItsOwnNameOnlyWhenWhole) {
    TempFolder t;
    const fs::path folder = t.path() / "İndirilenler";  // missing: made
    const fs::path records = t.path() / "records";
    auto one = PartialDownload::begin(records.string(), folder.string(), kOwner);
    auto two = PartialDownload::begin(records.string(), folder.string() + "/", kOwner);
    ASSERT_TRUE(one) << one.error().message;
    ASSERT_TRUE(two) << two.error().message;
    for (const auto* d : {&*one, &*two}) {
        const std::string name = fs::path(d->path()).filename().string();
        const std::string prefix = std::string(".") + kOwner + ".partial-";
        ASSERT_EQ(name.substr(0, prefix.size()), prefix);
        const std::string token = name.substr(prefix.size());
        EXPECT_TRUE(tolvane::is_file_token(token)) << token;
        EXPECT_EQ(fs::path(d->path()).parent_path(), folder);
        EXPECT_EQ(read_text(records / token), d->path());
        EXPECT_FALSE(fs::exists(d->path())) << "the engine makes the file itself";
    }
    EXPECT_NE(one->path(), two->path());

    // Both finish with the same name: the first takes it, the second the
    // next free one; the user's file of that name stays.
    write_text(folder / "rapor (1).pdf", "the user's");
    engine_writes(one->path(), "first", false);
    EXPECT_EQ(names_in(folder).size(), 3U);
    EXPECT_FALSE(fs::exists(folder / "rapor.pdf")) << "a file under the download's name while it runs";
    engine_writes(one->path(), "first", true);
    engine_writes(two->path(), "second", true);
    auto saved_one = one->finish("rapor.pdf");
    auto saved_two = two->finish("rapor.pdf");
    ASSERT_TRUE(saved_one) << saved_one.error().message;
    ASSERT_TRUE(saved_two) << saved_two.error().message;
    EXPECT_EQ(*saved_one, (folder / "rapor.pdf").string());
    EXPECT_EQ(*saved_two, (folder / "rapor (2).pdf").string());
    EXPECT_EQ(read_text(folder / "rapor.pdf"), "first");
    EXPECT_EQ(read_text(folder / "rapor (1).pdf"), "the user's");
    EXPECT_EQ(read_text(folder / "rapor (2).pdf"), "second");
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"rapor (1).pdf", "rapor (2).pdf", "rapor.pdf"}));
    EXPECT_TRUE(names_in(records).empty());
}

TEST(PartialDownload, GivingUpRemovesWhatWasWrittenAndTheRecord) {
    TempFolder t;
    const fs::path records = t.path() / "records";
    auto d = PartialDownload::begin(records.string(), t.path().string(), kOwner);
    ASSERT_TRUE(d) << d.error().message;
    engine_writes(d->path(), "part", false);
    write_text(t.path() / "rapor.pdf", "the user's");
    d->give_up();
    EXPECT_EQ(names_in(t.path()), (std::vector<std::string>{"rapor.pdf", "records"}));
    EXPECT_TRUE(names_in(records).empty());

    // A file that cannot be moved to its name: given up, nothing left.
    auto blocked = PartialDownload::begin(records.string(), t.path().string(), kOwner);
    ASSERT_TRUE(blocked);
    engine_writes(blocked->path(), "whole", true);
    EXPECT_FALSE(blocked->finish("a/b"));
    EXPECT_EQ(names_in(t.path()), (std::vector<std::string>{"rapor.pdf", "records"}));
    EXPECT_TRUE(names_in(records).empty());
}

// Without a record (no records folder, or one that cannot be made) a
// download still goes ahead; a folder that cannot be made stops it.
TEST(PartialDownload, RecordsAreOptionalButTheFolderIsNot) {
    TempFolder t;
    write_text(t.path() / "file", "x");
    for (const std::string& records : {std::string(), (t.path() / "file" / "records").string()}) {
        auto d = PartialDownload::begin(records, (t.path() / "dl").string(), kOwner);
        ASSERT_TRUE(d) << records;
        engine_writes(d->path(), "whole", true);
        auto saved = d->finish("a.txt");
        ASSERT_TRUE(saved);
        EXPECT_EQ(read_text(*saved), "whole");
        fs::remove(*saved);
    }
    for (const std::string& folder :
         {(t.path() / "file" / "dl").string(), std::string("relative/dl"), std::string()})
        EXPECT_FALSE(PartialDownload::begin((t.path() / "records").string(), folder, kOwner)) << folder;
}

// What downloads of killed programs left goes at the next start; a running
// program's download, a download of another owner and everything a person
// put in either folder stay.
TEST(PartialDownload, TheNextStartRemovesOnlyWhatKilledDownloadsLeft) {
    TempFolder t;
    const fs::path folder = t.path() / "dl";
    const fs::path records = t.path() / "records";
    // A download in another process, left with a partial file.
    const auto start = [&] {
        return std::make_unique<PausedChild>([&] {
            auto d = PartialDownload::begin(records.string(), folder.string(), kOwner);
            if (!d) return std::string();
            engine_writes(d->path(), "part", false);
            const std::string path = d->path();
            static std::vector<PartialDownload> held;  // the child keeps it to the end
            held.push_back(std::move(*d));
            return path;
        });
    };
    std::vector<std::string> killed;
    for (int i = 0; i < 2; ++i) {
        auto child = start();
        killed.push_back(child->result());
        child->kill();
    }
    // Dropped by a live program without being finished: its lock is gone.
    std::string dropped;
    {
        auto d = PartialDownload::begin(records.string(), folder.string(), kOwner);
        ASSERT_TRUE(d);
        engine_writes(d->path(), "whole", true);
        dropped = d->path();
    }
    auto running = start();
    ASSERT_FALSE(running->result().empty());

    // A person's files, some under look-alike names, and records that name
    // something other than their own token's hidden file.
    const std::string other_token = "abcdefghij012345";
    const std::vector<std::string> users = {
        "rapor.pdf", "." + std::string(kOwner) + ".partial-" + other_token,
        "." + std::string(kOwner) + ".partial-" + other_token + ".wkdownload"};
    for (const auto& name : users) write_text(folder / name, "the user's");
    write_text(records / "notes.txt", (folder / "rapor.pdf").string());
    write_text(records / "0000000000000000", (folder / "rapor.pdf").string());
    write_text(records / "1111111111111111", (folder / users[1]).string());
    write_text(records / "2222222222222222",
               (folder / ("." + std::string(kOwner) + ".partial-2222222222222222")).string());
    // A symlink under a record's hidden name is not followed.
    write_text(t.path() / "target", "the user's");
    fs::create_symlink(t.path() / "target",
                       folder / ("." + std::string(kOwner) + ".partial-2222222222222222"));
    // A record of another owner's hidden name stays the other owner's.
    write_text(records / "3333333333333333", (folder / ".com.other.partial-3333333333333333").string());
    write_text(folder / ".com.other.partial-3333333333333333", "theirs");

    // A hidden file with a second name (a person's hard link), and one in
    // another folder that a record reaches through "..".
    const std::string linked = "." + std::string(kOwner) + ".partial-4444444444444444";
    write_text(folder / linked, "the user's");
    fs::create_hard_link(folder / linked, t.path() / "kept");
    write_text(records / "4444444444444444", (folder / linked).string());
    const std::string beside = "." + std::string(kOwner) + ".partial-5555555555555555";
    fs::create_directories(t.path() / "other");
    write_text(t.path() / "other" / beside, "the user's");
    write_text(records / "5555555555555555", (folder / ".." / "other" / beside).string());

    // Control: the killed downloads really left their files.
    for (const auto& path : killed) {
        ASSERT_FALSE(path.empty());
        EXPECT_TRUE(fs::exists(path + ".wkdownload")) << path;
    }

    tolvane::remove_abandoned_downloads(records.string(), kOwner);

    for (const auto& path : killed) {
        EXPECT_FALSE(fs::exists(path)) << path;
        EXPECT_FALSE(fs::exists(path + ".wkdownload")) << path;
    }
    EXPECT_FALSE(fs::exists(dropped));
    EXPECT_EQ(read_text(running->result() + ".wkdownload"), "part")
        << "a running download's file was removed";
    for (const auto& name : users) EXPECT_EQ(read_text(folder / name), "the user's") << name;
    EXPECT_TRUE(fs::is_symlink(folder / ("." + std::string(kOwner) + ".partial-2222222222222222")));
    EXPECT_EQ(read_text(t.path() / "target"), "the user's");
    EXPECT_EQ(read_text(folder / ".com.other.partial-3333333333333333"), "theirs");
    EXPECT_EQ(read_text(folder / linked), "the user's");
    EXPECT_EQ(read_text(t.path() / "other" / beside), "the user's");
    // Only the running download's record and the stranger are left.
    const std::string running_token =
        running->result().substr(running->result().size() - tolvane::kFileTokenLength);
    std::vector<std::string> left = {running_token, "notes.txt"};
    std::sort(left.begin(), left.end());
    EXPECT_EQ(names_in(records), left);

    // Once that download's program is killed too, the next start clears it.
    running->kill();
    tolvane::remove_abandoned_downloads(records.string(), kOwner);
    EXPECT_FALSE(fs::exists(running->result() + ".wkdownload"));
    EXPECT_EQ(names_in(records), (std::vector<std::string>{"notes.txt"}));
}

// A record's path counts only when it spells out its folder plainly and
// ends in the record's own hidden name.
TEST(PartialDownload, RecordedFolder) {
    const std::string hidden = ".com.example.app.partial-0123456789abcdef";
    struct Row {
        std::string path;
        std::string folder;
    };
    const std::vector<Row> rows = {
        {"/home/u/İndirilenler/" + hidden, "/home/u/İndirilenler"},
        {"/" + hidden, "/"},
        {"/home/u/dl/../etc/" + hidden, ""},
        {"/home/u/./dl/" + hidden, ""},
        {"/home/u//dl/" + hidden, ""},
        {"/home/u/dl/" + hidden + "x", ""},
        {"/home/u/dl/x" + hidden, ""},
        {"home/u/dl/" + hidden, ""},
        {std::string("/home/u\0/dl/", 12) + hidden, ""},
        {hidden, ""},
        {"", ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(tolvane::recorded_download_folder(row.path, hidden), row.folder) << row.path;
}

}  // namespace
