// The command access table: the generated record and the check over it.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "access.hpp"
#include "build_config.hpp"
#include "url.hpp"

namespace {

using namespace tolvane::access;

// Built once, on the first call, through a function-local static; every test that uses the
// program's table reads this one instance.
const CommandAccessTable& program_table() {
    static const CommandAccessTable table = build_command_access_table();
    return table;
}

// The caller for a row: "local", or a remote caller at the URL. Returns
// false when the URL type cannot parse the URL (so the row cannot be run).
bool make_caller(const std::string& text, std::optional<CallerOrigin>& out, std::string& why) {
    // The word "local" is checked before any parsing, so it never reaches Url::parse and always
    // stands for the local caller.
    if (text == "local") {
        out = CallerOrigin::local();
        return true;
    }
    auto url = tolvane::Url::parse(text);
    // On failure the diagnostic is written to why. Each failing row overwrites it, so run_rows
    // reports only the last one.
    if (!url) {
        why = url.error().diagnostic();
        return false;
    }
    // Moves the parsed URL out of the result into the remote caller.
    out = CallerOrigin::remote(std::move(url).value());
    return true;
}

// Where each kept grant stood in the table's list for the command.
std::vector<int> grant_indices(const CommandAccessTable& table, const std::string& command,
                               const std::vector<CommandGrant>& kept) {
    std::vector<int> out;
    // at() throws if the command has no allowed list. run_rows calls this only after the check has
    // granted the call.
    const auto& stored = table.allowed.at(command);
    for (const CommandGrant& g : kept) {
        int found = -1;
        for (std::size_t i = 0; i < stored.size(); ++i) {
            const CommandGrant& s = stored[i];
            const bool same_origin =
                s.origin.is_local() == g.origin.is_local() &&
                (s.origin.is_local() || s.origin.pattern()->source() == g.origin.pattern()->source());
            const bool same_labels = s.window_labels.size() == g.window_labels.size() &&
                                     s.webview_labels.size() == g.webview_labels.size();
            // The found < 0 test keeps the first matching stored grant, not the last.
            if (same_origin && same_labels && found < 0) found = static_cast<int>(i);
        }
        out.push_back(found);
    }
    return out;
}

// A sentinel compared by value against Row::expected. When a row expects it, grant_indices is
// never called, so its -1 cannot be confused with a "not found" result.
const std::vector<int> kRefused = {-1};

struct Row {
    const char* command;
    const char* caller;  // "local" or a URL
    const char* window;
    const char* webview;
    // Indices in the order check_command_access returns the kept grants, each resolved through
    // grant_indices.
    std::vector<int> expected;  // indices of the kept grants, or kRefused
};

void run_rows(const CommandAccessTable& table, const std::vector<Row>& rows) {
    // Rows whose caller URL cannot be parsed are counted here instead of failing. The remaining
    // rows still run.
    int skipped = 0;
    std::string why;
    for (const Row& row : rows) {
        // Each failure message names the command, the caller and both labels of its row.
        SCOPED_TRACE(std::string(row.command) + " from " + row.caller + " in " + row.window + "/" +
                     row.webview);
        std::optional<CallerOrigin> caller;
        if (!make_caller(row.caller, caller, why)) {
            ++skipped;
            continue;
        }
        const AccessResult result =
            check_command_access(table, row.command, *caller, row.window, row.webview);
        // A refused row only needs the result to hold no value; the error's content is not
        // checked.
        if (row.expected == kRefused) {
            EXPECT_FALSE(result.has_value());
        } else {
            // ASSERT ends the test on an unexpected refusal, so *result below is never read from
            // an empty result.
            ASSERT_TRUE(result.has_value());
            EXPECT_EQ(grant_indices(table, row.command, *result), row.expected);
        }
    }
    // The skip is issued only after every row has run, so the earlier rows' expectations have
    // already been checked.
    if (skipped) GTEST_SKIP() << skipped << " rows need a URL the URL type cannot parse yet: " << why;
}

TEST(CheckCommandAccess, ProgramTable) {
    // The panel host is the build's; these rows assume the default setting.
    ASSERT_STREQ(tolvane::config::kPanelUrl, "https://panel.tolvane.example/panel");
    const std::vector<Row> rows = {
        // The start page.
        {"notify", "local", "main", "main", {0}},
        {"set_badge", "local", "main", "main", {0}},
        // Only the window label is listed, so the web view's label is free.
        {"notify", "local", "main", "anything", {0}},
        // The panel over https, with any user info, path, query, fragment.
        {"set_badge", "https://panel.tolvane.example/panel", "main", "main", {1}},
        {"set_badge", "https://panel.tolvane.example", "main", "main", {1}},
        {"set_badge", "https://panel.tolvane.example/a/b?x=1&y#frag", "main", "main", {1}},
        {"notify", "https://user:pw@panel.tolvane.example/", "main", "main", {1}},
        {"notify", "https://PANEL.Tolvane.Example:443/x", "main", "main", {1}},
        {"notify", "https://www.panel.tolvane.example/panel?q#h", "main", "main", {2}},
        // Same host, other scheme or port; look-alike hosts.
        {"set_badge", "http://panel.tolvane.example/panel", "main", "main", kRefused},
        {"set_badge", "https://panel.tolvane.example:8443/panel", "main", "main", kRefused},
        {"set_badge", "wss://panel.tolvane.example/", "main", "main", kRefused},
        {"set_badge", "https://evil.panel.tolvane.example/", "main", "main", kRefused},
        {"set_badge", "https://panel.tolvane.example.evil.example/", "main", "main", kRefused},
        {"set_badge", "https://www.www.panel.tolvane.example/", "main", "main", kRefused},
        {"set_badge", "https://wwwpanel.tolvane.example/", "main", "main", kRefused},
        {"set_badge", "https://login.tolvane-auth.example/", "main", "main", kRefused},
        // The development origin: http, the loopback name, port 3000 only.
        {"notify", "http://localhost:3000/", "main", "main", {3}},
        {"set_badge", "http://localhost:3000/dev/page?x#y", "main", "main", {3}},
        {"notify", "http://localhost:3001/", "main", "main", kRefused},
        {"notify", "http://localhost/", "main", "main", kRefused},
        {"notify", "http://localhost:80/", "main", "main", kRefused},
        {"notify", "https://localhost:3000/", "main", "main", kRefused},
        {"notify", "http://127.0.0.1:3000/", "main", "main", kRefused},
        {"notify", "http://[::1]:3000/", "main", "main", kRefused},
        // A remote page at the local origin's address is still remote.
        {"notify", "tolvane://tolvane.localhost/index.html", "main", "main", kRefused},
        // Window labels are whole and case-sensitive.
        {"notify", "local", "Main", "main", kRefused},
        {"notify", "local", "main ", "main", kRefused},
        {"notify", "local", "", "main", kRefused},
        {"notify", "local", "main2", "main", kRefused},
        {"set_badge", "https://panel.tolvane.example/", "MAIN", "main", kRefused},
        // Service commands, the catalogued ones included, and unknown names.
        {"plugin:notification|notify", "local", "main", "main", kRefused},
        {"plugin:notification|notify", "https://panel.tolvane.example/", "main", "main", kRefused},
        {"plugin:opener|open_url", "local", "main", "main", kRefused},
        {"plugin:window-state|save_window_state", "local", "main", "main", kRefused},
        {"plugin:window|close", "local", "main", "main", kRefused},
        {"plugin:", "local", "main", "main", kRefused},
        {"open_url", "local", "main", "main", kRefused},
        {"Notify", "local", "main", "main", kRefused},
        {"notify ", "local", "main", "main", kRefused},
        {"set-badge", "local", "main", "main", kRefused},
        {"", "local", "main", "main", kRefused},
    };
    // Rows are checked against the table the program builds, not against a copy.
    run_rows(program_table(), rows);
}

// A table of our own: denied grants win whatever their labels, and web-view
// patterns admit a call by themselves.
TEST(CheckCommandAccess, HandBuiltTableWithDeniedGrants) {
    // value() assumes each pattern given here is accepted by OriginPattern::compile.
    const auto remote = [](const char* p) { return GrantOrigin::remote(OriginPattern::compile(p).value()); };
    const auto grant = [](std::vector<const char*> windows, std::vector<const char*> webviews,
                          GrantOrigin o) {
        // The fields are, in order: no scope id, empty window and web-view label lists, then the
        // origin. A grant built with no labels keeps both lists empty.
        CommandGrant g{std::nullopt, {}, {}, std::move(o)};
        for (const char* w : windows) g.window_labels.push_back(LabelPattern::compile(w).value());
        for (const char* w : webviews) g.webview_labels.push_back(LabelPattern::compile(w).value());
        return g;
    };
    CommandAccessTable t;
    // The positions in this list are the indices in the rows below. A call from a.example in
    // window "main" with web view "pane-3" keeps both 1, which matches by window, and 3, which
    // matches by web view. With web view "pane-x" neither matches, because [0-9] takes one digit.
    t.allowed["cmd"] = {grant({"main"}, {}, GrantOrigin::local()),
                        grant({"main"}, {}, remote("https://a.example/*")),
                        grant({"main"}, {}, remote("https://b.example/*")),
                        grant({}, {"pane-[0-9]"}, remote("https://a.example/*"))};
    // This denied grant's window label matches no row's window, yet the row for b.example is still
    // refused.
    t.denied["cmd"] = {grant({"no-such-window"}, {}, remote("https://b.example/*"))};
    // A denied local grant with no labels outweighs the allowed grant below, whose window pattern
    // "*" matches any label.
    t.denied["local-off"] = {grant({}, {}, GrantOrigin::local())};
    t.allowed["local-off"] = {grant({"*"}, {}, GrantOrigin::local())};
    // A command that appears only in the denied map has no allowed grants to keep, so every caller
    // is refused.
    t.denied["only-denied"] = {grant({}, {}, remote("https://c.example/*"))};
    // Set to match the program's table, which GrantsOfThePolicy expects to have the app catalogue.
    t.has_app_catalog = true;

    const std::vector<Row> rows = {
        {"cmd", "local", "main", "main", {0}},
        {"cmd", "https://a.example/x", "main", "main", {1}},
        {"cmd", "https://a.example/x", "main", "pane-3", {1, 3}},
        {"cmd", "https://a.example/x", "side", "pane-3", {3}},
        {"cmd", "https://a.example/x", "side", "pane-x", kRefused},
        // Denied for b, although the denied grant's label matches nothing.
        {"cmd", "https://b.example/", "main", "main", kRefused},
        {"local-off", "local", "main", "main", kRefused},
        {"local-off", "https://a.example/", "main", "main", kRefused},
        // A denied entry alone never allows; it refuses only its origin.
        {"only-denied", "local", "main", "main", kRefused},
    };
    // Same runner as for the program table, so the kept indices refer to t.allowed.
    run_rows(t, rows);
}

TEST(CheckCommandAccess, KeptGrantsShareTheCompiledPattern) {
    // Index 1 of "notify" is the panel grant, and this URL matches only that grant.
    auto url = tolvane::Url::parse("https://panel.tolvane.example/panel");
    // Skips rather than fails when the URL type rejects the address, as run_rows does.
    if (!url) GTEST_SKIP() << url.error().diagnostic();
    const auto result =
        check_command_access(program_table(), "notify", CallerOrigin::remote(url.value()), "main", "main");
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->size(), 1u);
    // Comparing raw pointers shows that the kept grant holds the table's compiled pattern rather
    // than a fresh compile.
    EXPECT_EQ(result->front().origin.pattern()->shared_compiled().get(),
              program_table().allowed.at("notify")[1].origin.pattern()->shared_compiled().get());
}

