#include "window_state.hpp"

#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>

#include "own_files.hpp"
#include "test_files.hpp"

using namespace std::string_literals;
using namespace tolvane;
namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------
// Reader

const char* kTen = R"("width": 800, "height": 600, "x": 10, "y": 20, "prev_x": 1, "prev_y": 2,
    "maximized": false, "visible": true, "decorated": true, "fullscreen": false)";
const SavedWindowState kTenState{800, 600, 10, 20, 1, 2, false, true, true, false};

std::string entry(const std::string& members) {
    return "{\"main\": {" + members + "}}";
}
std::string with(const std::string& key, const std::string& value) {
    // kTen with one member's value replaced.
    std::string s = kTen;
    const std::string needle = "\"" + key + "\": ";
    const auto at = s.find(needle) + needle.size();
    const auto end = s.find_first_of(",}", at);
    return entry(s.substr(0, at) + value + s.substr(end == std::string::npos ? s.size() : end));
}

struct ReadCase {
    const char* rule;
    std::string text;
    bool accepted;
};

TEST(WindowStateReader, RulesTable) {
    std::string deep;
    for (int i = 0; i < 300; ++i) deep += "[{\"k\":";
    deep += "null";
    for (int i = 0; i < 300; ++i) deep += "}]";

    const ReadCase cases[] = {
        {"canonical entry", entry(kTen), true},
        {"empty object", "{}", true},
        {"space, tab, LF, CR around and inside",
         " \t\r\n{\r\n\t\"main\" :\n" + entry(kTen).substr(9) + " \n\t\r", true},
        {"form feed is not whitespace", "\f" + entry(kTen), false},
        {"vertical tab is not whitespace", entry(kTen) + "\v", false},
        {"no-break space is not whitespace", "\xC2\xA0" + entry(kTen), false},
        {"byte-order mark", "\xEF\xBB\xBF" + entry(kTen), false},
        {"line comment", "// c\n" + entry(kTen), false},
        {"block comment", "{/* c */\"main\": {" + std::string(kTen) + "}}", false},
        {"trailing comma in entry", entry(std::string(kTen) + ","), false},
        {"trailing comma at top", "{\"main\": {" + std::string(kTen) + "},}", false},
        {"text after the object", entry(kTen) + "x", false},
        {"second object after the first", entry(kTen) + "{}", false},
        {"NUL after the object", entry(kTen) + "\0"s, false},
        {"NUL and text after the object", entry(kTen) + "\0junk"s, false},
        {"NUL in a label", "{\"a\0\": {"s + std::string(kTen) + "}}", false},
        {"top-level array", "[" + entry(kTen) + "]", false},
        {"top-level string", "\"main\"", false},
        {"empty text", "", false},
        {"only whitespace", " \n", false},
        {"entry as number", "{\"main\": 1}", false},
        {"entry as null", "{\"main\": null}", false},
        {"entry as string", "{\"main\": \"x\"}", false},
        {"key missing", entry(R"("width": 800, "height": 600, "x": 10, "y": 20, "prev_x": 1, "prev_y": 2,
            "maximized": false, "visible": true, "decorated": true)"),
         false},
        {"key given twice", entry(std::string(kTen) + ", \"x\": 5"), false},
        {"key given twice, once escaped", entry(std::string(kTen) + ", \"\\u0078\": 5"), false},
        {"escaped key counts", entry(R"("w\u0069dth": 1, "height": 2, "x": 3, "y": 4, "prev_x": 5,
            "prev_y": 6, "maximized": true, "visible": false, "decorated": false, "fullscreen": true)"),
         true},
        {"unknown keys skipped whatever they hold",
         entry(std::string(kTen) + ", \"extra\": " + deep + ", \"more\": {\"width\": \"x\"}, \"n\": -1.5e9"),
         true},
        {"unknown key's value still follows RFC 8259", entry(std::string(kTen) + ", \"extra\": [1,]"), false},
        {"unknown key's value with invalid escape", entry(std::string(kTen) + ", \"extra\": \"\\q\""), false},
        {"ten-value array", R"({"main": [800, 600, 10, 20, 1, 2, false, true, true, false]})", true},
        {"nine-value array", R"({"main": [800, 600, 10, 20, 1, 2, false, true, true]})", false},
        {"eleven-value array", R"({"main": [800, 600, 10, 20, 1, 2, false, true, true, false, 0]})", false},
        {"array with a container", R"({"main": [800, 600, [10], 20, 1, 2, false, true, true, false]})",
         false},
        {"array in key order only", R"({"main": [false, 600, 10, 20, 1, 2, 800, true, true, false]})", false},
        {"width at u32 max", with("width", "4294967295"), true},
        {"width beyond u32", with("width", "4294967296"), false},
        {"negative width", with("width", "-1"), false},
        {"height beyond 64 bits", with("height", "18446744073709551616"), false},
        {"x at i32 min", with("x", "-2147483648"), true},
        {"x below i32", with("x", "-2147483649"), false},
        {"prev_y at i32 max", with("prev_y", "2147483647"), true},
        {"prev_y beyond i32", with("prev_y", "2147483648"), false},
        {"minus zero is the integer 0", with("y", "-0"), true},
        {"fraction", with("width", "1360.0"), false},
        {"exponent", with("x", "1e2"), false},
        {"leading zero", with("x", "010"), false},
        {"plus sign", with("x", "+1"), false},
        {"size as null", with("height", "null"), false},
        {"size as string", with("height", "\"600\""), false},
        {"size as boolean", with("width", "true"), false},
        {"size as object", with("width", "{}"), false},
        {"flag as number", with("visible", "1"), false},
        {"flag as string", with("maximized", "\"true\""), false},
        {"flag as null", with("fullscreen", "null"), false},
        {"flag in capitals", with("decorated", "True"), false},
        {"label with escapes", "{\"a\\u00e9\\n\": {" + std::string(kTen) + "}}", true},
        {"label with invalid UTF-8", "{\"a\xFF\": {" + std::string(kTen) + "}}", false},
        {"label with a raw control character", "{\"a\tb\": {" + std::string(kTen) + "}}", false},
        {"label not a string", "{main: {" + std::string(kTen) + "}}", false},
        {"single quotes", "{'main': {" + std::string(kTen) + "}}", false},
    };
    for (const auto& c : cases) {
        const auto r = parse_window_states(c.text);
        EXPECT_EQ(r.ok(), c.accepted) << c.rule;
    }
}

