// The program's command handler and the second-start callback, against the
// recording shell.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "commands.hpp"
#include "fakes.hpp"
#include "focus.hpp"

namespace {

using tolvane::testing::RecordingApp;

// Whether handle_command claimed the call, and the reply, if any, that it gave to the responder.
struct Answer {
    bool taken = false;
    std::optional<tolvane::bridge::CommandReply> reply;
};

// Builds a command call from JSON text and the two labels. The responder writes into the local
// Answer, so only a reply given before handle_command returns is captured.
Answer call(RecordingApp& app, const std::string& command, const char* json_args,
            const std::string& window = "main", const std::string& webview = "main") {
    tolvane::bridge::CommandCall c;
    c.command = command;
    c.body = nlohmann::json::parse(json_args);
    c.window_label = window;
    c.webview_label = webview;
    Answer a;
    c.responder = [&a](tolvane::bridge::CommandReply r) { a.reply = std::move(r); };
    a.taken = tolvane::handle_command(app, c);
    return a;
}

// The failure payload as a string, or "<no failure>" when there was no reply or the reply was not
// a failure.
std::string failure_text(const Answer& a) {
    if (!a.reply || a.reply->kind != tolvane::bridge::CommandReply::Kind::failure) return "<no failure>";
    return a.reply->failure.get<std::string>();
}

// Extra members such as "extra" are ignored. Both commands reply with the JSON text "null", and
// set_badge on the main window records one overlay step.
TEST(HandleCommand, AnswersItsTwoCommandsWithNull) {
    RecordingApp app;
    Answer n = call(app, "notify", R"({"title": "Randevu", "body": "Yarın", "extra": 1})");
    ASSERT_TRUE(n.taken && n.reply);
    EXPECT_EQ(n.reply->kind, tolvane::bridge::CommandReply::Kind::success_json);
    EXPECT_EQ(n.reply->json_text, "null");
    EXPECT_EQ(app.notifications, (std::vector<std::pair<std::string, std::string>>{{"Randevu", "Yarın"}}));

    Answer b = call(app, "set_badge", R"({"count": 3})");
    ASSERT_TRUE(b.taken && b.reply);
    EXPECT_EQ(b.reply->json_text, "null");
    EXPECT_EQ(app.main->log, std::vector<std::string>{"overlay"});
}

// Members are checked in order, title before body, and the first bad one is named. An array body
// counts as missing the key. Each call is still taken and answered with a failure, and nothing is
// shown or set.
TEST(HandleCommand, ArgumentErrorsNameTheFirstBadMember) {
    RecordingApp app;
    struct Row {
        const char* command;
        const char* args;
        const char* text;
    };
    const Row rows[] = {
        {"notify", "{}",
         "invalid args `title` for command `notify`: command notify missing required key title"},
        {"notify", R"({"title": 1, "body": 2})",
         "invalid args `title` for command `notify`: invalid type: integer `1`, expected a string"},
        {"notify", R"({"title": "t"})",
         "invalid args `body` for command `notify`: command notify missing required key body"},
        {"set_badge", R"({"count": "3"})",
         "invalid args `count` for command `set_badge`: invalid type: string \"3\", expected i64"},
        {"set_badge", "[3]",
         "invalid args `count` for command `set_badge`: command set_badge missing required key count"},
    };
    for (const Row& r : rows) {
        Answer a = call(app, r.command, r.args);
        EXPECT_TRUE(a.taken) << r.args;
        EXPECT_EQ(failure_text(a), r.text) << r.args;
    }
    EXPECT_TRUE(app.notifications.empty());
    EXPECT_TRUE(app.main->log.empty());  // the badge stays as it was
}

TEST(HandleCommand, OtherNamesAreDeclinedUnanswered) {
    RecordingApp app;
    // Names must match exactly, so other casing, trailing spaces and plugin-style names are not
    // taken and get no reply.
    for (const char* name : {"Notify", "notify ", "set-badge", "plugin:notification|notify", ""}) {
        Answer a = call(app, name, "{}");
        EXPECT_FALSE(a.taken) << name;
        EXPECT_FALSE(a.reply) << name;
    }
}

// A web view label other than the window's, or no main window at all, gives the same failure.
TEST(HandleCommand, SetBadgeNeedsAWebviewWindow) {
    RecordingApp app;
    Answer other = call(app, "set_badge", R"({"count": 1})", "main", "side");
    EXPECT_EQ(failure_text(other), "current webview is not a webview window");
    app.main = nullptr;
    Answer gone = call(app, "set_badge", R"({"count": 1})");
    EXPECT_EQ(failure_text(gone), "current webview is not a webview window");
}

// A visible window is only focused. A minimised window is un-minimised, hidden again if it was
// hidden before, then shown and focused.
TEST(FocusMainWindow, BringsTheWindowBackAndToTheFront) {
    struct Row {
        bool minimized, visible;
        std::vector<std::string> log;
    };
    const Row rows[] = {
        {false, true, {"focus"}},
        {true, true, {"unminimize", "show", "focus"}},           // restored, stays visible
        {true, false, {"unminimize", "hide", "show", "focus"}},  // keeps hidden, then shown
        {false, false, {"show", "focus"}},
    };
    for (const Row& r : rows) {
        RecordingApp app;
        app.main->minimized = r.minimized;
        app.main->visible = r.visible;
        // The arguments and working folder of the second start do not change which steps are
        // taken.
        tolvane::focus_main_window(app, {"/usr/bin/tolvane", "--x"}, "/home/u");
        EXPECT_EQ(app.main->log, r.log) << r.minimized << r.visible;
    }
}

// A main window without a web view gets no steps, and neither does an app with no main window.
TEST(FocusMainWindow, NothingWithoutWindowOrWebview) {
    RecordingApp app;
    app.main->webview = false;
    tolvane::focus_main_window(app, {}, "");
    EXPECT_TRUE(app.main->log.empty());
    app.main = nullptr;
    tolvane::focus_main_window(app, {}, "");  // no crash, nothing to do
}

// Each step's failure is dropped and the steps after it still run; a
// minimised window whose un-minimise was refused stays minimised and is not
// focused. "*" makes every operation and query fail.
TEST(FocusMainWindow, EachFailureIsDroppedAndTheNextStepRuns) {
    struct Row {
        bool minimized, visible;
        std::set<std::string> failing;
        std::vector<std::string> log;
    };
    // For example, in the first row un-minimise is refused, so the window is still minimised. It
    // is shown but not focused.
    const Row rows[] = {
        {true, true, {"unminimize"}, {"unminimize", "show"}},
        {true, true, {"show"}, {"unminimize", "show", "focus"}},
        {true, false, {"hide"}, {"unminimize", "hide", "show", "focus"}},
        {true, false, {"unminimize", "hide"}, {"unminimize", "hide", "show"}},
        {false, false, {"show"}, {"show"}},  // still hidden: not focused
        {false, true, {"is_minimized"}, {"focus"}},
        {true, true, {"is_visible"}, {"unminimize"}},  // visibility unknown: neither kept nor focused
        {true, true, {"*"}, {}},                       // nothing known, nothing done
    };
    for (const Row& r : rows) {
        RecordingApp app;
        app.main->minimized = r.minimized;
        app.main->visible = r.visible;
        // "*" makes the window fail every call, while the set names the individual operations or
        // queries that fail.
        app.main->fail = r.failing.count("*") != 0;
        app.main->failing = r.failing;
        tolvane::focus_main_window(app, {}, "");
        EXPECT_EQ(app.main->log, r.log) << r.minimized << r.visible << " failing " << *r.failing.begin();
    }
}

}  // namespace