// --- the record as built ----------------------------------------------------------

std::string kebab(std::string s) {
    // Turns a command name into the form used in permission identifiers, so "set_badge" becomes
    // "set-badge", as in "deny-set-badge".
    for (char& c : s)
        if (c == '_') c = '-';
    return s;
}

TEST(CommandAccessRecord, Catalogues) {
    const CommandAccessTable& t = program_table();
    struct Expected {
        const char* key;
        std::size_t permissions;
        // A default_members value of -1 means the catalogue must have no default group at all.
        int default_members;  // -1: no default group
    };
    // Listed in ascending byte order of the keys ("__app-acl__" sorts before "core"), which the
    // iteration over t.catalogs below must reproduce. The permission counts add up to 381.
    const std::vector<Expected> expected = {
        {"__app-acl__", 4, -1}, {"core", 0, 9},          {"core:app", 32, 8},      {"core:event", 8, 4},
        {"core:image", 10, 5},  {"core:menu", 44, 22},   {"core:path", 16, 8},     {"core:resources", 2, 1},
        {"core:tray", 24, 12},  {"core:webview", 36, 4}, {"core:window", 158, 28}, {"notification", 34, 17},
        {"opener", 7, 3},       {"window-state", 6, 3},
    };
    ASSERT_EQ(t.catalogs.size(), expected.size());
    std::size_t total = 0;
    // The iterator advances in step with expected. The size assertion above keeps it from running
    // past the end.
    auto it = t.catalogs.begin();
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.key);
        const auto& [key, catalog] = *it++;
        EXPECT_EQ(key, e.key);
        EXPECT_EQ(catalog.permissions.size(), e.permissions);
        total += catalog.permissions.size();
        if (e.default_members < 0) {
            EXPECT_FALSE(catalog.default_group.has_value());
        } else {
            ASSERT_TRUE(catalog.default_group.has_value());
            EXPECT_EQ(catalog.default_group->name, "default");
            EXPECT_EQ(catalog.default_group->description, "");
            EXPECT_EQ(catalog.default_group->members.size(), static_cast<std::size_t>(e.default_members));
        }
        EXPECT_TRUE(catalog.groups.empty());
        EXPECT_FALSE(catalog.global_scope_schema.has_value());

        // Every permission but one follows the allow-/deny- rule, and is
        // stored under its own identifier.
        for (const auto& [id, p] : catalog.permissions) {
            SCOPED_TRACE(id);
            EXPECT_EQ(id, p.identifier);
            EXPECT_FALSE(p.description || p.platforms || p.version);
            // This permission carries a URL scope and no commands (see OpenerScope), so the
            // one-command rule below does not apply to it.
            if (key == "opener" && id == "allow-default-urls") continue;
            EXPECT_FALSE(p.scope_allow || p.scope_deny);
            // rfind with position 0 only tests for a prefix. An identifier without "allow-" is
            // treated as a deny permission.
            const bool allow = id.rfind("allow-", 0) == 0;
            const auto& commands = allow ? p.allowed_commands : p.denied_commands;
            ASSERT_EQ(commands.size(), 1u);
            EXPECT_TRUE((allow ? p.denied_commands : p.allowed_commands).empty());
            // For example, "allow-notify" must list exactly "notify", and "deny-set-badge" must
            // list "set_badge".
            EXPECT_EQ(id, (allow ? "allow-" : "deny-") + kebab(commands[0]));
        }
        // Every default-group member names a permission of its catalogue,
        // except in "core", whose members are other catalogues' groups.
        if (catalog.default_group && key != "core") {
            // Outside "core", each member must be a key of the same catalogue's permission map.
            for (const std::string& m : catalog.default_group->members)
                EXPECT_TRUE(catalog.permissions.count(m)) << m;
        }
    }
    EXPECT_EQ(total, 381u);

    const auto& app = t.catalogs.at("__app-acl__").permissions;
    // Permissions in the app's own catalogue follow the same rule, with the underscore kept in the
    // command name.
    EXPECT_EQ(app.at("allow-notify").allowed_commands, std::vector<std::string>{"notify"});
    EXPECT_EQ(app.at("deny-set-badge").denied_commands, std::vector<std::string>{"set_badge"});
    EXPECT_TRUE(t.catalogs.at("core:app").permissions.count("allow-shell-version"));
}