TEST(WindowStateReader, ValuesAndDuplicateLabels) {
    const auto r = parse_window_states(
        "{\"main\": [1, 2, 3, 4, 5, 6, true, false, false, true],"
        " \"a\\u00e9\\n\": {" +
        std::string(kTen) +
        "},"
        " \"main\": {\"fullscreen\": true, \"decorated\": false, \"visible\": false,"
        " \"maximized\": true, \"prev_y\": -2147483648, \"prev_x\": 2147483647, \"y\": -0,"
        " \"x\": -5, \"height\": 4294967295, \"width\": 0, \"junk\": [1, {\"x\": 1}]}}");
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->size(), 2u);
    EXPECT_EQ(r->at("a\xC3\xA9\n"), kTenState);
    // The later "main" wins, whole.
    EXPECT_EQ(r->at("main"),
              (SavedWindowState{0, 4294967295u, -5, 0, 2147483647, INT32_MIN, true, false, false, true}));
}

// ---------------------------------------------------------------------------
// Writer

TEST(WindowStateWriter, ExactBytes) {
    EXPECT_EQ(serialize_window_states({}), "{}");
    const WindowStateMap one = {{"main", {1360, 768, -8, 0, 120, -2147483648, true, true, false, false}}};
    EXPECT_EQ(serialize_window_states(one),
              "{\n"
              "  \"main\": {\n"
              "    \"width\": 1360,\n"
              "    \"height\": 768,\n"
              "    \"x\": -8,\n"
              "    \"y\": 0,\n"
              "    \"prev_x\": 120,\n"
              "    \"prev_y\": -2147483648,\n"
              "    \"maximized\": true,\n"
              "    \"visible\": true,\n"
              "    \"decorated\": false,\n"
              "    \"fullscreen\": false\n"
              "  }\n"
              "}");
    const std::string two = serialize_window_states({{"a", {}}, {"b", {}}});
    EXPECT_NE(two.find("\n  },\n  \"b\": {\n    \"width\": 0,"), std::string::npos) << two;
}

TEST(WindowStateWriter, LabelEscaping) {
    const std::string label = "q\"b\\\b\t\n\f\r\x01\x1f\x7f \xC3\xA9/"s;
    const std::string text = serialize_window_states({{label, {}}});
    const std::string want = "{\n  \"q\\\"b\\\\\\b\\t\\n\\f\\r\\u0001\\u001f\x7f \xC3\xA9/\": {\n    ";
    EXPECT_EQ(text.substr(0, want.size()), want);
    const auto back = parse_window_states(text);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->count(label), 1u);
}

TEST(WindowStateWriter, RoundTrip) {
    const WindowStateMap maps[] = {
        {},
        {{"main", {}}},
        {{"main", kTenState}, {"", {4294967295u, 1, INT32_MIN, INT32_MAX, 0, -1, true, false, false, true}}},
    };
    for (const auto& m : maps) {
        const auto back = parse_window_states(serialize_window_states(m));
        ASSERT_TRUE(back.ok());
        EXPECT_EQ(*back, m);
    }
}

// ---------------------------------------------------------------------------
// Files

struct TempDir {
    fs::path path;
    TempDir() {
        std::string t = (fs::temp_directory_path() / "tolvane-ws-XXXXXX").string();
        path = ::mkdtemp(t.data());
    }
    ~TempDir() { fs::remove_all(path); }
};

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