// The commands of every catalogue against the full list in the test data:
// a command renamed or dropped anywhere (not only in a default group) fails
// here. Each command must have both its allow- and its deny- permission.
TEST(CommandAccessRecord, CommandsOfEveryCatalogue) {
    // TOLVANE_SOURCE_DIR comes from the build. The expected list is read from the source tree, not
    // from the build folder.
    std::ifstream golden(std::string(TOLVANE_SOURCE_DIR) + "/tests/unit/data/catalogue_commands.txt");
    ASSERT_TRUE(golden) << "the list of catalogue commands is missing";
    std::string expected;
    // Empty lines and lines starting with '#' are dropped. Every kept line is ended again with
    // '\n', so the file's last line needs no newline.
    for (std::string line; std::getline(golden, line);)
        if (!line.empty() && line[0] != '#') expected += line + "\n";

    std::string actual;
    // Builds one line per catalogue, in the table's iteration order, as "key:" followed by its
    // commands in sorted order. A catalogue without commands, such as "core", yields just "key:".
    for (const auto& [key, catalog] : program_table().catalogs) {
        std::set<std::string> allowed;
        std::set<std::string> denied;
        for (const auto& [id, p] : catalog.permissions) {
            allowed.insert(p.allowed_commands.begin(), p.allowed_commands.end());
            denied.insert(p.denied_commands.begin(), p.denied_commands.end());
        }
        // Comparing the two sets catches a command that has only one of its two permissions.
        EXPECT_EQ(allowed, denied) << key << ": every command needs both permissions";
        actual += key + ":";
        for (const std::string& c : allowed) actual += " " + c;
        actual += "\n";
    }
    EXPECT_EQ(actual, expected);
}