TEST(WindowStateFile, SaveReplacesAtomicallyAndCreatesFolders) {
    TempDir dir;
    const fs::path folder = dir.path / "a" / "b";
    const WindowStateMap states = {{"main", kTenState}};
    ASSERT_TRUE(save_window_state_file(folder.string(), ".window-state.json", states).ok());
    EXPECT_EQ(read_file(folder / ".window-state.json"), serialize_window_states(states));
    ASSERT_TRUE(save_window_state_file(folder.string(), ".window-state.json", {}).ok());
    EXPECT_EQ(read_file(folder / ".window-state.json"), "{}");
    // Only the target is left behind; no temporary files.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator{}), 1);

    auto back = read_window_state_file(folder.string(), ".window-state.json");
    ASSERT_TRUE(back.ok());
    EXPECT_TRUE(back->empty());
    EXPECT_FALSE(read_window_state_file(folder.string(), "missing.json").ok());

    // A folder that cannot be made (a file is in the way).
    write_file(dir.path / "file", "x");
    EXPECT_FALSE(save_window_state_file((dir.path / "file" / "sub").string(), "s.json", states).ok());
}

// What lies at the file's path decides whether it is read at all: only a
// regular file within the size cap, reached directly or through a symlink.
// Everything else counts as no file, at once and without reading it whole.
TEST(WindowStateFile, ReaderLimitsTable) {
    const std::string valid = serialize_window_states({{"main", kTenState}});
    struct Row {
        const char* name;
        std::function<void(const fs::path&)> make;
        bool read;
    };
    const auto padded = [&](std::size_t size) {
        return [&valid, size](const fs::path& p) {
            write_file(p, valid + std::string(size - valid.size(), ' '));
        };
    };
    const Row rows[] = {
        {"regular file", [&](const fs::path& p) { write_file(p, valid); }, true},
        {"symlink to a regular file",
         [&](const fs::path& p) {
             write_file(p.string() + ".real", valid);
             fs::create_symlink(p.string() + ".real", p);
         },
         true},
        {"exactly at the cap", padded(MAX_WINDOW_STATE_FILE_SIZE), true},
        {"one byte over the cap", padded(MAX_WINDOW_STATE_FILE_SIZE + 1), false},
        {"sparse file of 8 GiB",
         [&](const fs::path& p) {
             write_file(p, valid);
             fs::resize_file(p, std::uintmax_t{8} << 30);
         },
         false},
        {"symlink to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, false},
        {"symlink to /dev/urandom", [](const fs::path& p) { fs::create_symlink("/dev/urandom", p); }, false},
        {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, false},
        {"directory", [](const fs::path& p) { fs::create_directory(p); }, false},
        {"dangling symlink", [](const fs::path& p) { fs::create_symlink(p.string() + ".gone", p); }, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TempDir dir;
        const fs::path file = dir.path / ".window-state.json";
        r.make(file);
        // A reader that waits on a FIFO never returns: give it a writer that
        // closes at once so the test ends, and fail.
        auto reading = std::async(std::launch::async, [&] {
            return read_window_state_file(dir.path.string(), ".window-state.json");
        });
        if (reading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            const int unblock = ::open(file.c_str(), O_WRONLY | O_NONBLOCK);
            if (unblock >= 0) ::close(unblock);
            ADD_FAILURE() << "the reader waited on what is at the path";
        }
        const auto states = reading.get();
        EXPECT_EQ(states.ok(), r.read);
        if (r.read && states.ok()) {
            EXPECT_EQ(states->at("main"), kTenState);
        }
    }
}

// A save killed between creating its temporary file and the rename leaves
// that file; the next save removes it. A temporary file that a running save
// (another process) still holds is left alone, and so is everything a person
// keeps in the folder: look-alike names, and names of ours that are not a
// plain file of ours (a symlink, a directory, a FIFO, a second name of
// another file).
TEST(WindowStateFile, NextSaveRemovesTemporaryFilesOfKilledSavesOnly) {
    tolvane::testing::TempFolder dir;
    const fs::path& folder = dir.path();
    const std::string target = (folder / ".window-state.json").string();
    // A save as the writer starts it (create, lock, write part of the text),
    // in another process that then stops there.
    const auto start_save = [&] {
        return std::make_unique<tolvane::testing::PausedChild>([&] {
            const std::string temp = target + ".saving-" + tolvane::draw_file_token().value();
            const int fd = tolvane::create_locked_file(temp, O_WRONLY);
            if (fd < 0 || !tolvane::write_all(fd, "{\n  \"ma")) return std::string();
            return fs::path(temp).filename().string();
        });
    };
    std::vector<std::string> killed;
    for (int i = 0; i < 3; ++i) {
        auto save = start_save();
        killed.push_back(save->result());
        save->kill();
    }
    auto live = start_save();
    ASSERT_FALSE(live->result().empty());

    const std::string ours = ".window-state.json.saving-";
    const std::vector<std::string> plain = {
        ".window-state.json.bak",
        ".window-state.json.backup",
        ".window-state.json.OLD001",  // what a save once named its temporary files
        ours + "abcdefghij01234",     // a token one short
        ours + "ABCDEFGHIJ012345",    // of other letters
        "other.json.saving-abcdefghij012345",
    };
    for (const auto& name : plain) write_file(folder / name, "keep");
    write_file(folder / "linked", "keep");
    const std::string symlink = ours + "aaaaaaaaaaaaaaaa";
    const std::string directory = ours + "bbbbbbbbbbbbbbbb";
    const std::string fifo = ours + "cccccccccccccccc";
    const std::string hard_link = ours + "dddddddddddddddd";
    fs::create_symlink(folder / "linked", folder / symlink);
    fs::create_directory(folder / directory);
    ASSERT_EQ(::mkfifo((folder / fifo).c_str(), 0600), 0);
    fs::create_hard_link(folder / "linked", folder / hard_link);
    std::vector<std::string> kept = plain;
    kept.insert(kept.end(), {"linked", symlink, directory, fifo, hard_link, live->result()});
    // Control: the killed saves really left their files.
    for (const auto& name : killed) ASSERT_TRUE(fs::exists(folder / name)) << name;

    ASSERT_TRUE(save_window_state_file(folder.string(), ".window-state.json", {{"main", kTenState}}).ok());
    for (const auto& name : killed) EXPECT_FALSE(fs::exists(folder / name)) << name << " was left behind";
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(fs::symlink_status(folder / name))) << name;
    EXPECT_EQ(read_file(folder / "linked"), "keep");
    EXPECT_EQ(read_file(folder / ".window-state.json"), serialize_window_states({{"main", kTenState}}));
    // Our own temporary file is gone too: exactly the target and the kept
    // names remain.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator{}),
              static_cast<std::ptrdiff_t>(1 + kept.size()));

    live->kill();
    ASSERT_TRUE(save_window_state_file(folder.string(), ".window-state.json", {}).ok());
    EXPECT_FALSE(fs::exists(folder / live->result())) << "left behind once its save was killed";
}

TEST(WindowStateFile, SettingsFolderUnderConfigDir) {
    const auto folder = settings_folder("com.example.app");
    ASSERT_TRUE(folder.ok());
    EXPECT_EQ(*folder, std::string(g_get_user_config_dir()) + "/com.example.app");
    EXPECT_FALSE(settings_folder("").ok());
    EXPECT_FALSE(settings_folder("../x").ok());
}

// ---------------------------------------------------------------------------
// Keeper, against a recording fake window

struct FakeWindow : KeeperWindow {
    std::string name = "main";
    bool maximized = false, minimized = false, fullscreen = false, decorated = true, visible = false;
    PhysicalSize size{800, 600};
    PhysicalPosition position{10, 20};
    std::vector<MonitorArea> screens{{{0, 0}, {1920, 1080}}};
    std::vector<std::string> calls;
    std::string fail_on;                                 // operation that fails
    std::function<void(const std::string&)> on_command;  // runs after a command
    bool keep_guard = false;
    RestoringGuard::Hold kept;

    bool fails(const std::string& op) {
        calls.push_back(op);
        return op.rfind(fail_on, 0) == 0 && !fail_on.empty();
    }
    Result<void> command(const std::string& op) {
        if (fails(op)) return Error{"Window", op};
        if (on_command) on_command(op);
        return success();
    }
    Result<bool> query(const std::string& op, bool v) {
        if (fails(op)) return Error{"Window", op};
        return v;
    }

    std::string label() const override { return name; }
    Result<bool> is_maximized() override { return query("is_maximized", maximized); }
    Result<bool> is_minimized() override { return query("is_minimized", minimized); }
    Result<bool> is_fullscreen() override { return query("is_fullscreen", fullscreen); }
    Result<bool> is_decorated() override { return query("is_decorated", decorated); }
    Result<bool> is_visible() override { return query("is_visible", visible); }
    Result<PhysicalSize> inner_size() override {
        if (fails("inner_size")) return Error{"Window", "inner_size"};
        return size;
    }
    Result<PhysicalPosition> outer_position() override {
        if (fails("outer_position")) return Error{"Window", "outer_position"};
        return position;
    }
    Result<void> set_decorations(bool d) override { return command("set_decorations " + std::to_string(d)); }
    Result<void> set_outer_position(PhysicalPosition p) override {
        return command("set_outer_position " + std::to_string(p.x) + "," + std::to_string(p.y));
    }
    Result<void> set_inner_size(PhysicalSize s) override {
        return command("set_inner_size " + std::to_string(s.width) + "x" + std::to_string(s.height));
    }
    Result<void> maximize() override { return command("maximize"); }
    Result<void> set_fullscreen(bool f) override { return command("set_fullscreen " + std::to_string(f)); }
    Result<void> show() override { return command("show"); }
    Result<void> set_focus() override { return command("set_focus"); }
    Result<std::vector<MonitorArea>> monitors() override {
        if (fails("monitors")) return Error{"Window", "monitors"};
        return screens;
    }
    void keep_restoring_guard(RestoringGuard::Hold hold) override {
        if (keep_guard) kept = std::move(hold);
    }
};