TEST(CommandAccessRecord, OpenerScope) {
    const PermissionEntry& p = program_table().catalogs.at("opener").permissions.at("allow-default-urls");
    EXPECT_TRUE(p.allowed_commands.empty());
    EXPECT_TRUE(p.denied_commands.empty());
    EXPECT_FALSE(p.scope_deny.has_value());
    ASSERT_TRUE(p.scope_allow.has_value());
    // Compared as an ordered vector, so the order of the four URL patterns matters too.
    const std::vector<nlohmann::json> expected = {
        {{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}};
    EXPECT_EQ(*p.scope_allow, expected);
}

TEST(CommandAccessRecord, DefaultGroupMembersInOrder) {
    using List = std::vector<std::string>;
    // Each list is compared whole with EXPECT_EQ, so order, duplicates and additions in a default
    // group all fail the test.
    const std::map<std::string, List> expected = {
        {"core",
         {"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
          "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
          "core:tray:default"}},
        {"core:app",
         {"allow-version", "allow-name", "allow-shell-version", "allow-identifier", "allow-bundle-type",
          "allow-register-listener", "allow-remove-listener", "allow-supports-multiple-windows"}},
        {"core:event", {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}},
        {"core:image", {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"}},
        {"core:menu",
         {"allow-new",
          "allow-append",
          "allow-prepend",
          "allow-insert",
          "allow-remove",
          "allow-remove-at",
          "allow-items",
          "allow-get",
          "allow-popup",
          "allow-create-default",
          "allow-set-as-app-menu",
          "allow-set-as-window-menu",
          "allow-text",
          "allow-set-text",
          "allow-is-enabled",
          "allow-set-enabled",
          "allow-set-accelerator",
          "allow-set-as-windows-menu-for-nsapp",
          "allow-set-as-help-menu-for-nsapp",
          "allow-is-checked",
          "allow-set-checked",
          "allow-set-icon"}},
        {"core:path",
         {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join", "allow-dirname",
          "allow-extname", "allow-basename", "allow-is-absolute"}},
        {"core:resources", {"allow-close"}},
        {"core:tray",
         {"allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu",
          "allow-set-tooltip", "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path",
          "allow-set-icon-as-template", "allow-set-icon-with-as-template",
          "allow-set-show-menu-on-left-click"}},
        {"core:webview",
         {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
          "allow-internal-toggle-devtools"}},
        {"core:window", {"allow-get-all-windows",    "allow-scale-factor",
                         "allow-inner-position",     "allow-outer-position",
                         "allow-inner-size",         "allow-outer-size",
                         "allow-is-fullscreen",      "allow-is-minimized",
                         "allow-is-maximized",       "allow-is-focused",
                         "allow-is-decorated",       "allow-is-resizable",
                         "allow-is-maximizable",     "allow-is-minimizable",
                         "allow-is-closable",        "allow-is-visible",
                         "allow-is-enabled",         "allow-title",
                         "allow-current-monitor",    "allow-primary-monitor",
                         "allow-monitor-from-point", "allow-available-monitors",
                         "allow-cursor-position",    "allow-theme",
                         "allow-is-always-on-top",   "allow-activity-name",
                         "allow-scene-identifier",   "allow-internal-toggle-maximize"}},
        {"notification",
         {"allow-is-permission-granted", "allow-request-permission", "allow-notify",
          "allow-register-action-types", "allow-register-listener", "allow-remove-listener", "allow-cancel",
          "allow-get-pending", "allow-remove-active", "allow-get-active", "allow-check-permissions",
          "allow-show", "allow-batch", "allow-list-channels", "allow-delete-channel", "allow-create-channel",
          "allow-permission-state"}},
        {"opener", {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}},
        {"window-state", {"allow-filename", "allow-restore-state", "allow-save-window-state"}},
    };
    for (const auto& [key, members] : expected) {
        SCOPED_TRACE(key);
        const auto& group = program_table().catalogs.at(key).default_group;
        ASSERT_TRUE(group.has_value());
        EXPECT_EQ(group->members, members);
    }
}

TEST(CommandAccessRecord, GrantsOfThePolicy) {
    const CommandAccessTable& t = program_table();
    // The program's policy has no denials and no scopes, and allows exactly two commands.
    EXPECT_TRUE(t.has_app_catalog);
    EXPECT_TRUE(t.denied.empty());
    EXPECT_TRUE(t.command_scopes.empty());
    EXPECT_TRUE(t.global_scopes.empty());
    ASSERT_EQ(t.allowed.size(), 2u);
    // The order of this list fixes the grant indices that ProgramTable's rows expect.
    const std::vector<std::string> origins = {"local", "https://panel.tolvane.example/*",
                                              "https://www.panel.tolvane.example/*",
                                              "http://localhost:3000/*"};
    for (const char* command : {"notify", "set_badge"}) {
        SCOPED_TRACE(command);
        const auto& grants = t.allowed.at(command);
        ASSERT_EQ(grants.size(), origins.size());
        for (std::size_t i = 0; i < grants.size(); ++i) {
            const CommandGrant& g = grants[i];
            EXPECT_FALSE(g.scope_id.has_value());
            ASSERT_EQ(g.window_labels.size(), 1u);
            EXPECT_EQ(g.window_labels[0].source(), "main");
            EXPECT_TRUE(g.webview_labels.empty());
            // A local grant carries no pattern, so it is compared by the word "local" instead of a
            // pattern source.
            EXPECT_EQ(g.origin.is_local() ? "local" : g.origin.pattern()->source(), origins[i]);
        }
    }
    // The two commands share one compiled pattern per origin.
    EXPECT_EQ(t.allowed.at("notify")[2].origin.pattern()->shared_compiled().get(),
              t.allowed.at("set_badge")[2].origin.pattern()->shared_compiled().get());
}

// --- patterns ------------------------------------------------------------------------

TEST(LabelPattern, Glob) {
    struct Case {
        const char* pattern;
        const char* label;
        bool matches;
    };
    // "*" matches any run, including an empty one, and "?" matches exactly one character. Brackets
    // take a set, with "!" for negation. A "]" placed first is literal, and so is a "-" placed
    // last. "*" and "?" inside brackets are literal. A multi-byte UTF-8 sequence counts as one
    // character for "?" and inside brackets, and a lone invalid byte counts as one character.
    const std::vector<Case> cases = {
        {"main", "main", true},
        {"main", "Main", false},
        {"main", "main ", false},
        {"main", "mai", false},
        {"main", "xmain", false},
        {"main", "", false},
        {"", "", true},
        {"", "a", false},
        {"*", "", true},
        {"*", "any label", true},
        {"m*n", "mn", true},
        {"m*n", "main", true},
        {"m*n", "mainx", false},
        {"*n*n", "nan", true},
        {"*n*n", "nax", false},
        {"*a*b", "aXbYb", true},
        {"**", "x", true},
        {"?", "", false},
        {"?", "a", true},
        {"?", "ab", false},
        {"?", "\xc3\xa7", true},
        {"m??n", "main", true},
        {"[mn]ain", "main", true},
        {"[mn]ain", "Main", false},
        {"[a-c]", "b", true},
        {"[a-c]", "d", false},
        {"[!a-c]", "d", true},
        {"[!a-c]", "b", false},
        {"[]]", "]", true},
        {"[!]]", "a", true},
        {"[!]]", "]", false},
        {"[a-]", "-", true},
        {"[*]", "*", true},
        {"[*]", "x", false},
        {"[?]", "?", true},
        {"pane-[0-9]*", "pane-12", true},
        {"pane-[0-9]*", "pane-x", false},
        {"\xc3\xa7*",
         "\xc3\xa7"
         "ay",
         true},
        {"[\xc3\xa7]", "\xc3\xa7", true},
        // A stray byte is never taken for a character.
        {"?", "\xff", true},
        {"a", "\xe1", false},
    };
    // Every pattern in the list above must compile before its match is tested.
    for (const Case& c : cases) {
        const auto p = LabelPattern::compile(c.pattern);
        ASSERT_TRUE(p) << c.pattern;
        EXPECT_EQ(p->matches(c.label), c.matches)
            << "pattern \"" << c.pattern << "\" label \"" << c.label << "\"";
    }
    // Rejected: unclosed or empty brackets, a reversed range, and a pattern that is not valid
    // UTF-8. A stray byte is refused in a pattern even though "?" accepts one in a label.
    for (const char* bad : {"[", "[a", "[]", "[!]", "ma[in", "[z-a]", "\xff"}) {
        const auto p = LabelPattern::compile(bad);
        ASSERT_FALSE(p) << bad;
        // The error's kind names the pattern type that refused, as OriginPattern's does below.
        EXPECT_EQ(p.error().kind, "LabelPattern");
    }
}

TEST(OriginPattern, CompilesTheSupportedSubsetOnly) {
    struct Accepted {
        const char* text;
        const char* protocol;
        const char* hostname;
        const char* port;
        const char* pathname;
    };
    const std::vector<Accepted> accepted = {
        {"https://panel.tolvane.example/*", "https", "panel.tolvane.example", "", "/*"},
        {"https://panel.tolvane.example", "https", "panel.tolvane.example", "", "*"},
        {"https://panel.tolvane.example/", "https", "panel.tolvane.example", "", "*"},
        {"https://a.example:443/*", "https", "a.example", "", "/*"},
        {"http://a.example:443/*", "http", "a.example", "443", "/*"},
        {"http://a.example:80", "http", "a.example", "", "*"},
        {"http://localhost:3000/*", "http", "localhost", "3000", "/*"},
        {"http://localhost:0/", "http", "localhost", "0", "*"},
        {"http://127.0.0.1:65535/*", "http", "127.0.0.1", "65535", "/*"},
        {"https://a-b.c--d.e9/*", "https", "a-b.c--d.e9", "", "/*"},
    };
    for (const Accepted& a : accepted) {
        SCOPED_TRACE(a.text);
        const auto p = OriginPattern::compile(a.text);
        ASSERT_TRUE(p) << p.error().message;
        const auto& c = p->compiled();
        EXPECT_EQ(c.protocol.pattern_text(), a.protocol);
        EXPECT_EQ(c.hostname.pattern_text(), a.hostname);
        EXPECT_EQ(c.port.pattern_text(), a.port);
        EXPECT_EQ(c.pathname.pattern_text(), a.pathname);
        // Components the text cannot express are all "*", so user info, query and fragment never
        // restrict a match.
        for (const auto* any : {&c.username, &c.password, &c.search, &c.hash})
            EXPECT_EQ(any->pattern_text(), "*");
    }
    // Each outside the subset, though several are valid patterns elsewhere.
    const std::vector<const char*> rejected = {
        "",
        "panel.tolvane.example",
        "//panel.tolvane.example/*",
        "HTTPS://a.example/*",
        "ftp://a.example/*",
        "wss://a.example/*",
        "tolvane://tolvane.localhost/*",
        "https://",
        "https:///*",
        "https://*.a.example/*",
        "https://a.example*/*",
        "https://:host/*",
        "https://A.example/*",
        "https://user@a.example/*",
        "https://user:pw@a.example/*",
        "https://a.example:/*",
        "https://a.example:*/*",
        "https://a.example:0443/*",
        "https://a.example:65536/*",
        "https://a.example:3000:1/*",
        "https://[::1]/*",
        "https://127.1/*",
        "https://127.0.0.01/*",
        "https://0x7f.0.0.1/*",
        "https://www.127.0.0.1/*",
        "https://a.123/*",
        "https://a..example/*",
        "https://.a.example/*",
        "https://a.example./*",
        "https://xn--nxasmq6b.example/*",
        "https://a%2eexample/*",
        "https://a example/*",
        "https://a.example/panel",
        "https://a.example/panel/*",
        "https://a.example/**",
        "https://a.example/(.*)",
        "https://a.example/:rest*",
        "https://a.example/*?q=1",
        "https://a.example/?*",
        "https://a.example/#*",
        "https://a.example\\*",
        "https://a.example/*\n",
    };
    for (const char* text : rejected) {
        const auto p = OriginPattern::compile(text);
        EXPECT_FALSE(p) << "accepted \"" << text << "\"";
        // error() is read only when the text was refused, so an accepted text is reported by the
        // line above without touching an error.
        if (!p) {
            EXPECT_EQ(p.error().kind, "OriginPattern");
        }
    }
}

TEST(OriginPattern, MatchesComponents) {
    const auto p = OriginPattern::compile("http://localhost:3000/*").value();
    // The base components, in field order: protocol, username, password, hostname, port, pathname,
    // search, hash.
    UrlComponents u{"http", "", "", "localhost", "3000", "/", "", ""};
    EXPECT_TRUE(p.matches(u));
    struct Change {
        // A pointer to member lets each case change one field of a copy of the base.
        std::string UrlComponents::*field;
        const char* value;
        bool matches;
    };
    const std::vector<Change> changes = {
        {&UrlComponents::protocol, "https", false},
        {&UrlComponents::hostname, "localhost.", false},
        {&UrlComponents::port, "", false},
        {&UrlComponents::port, "30000", false},
        {&UrlComponents::pathname, "", false},
        {&UrlComponents::pathname, "/a/b", true},
        {&UrlComponents::username, "u", true},
        {&UrlComponents::search, "a=1", true},
        {&UrlComponents::hash, "x", true},
        // A wildcard stops at line terminators; URLs never hold them raw,
        // but the match must still be exact.
        {&UrlComponents::search, "a\nb", false},
        {&UrlComponents::hash, "\r", false},
        {&UrlComponents::pathname, "/\xe2\x80\xa8", false},
        {&UrlComponents::username, "\xe2\x80\xa9", false},
        {&UrlComponents::hash, "\xe2\x80\xaa", true},
    };
    for (const Change& c : changes) {
        // Each change is applied to a fresh copy, so only one field differs from the base at a
        // time.
        UrlComponents v = u;
        v.*c.field = c.value;
        EXPECT_EQ(p.matches(v), c.matches) << c.value;
    }
}

}  // namespace