// A keeper over a private folder, optionally seeded with a file.
struct KeeperFixture {
    TempDir dir;
    fs::path file() const { return dir.path / "cfg" / ".window-state.json"; }
    WindowStateKeeper load(const std::optional<std::string>& text = std::nullopt) {
        if (text) {
            fs::create_directories(dir.path / "cfg");
            write_file(file(), *text);
        }
        const std::string folder = (dir.path / "cfg").string();
        return load_window_states([folder]() -> Result<std::string> { return folder; });
    }
};

SavedWindowState entry_of(WindowStateKeeper& k, const std::string& label = "main") {
    return k.window_state_cache->entries.at(label);
}

TEST(WindowStateKeeper, NoFileCapturesShowsAndWritesMain) {
    KeeperFixture f;
    auto keeper = f.load();
    FakeWindow w;
    window_created(keeper, w);
    EXPECT_EQ(w.calls, (std::vector<std::string>{"inner_size", "outer_position", "is_maximized", "is_visible",
                                                 "is_decorated", "is_fullscreen", "show", "set_focus"}));
    // Captured as read (hidden at creation), shown all the same.
    EXPECT_EQ(entry_of(keeper), (SavedWindowState{800, 600, 10, 20, 0, 0, false, false, true, false}));

    w.visible = true;
    ASSERT_TRUE(write_window_state_file(keeper, {&w}, REMEMBER_ALL).ok());
    const auto saved = parse_window_states(read_file(f.file()));
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(*saved, (WindowStateMap{{"main", {800, 600, 10, 20, 0, 0, false, true, true, false}}}));
}

TEST(WindowStateKeeper, RefusedFileCountsAsAbsentAndStaysUntilSave) {
    KeeperFixture f;
    const std::string bad = "\xEF\xBB\xBF" + serialize_window_states({{"main", kTenState}});
    auto keeper = f.load(bad);
    EXPECT_TRUE(keeper.window_state_cache->entries.empty());
    EXPECT_EQ(read_file(f.file()), bad);
}

TEST(WindowStateKeeper, DefaultEntryIsReplacedByCapture) {
    KeeperFixture f;
    auto keeper = f.load(serialize_window_states({{"main", {}}}));
    FakeWindow w;
    window_created(keeper, w);
    EXPECT_EQ(entry_of(keeper), (SavedWindowState{800, 600, 10, 20, 0, 0, false, false, true, false}));
    EXPECT_EQ(std::count(w.calls.begin(), w.calls.end(), "set_inner_size 0x0"), 0);
}

TEST(WindowStateKeeper, RestoreAppliesInOrder) {
    KeeperFixture f;
    auto keeper = f.load(serialize_window_states(
        {{"main", {1000, 700, 100, 50, 5, 6, true, true, false, true}}, {"other", kTenState}}));
    FakeWindow w;
    window_created(keeper, w);
    EXPECT_EQ(w.calls, (std::vector<std::string>{"set_decorations 0", "monitors", "set_outer_position 5,6",
                                                 "set_inner_size 1000x700", "maximize", "set_fullscreen 1",
                                                 "show", "set_focus"}));
    EXPECT_EQ(entry_of(keeper, "other"), kTenState);
}

struct RestoreCase {
    const char* name;
    SavedWindowState saved;
    std::vector<MonitorArea> screens;
    std::vector<std::string> calls;
};

TEST(WindowStateKeeper, RestoreTable) {
    const std::vector<MonitorArea> one{{{0, 0}, {1920, 1080}}};
    const RestoreCase cases[] = {
        {"hidden: neither shown nor focused",
         {800, 600, 10, 20, 0, 0, false, false, true, false},
         one,
         {"set_decorations 1", "monitors", "set_outer_position 10,20", "set_inner_size 800x600",
          "set_fullscreen 0"}},
        {"detached display: size without position",
         {800, 600, 3000, 20, 0, 0, false, true, true, false},
         one,
         {"set_decorations 1", "monitors", "set_inner_size 800x600", "set_fullscreen 0", "show",
          "set_focus"}},
        {"only the lower-right corner on a monitor",
         {800, 600, -799, -599, 0, 0, false, false, true, false},
         one,
         {"set_decorations 1", "monitors", "set_outer_position -799,-599", "set_inner_size 800x600",
          "set_fullscreen 0"}},
        {"no monitors at all",
         {800, 600, 10, 20, 0, 0, false, false, true, false},
         {},
         {"set_decorations 1", "monitors", "set_inner_size 800x600", "set_fullscreen 0"}},
        {"sizes clamped to what a window takes",
         {0, 100000, 10, 20, 0, 0, false, false, true, false},
         one,
         {"set_decorations 1", "monitors", "set_outer_position 10,20", "set_inner_size 1x32767",
          "set_fullscreen 0"}},
        // The saved rectangle reaches the monitor from far left, but clamped
        // to the window system's limits it would end at x = -1.
        {"clamped off every monitor: position not applied",
         {100100, 800, -100000, 100, 0, 0, false, false, true, false},
         one,
         {"set_decorations 1", "monitors", "set_inner_size 32767x800", "set_fullscreen 0"}},
        {"maximized: the clamped position before maximizing is tested",
         {100100, 800, -100000, 100, -100000, 100, true, false, true, false},
         one,
         {"set_decorations 1", "monitors", "set_inner_size 32767x800", "maximize", "set_fullscreen 0"}},
        {"from far above: clamped, it would end above the monitor",
         {800, 100000, 10, -99000, 0, 0, false, false, true, false},
         one,
         {"set_decorations 1", "monitors", "set_inner_size 800x32767", "set_fullscreen 0"}},
    };
    for (const auto& c : cases) {
        KeeperFixture f;
        auto keeper = f.load(serialize_window_states({{"main", c.saved}}));
        FakeWindow w;
        w.screens = c.screens;
        EXPECT_TRUE(apply_saved_window_state(keeper, w, REMEMBER_ALL).ok()) << c.name;
        EXPECT_EQ(w.calls, c.calls) << c.name;
        EXPECT_EQ(entry_of(keeper), c.saved) << c.name;
    }
}

TEST(WindowStateKeeper, FlagsChooseWhatIsApplied) {
    KeeperFixture f;
    auto keeper =
        f.load(serialize_window_states({{"main", {1000, 700, 100, 50, 5, 6, true, true, false, true}}}));
    FakeWindow w;
    ASSERT_TRUE(apply_saved_window_state(keeper, w, REMEMBER_SIZE | REMEMBER_VISIBLE).ok());
    EXPECT_EQ(w.calls, (std::vector<std::string>{"set_inner_size 1000x700", "show", "set_focus"}));
}

TEST(WindowStateKeeper, FirstFailureEndsTheRestore) {
    const SavedWindowState saved{1000, 700, 100, 50, 5, 6, true, true, false, true};
    const std::vector<std::string> all = {"set_decorations 0",
                                          "monitors",
                                          "set_outer_position 5,6",
                                          "set_inner_size 1000x700",
                                          "maximize",
                                          "set_fullscreen 1",
                                          "show",
                                          "set_focus"};
    for (std::size_t i = 0; i < all.size(); ++i) {
        KeeperFixture f;
        auto keeper = f.load(serialize_window_states({{"main", saved}}));
        FakeWindow w;
        w.fail_on = all[i];
        const auto r = apply_saved_window_state(keeper, w, REMEMBER_ALL);
        ASSERT_FALSE(r.ok()) << all[i];
        EXPECT_EQ(r.error().message, all[i]);
        EXPECT_EQ(w.calls, std::vector<std::string>(all.begin(), all.begin() + i + 1)) << all[i];
        EXPECT_FALSE(keeper.restoring_guard->is_held());
    }
}

TEST(WindowStateKeeper, FailedCaptureStoresNothingButCreationStillAddsEntry) {
    for (const char* op : {"inner_size", "outer_position", "is_maximized", "is_visible", "is_decorated",
                           "is_fullscreen", "show", "set_focus"}) {
        KeeperFixture f;
        auto keeper = f.load();
        FakeWindow w;
        w.fail_on = op;
        EXPECT_FALSE(apply_saved_window_state(keeper, w, REMEMBER_ALL).ok()) << op;
        const bool read_failed = std::string(op) != "show" && std::string(op) != "set_focus";
        EXPECT_EQ(keeper.window_state_cache->entries.count("main"), read_failed ? 0u : 1u) << op;
        EXPECT_EQ(std::count(w.calls.begin(), w.calls.end(), "show"), read_failed ? 0 : 1) << op;

        window_created(keeper, w);
        EXPECT_EQ(keeper.window_state_cache->entries.count("main"), 1u) << op;
    }
}

TEST(WindowStateKeeper, EventsDuringRestoreAreNotRecorded) {
    KeeperFixture f;
    auto keeper =
        f.load(serialize_window_states({{"main", {1000, 700, 100, 50, 0, 0, false, true, true, false}}}));
    FakeWindow w;
    // The window reports the restore's own effects while it runs...
    w.on_command = [&](const std::string& op) {
        if (op.rfind("set_outer_position", 0) == 0)
            track_window_state(keeper, w, WindowEvent::moved(999, 999), REMEMBER_ALL);
        if (op.rfind("set_inner_size", 0) == 0)
            track_window_state(keeper, w, WindowEvent::resized(1, 1), REMEMBER_ALL);
    };
    // ...and keeps the guard afterwards until its late events have passed.
    w.keep_guard = true;
    window_created(keeper, w);
    w.on_command = nullptr;
    track_window_state(keeper, w, WindowEvent::moved(998, 998), REMEMBER_ALL);
    EXPECT_EQ(entry_of(keeper), (SavedWindowState{1000, 700, 100, 50, 0, 0, false, true, true, false}));

    w.kept.reset();
    EXPECT_FALSE(keeper.restoring_guard->is_held());
    track_window_state(keeper, w, WindowEvent::moved(7, 8), REMEMBER_ALL);
    track_window_state(keeper, w, WindowEvent::resized(640, 480), REMEMBER_ALL);
    EXPECT_EQ(entry_of(keeper), (SavedWindowState{640, 480, 7, 8, 100, 50, false, true, true, false}));
}

struct TrackCase {
    const char* name;
    bool maximized, minimized;
    std::string fail_on;
    RememberFlags flags;
    WindowEvent event;
    SavedWindowState expected;
};

TEST(WindowStateKeeper, TrackTable) {
    const SavedWindowState start{800, 600, 10, 20, 1, 2, false, true, true, false};
    const TrackCase cases[] = {
        {"move records the previous position",
         false,
         false,
         "",
         REMEMBER_ALL,
         WindowEvent::moved(30, 40),
         {800, 600, 30, 40, 10, 20, false, true, true, false}},
        {"move while minimized ignored", false, true, "", REMEMBER_ALL, WindowEvent::moved(-32000, -32000),
         start},
        {"move while maximized recorded",
         true,
         false,
         "",
         REMEMBER_ALL,
         WindowEvent::moved(0, 0),
         {800, 600, 0, 0, 10, 20, false, true, true, false}},
        {"move with failing minimized query recorded",
         false,
         true,
         "is_minimized",
         REMEMBER_ALL,
         WindowEvent::moved(30, 40),
         {800, 600, 30, 40, 10, 20, false, true, true, false}},
        {"move without the position flag ignored", false, false, "", REMEMBER_SIZE,
         WindowEvent::moved(30, 40), start},
        {"resize recorded, zeros included",
         false,
         false,
         "",
         REMEMBER_ALL,
         WindowEvent::resized(0, 0),
         {0, 0, 10, 20, 1, 2, false, true, true, false}},
        {"resize while maximized ignored", true, false, "", REMEMBER_ALL, WindowEvent::resized(1920, 1080),
         start},
        {"resize while minimized ignored", false, true, "", REMEMBER_ALL, WindowEvent::resized(1, 1), start},
        {"resize with failing queries recorded",
         true,
         true,
         "is_m",
         REMEMBER_ALL,
         WindowEvent::resized(900, 700),
         {900, 700, 10, 20, 1, 2, false, true, true, false}},
        {"resize without the size flag ignored", false, false, "", REMEMBER_POSITION,
         WindowEvent::resized(5, 5), start},
        {"other events ignored", false, false, "", REMEMBER_ALL, WindowEvent{}, start},
    };
    for (const auto& c : cases) {
        KeeperFixture f;
        auto keeper = f.load(serialize_window_states({{"main", start}}));
        FakeWindow w;
        w.maximized = c.maximized;
        w.minimized = c.minimized;
        w.fail_on = c.fail_on;
        track_window_state(keeper, w, c.event, c.flags);
        EXPECT_EQ(entry_of(keeper), c.expected) << c.name;
    }
    // A window without an entry is not followed.
    KeeperFixture f;
    auto keeper = f.load();
    FakeWindow w;
    track_window_state(keeper, w, WindowEvent::moved(1, 1), REMEMBER_ALL);
    track_window_state(keeper, w, WindowEvent::close_requested(), REMEMBER_ALL);
    EXPECT_TRUE(keeper.window_state_cache->entries.empty());
}

TEST(WindowStateKeeper, CloseRequestCapture) {
    const SavedWindowState start{800, 600, 10, 20, 1, 2, false, true, true, false};
    struct Case {
        const char* name;
        bool maximized, minimized;
        PhysicalSize size;
        std::string fail_on;
        SavedWindowState expected;
    };
    const Case cases[] = {
        {"normal window", false, false, {1024, 768}, "", {1024, 768, 50, 60, 1, 2, false, true, true, false}},
        {"maximized keeps size and position",
         true,
         false,
         {1920, 1080},
         "",
         {800, 600, 10, 20, 1, 2, true, true, true, false}},
        {"minimized keeps size and position",
         false,
         true,
         {0, 0},
         "",
         {800, 600, 10, 20, 1, 2, false, true, true, false}},
        {"zero size not stored",
         false,
         false,
         {0, 600},
         "",
         {800, 600, 50, 60, 1, 2, false, true, true, false}},
        {"failure keeps what came before",
         true,
         false,
         {1, 1},
         "is_decorated",
         {800, 600, 10, 20, 1, 2, true, true, true, true}},
    };
    for (const auto& c : cases) {
        KeeperFixture f;
        auto keeper = f.load(serialize_window_states({{"main", start}}));
        FakeWindow w;
        w.maximized = c.maximized;
        w.minimized = c.minimized;
        w.size = c.size;
        w.position = {50, 60};
        w.visible = true;
        w.fullscreen = true;
        w.fail_on = c.fail_on;
        track_window_state(keeper, w, WindowEvent::close_requested(), REMEMBER_ALL);
        SavedWindowState want = c.expected;
        if (c.fail_on.empty()) want.fullscreen = true;
        EXPECT_EQ(entry_of(keeper), want) << c.name;
    }
}

TEST(WindowStateKeeper, MaximizedWindowComesBackWhereItWas) {
    KeeperFixture f;
    {
        auto keeper = f.load();
        FakeWindow w;
        w.position = {100, 120};
        window_created(keeper, w);
        w.visible = true;
        // Maximizing moves and resizes the window; only the move is followed.
        w.maximized = true;
        track_window_state(keeper, w, WindowEvent::moved(0, 0), REMEMBER_ALL);
        track_window_state(keeper, w, WindowEvent::resized(1920, 1050), REMEMBER_ALL);
        track_window_state(keeper, w, WindowEvent::close_requested(), REMEMBER_ALL);
        ASSERT_TRUE(write_window_state_file(keeper, {}, REMEMBER_ALL).ok());
    }
    auto keeper = f.load();
    EXPECT_EQ(entry_of(keeper), (SavedWindowState{800, 600, 0, 0, 100, 120, true, true, true, false}));
    FakeWindow w;
    window_created(keeper, w);
    EXPECT_EQ(w.calls, (std::vector<std::string>{"set_decorations 1", "monitors",
                                                 "set_outer_position 100,120", "set_inner_size 800x600",
                                                 "maximize", "set_fullscreen 0", "show", "set_focus"}));
}

TEST(WindowStateKeeper, ExitSave) {
    KeeperFixture f;
    const std::string original = serialize_window_states(
        {{"main", kTenState}, {"gone", {1, 2, 3, 4, 5, 6, true, false, false, true}}});
    auto keeper = f.load(original);
    FakeWindow w;
    window_created(keeper, w);
    w.position = {70, 80};

    // A failing capture of a live window: nothing is written.
    w.fail_on = "is_visible";
    EXPECT_FALSE(write_window_state_file(keeper, {&w}, REMEMBER_ALL).ok());
    EXPECT_EQ(read_file(f.file()), original);

    // An unresolvable folder: nothing is written.
    auto unresolvable = keeper;
    unresolvable.resolve_folder = []() -> Result<std::string> { return Error{"Setup", "none"}; };
    EXPECT_FALSE(write_window_state_file(unresolvable, {&w}, REMEMBER_ALL).ok());
    EXPECT_EQ(read_file(f.file()), original);

    // Live windows are captured; labels without a window survive unchanged.
    w.fail_on.clear();
    w.visible = true;
    ASSERT_TRUE(write_window_state_file(keeper, {&w}, REMEMBER_ALL).ok());
    const auto saved = parse_window_states(read_file(f.file()));
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(saved->at("gone"), (SavedWindowState{1, 2, 3, 4, 5, 6, true, false, false, true}));
    EXPECT_EQ(saved->at("main"), (SavedWindowState{800, 600, 70, 80, 1, 2, false, true, true, false}));
}

// ---------------------------------------------------------------------------
// The corner test

TEST(WindowStateKeeper, CornerTestWrapsIn32Bits) {
    const std::vector<MonitorArea> two{{{0, 0}, {1920, 1080}}, {{1920, -200}, {1280, 1024}}};
    struct Case {
        const char* name;
        std::int32_t x, y;
        std::uint32_t w, h;
        std::vector<MonitorArea> monitors;
        bool on;
    };
    const Case cases[] = {
        {"inside", 10, 10, 100, 100, two, true},
        {"left edge is inside", 0, 0, 1, 1, two, true},
        {"right edge is outside", 3200, 0, 10, 10, two, false},
        {"upper-right corner on the second monitor", 1500, -150, 500, 100, two, true},
        {"above everything", 0, -2000, 100, 100, two, false},
        {"left of the first monitor", -50, -50, 40, 60, two, false},
        {"lower-right corner reaches in", -50, -50, 60, 60, two, true},
        {"x + width wraps to a point on the monitor", INT32_MAX - 100, 2000, 200, 0, two, false},
        {"wrapped corner lands on a monitor", static_cast<std::int32_t>(0x80000000u) + 5, 10, 0x80000000u, 0,
         two, true},
        {"huge width wraps past the monitor", 3300, 10, 0xFFFFFFFFu, 0, two, false},
        {"width u32 max wraps to x - 1", 11, 10, 0xFFFFFFFFu, 0, {{{10, 0}, {1, 20}}}, true},
        {"monitor whose far edge wraps is empty", 10, 10, 1, 1, {{{INT32_MAX - 5, 0}, {100, 100}}}, false},
        {"no monitors", 10, 10, 100, 100, {}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(any_corner_on_monitor(c.x, c.y, c.w, c.h, c.monitors), c.on) << c.name;
    }
}

}  // namespace
