// The access-table generator, run as the build runs it, on small fixtures:
// what it resolves, and every fault that must stop the build.
#include <gtest/gtest.h>

#include <glib.h>
#include <glib/gstdio.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// A small app catalogue with two commands. The cases expect allow- and deny- permissions derived
// from each command name, with underscores turned into hyphens: set_badge gives deny-set-badge,
// which grants set_badge in the denied table.
const char* const kApp = R"({"key": "__app-acl__", "commands": ["notify", "set_badge"]})";
// A second catalogue whose default group names allow-do-it. A policy naming core:svc:default is
// expected to emit a grant for "plugin:svc|do_it", so this key's commands come out under that
// prefixed form. With kService the base case also expects "deny-undo" built for undo.
const char* const kService =
    R"({"key": "core:svc", "commands": ["do_it", "undo"], "default": ["allow-do-it"]})";
// The ${panel_host} and ${loopback_host} placeholders are filled from the host of --panel-origin
// and from --loopback-host. With the base origin and localhost they give the two compiled patterns
// the first case expects.
const char* const kPolicy = R"({"permissions": ["allow-notify"], "windows": ["main"], "local": true,
                               "remote": ["https://${panel_host}/*", "http://${loopback_host}:3000/*"]})";

// One generator run. The catalogues are written under the given file names and passed as trailing
// arguments in the listed order.
struct Case {
    const char* name;
    std::vector<std::pair<const char*, std::string>> catalogs;  // file name, text
    std::string policy;
    const char* panel_origin;
    // Empty: the run must succeed. Otherwise a text its error must hold.
    const char* error;
    // For successful runs: texts the generated source must hold.
    std::vector<const char*> emitted;
};

// What a run left behind. status stays -1 when the process could not be started, which the failure
// branch also counts as non-zero.
struct GeneratorRun {
    int status = -1;
    std::string err;
    std::string output;
};

// g_spawn_sync is called without a PATH search, so this must be a full path. It is built from the
// build-time generated directory.
std::string generator() {
    return std::string(TOLVANE_GENERATED_DIR) + "/../tools/tolvane_gen_acl";
}

// Writes the case's files into a fresh temporary directory, runs the generator and waits for it,
// keeps its stderr and the generated file's text, then deletes everything it wrote.
GeneratorRun run_generator(const Case& c) {
    // The XXXXXX is replaced by a unique suffix, so each case gets its own directory and one
    // case's files never reach another.
    char* dir = g_dir_make_tmp("gen_acl_XXXXXX", nullptr);
    const std::string base = dir;
    g_free(dir);
    std::vector<std::string> files;
    // Records each written path so the cleanup below removes it, and returns the path for use as
    // an argument.
    const auto write = [&](const std::string& name, const std::string& text) {
        const std::string path = base + "/" + name;
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before the generator starts.
        std::ofstream(path) << text;
        files.push_back(path);
        return path;
    };
    const std::string policy = write("policy.json", c.policy);
    // This file is not created here. If the generator fails before writing it, the read below
    // finds nothing and output stays empty.
    const std::string output = base + "/access_data.cpp";
    std::vector<std::string> args = {generator(), "--panel-origin", c.panel_origin, "--loopback-host",
                                     "localhost", "--policy",       policy,         "--output",
                                     output};
    // Catalogues follow the options as positional arguments. "catalogue defined twice" relies on
    // two of them carrying the same key.
    for (const auto& [name, text] : c.catalogs) args.push_back(write(name, text));

    std::vector<char*> argv;
    // g_spawn_sync wants mutable char*. These buffers stay valid because args is not changed again
    // before the spawn.
    for (std::string& a : args) argv.push_back(a.data());
    // The argument vector must end with a null pointer.
    argv.push_back(nullptr);
    GeneratorRun r;
    gchar* out = nullptr;
    gchar* err = nullptr;
    gint wait = 0;
    GError* error = nullptr;
    // Null working directory and environment mean the child inherits both. stdout is captured only
    // to be freed; stderr goes to err for the failure checks.
    if (g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err, &wait,
                     &error)) {
        // g_spawn_check_wait_status is true only for a normal exit with code 0. Any other code or
        // a signal collapses to 1.
        r.status = g_spawn_check_wait_status(wait, nullptr) ? 0 : 1;
        r.err = err ? err : "";
    } else {
        // The process never ran, so status keeps -1 and the spawn error stands in err for the
        // assertions.
        r.err = error->message;
        g_error_free(error);
    }
    g_free(out);
    g_free(err);
    std::ifstream generated(output);
    std::stringstream text;
    text << generated.rdbuf();
    r.output = text.str();
    // Listed after the read so cleanup covers it. g_remove on a file that was never made just
    // fails without effect.
    files.push_back(output);
    for (const std::string& f : files) g_remove(f.c_str());
    // Removing a directory needs it empty, hence the files go first.
    g_rmdir(base.c_str());
    return r;
}

TEST(GenerateAccessTable, ResolvesAndRefuses) {
    // Its host becomes ${panel_host}, so the expected patterns and the duplicate-origin case spell
    // it out literally.
    const char* const origin = "https://panel.tolvane.example";
    const std::vector<Case> cases = {
        {"the base fixture",
         {{"app.json", kApp}, {"svc.json", kService}},
         kPolicy,
         origin,
         "",
         {"grant(table.allowed, \"notify\"", "GrantOrigin::local()",
          "OriginPattern::compile(\"https://panel.tolvane.example/*\")",
          "OriginPattern::compile(\"http://localhost:3000/*\")",
          "add(catalog, \"deny-undo\", {}, {\"undo\"});", "table.catalogs.emplace(\"core:svc\""}},
        {"a service group resolves to plugin commands",
         {{"app.json", kApp}, {"svc.json", kService}},
         R"({"permissions": ["core:svc:default"], "windows": ["main"], "local": true})",
         origin,
         "",
         {"grant(table.allowed, \"plugin:svc|do_it\""}},
        {"a panel origin with a port keeps it",
         {{"app.json", kApp}},
         R"({"permissions": ["allow-notify"], "windows": ["main"], "remote": ["https://www.${panel_host}/*"]})",
         "https://localhost:8443/",
         "",
         {"\"https://www.localhost:8443/*\""}},
        {"deny permissions in a policy fill the denied table",
         {{"app.json", kApp}},
         R"({"permissions": ["allow-notify", "deny-set-badge"], "windows": ["main"], "local": true})",
         origin,
         "",
         {"grant(table.denied, \"set_badge\""}},

        {"unknown permission",
         {{"app.json", kApp}},
         R"({"permissions": ["allow-nothing"], "windows": ["main"], "local": true})",
         origin,
         "names no permission or group",
         {}},
        {"unknown catalogue",
         {{"app.json", kApp}},
         R"({"permissions": ["nosuch:allow-x"], "windows": ["main"], "local": true})",
         origin,
         "unknown catalogue \"nosuch\"",
         {}},
        {"pattern outside the subset",
         {{"app.json", kApp}},
         R"({"permissions": ["allow-notify"], "windows": ["main"], "remote": ["https://*.${panel_host}/*"]})",
         origin,
         "origin pattern \"https://*.panel.tolvane.example/*\"",
         {}},
        {"a numeric panel host makes the www. form invalid",
         {{"app.json", kApp}},
         R"({"permissions": ["allow-notify"], "windows": ["main"], "remote": ["https://www.${panel_host}/*"]})",
         "https://127.0.0.1",
         "origin pattern",
         {}},
        {"duplicate origin",
         {{"app.json", kApp}},
         R"({"permissions": ["allow-notify"], "windows": ["main"],
             "remote": ["https://${panel_host}/*", "https://panel.tolvane.example/*"]})",
         origin,
         "listed twice",
         {}},
        {"unknown setting",
         {{"app.json", kApp}},
         R"({"permissions": ["allow-notify"], "windows": ["main"], "remote": ["https://${panel}/*"]})",
         origin,
         "unknown setting \"${panel}\"",
         {}},
        {"bad label glob",
         {{"app.json", kApp}},
         R"({"permissions": ["allow-notify"], "windows": ["ma[in"], "local": true})",
         origin,
         "label pattern",
         {}},
        {"no label",
         {{"app.json", kApp}},
         R"({"permissions": ["allow-notify"], "local": true})",
         origin,
         "names no window and no web view",
         {}},
        {"no origin",
         {{"app.json", kApp}},
         R"({"permissions": ["allow-notify"], "windows": ["main"]})",
         origin,
         "names no origin",
         {}},
        {"unknown policy member",
         {{"app.json", kApp}},
         R"({"permissions": ["allow-notify"], "window": ["main"], "local": true})",
         origin,
         "unknown member \"window\"",
         {}},
        {"repeated JSON member",
         {{"app.json", kApp}},
         R"({"permissions": ["allow-notify"], "windows": ["main"], "windows": ["*"], "local": true})",
         origin,
         "member \"windows\" appears twice",
         {}},
        {"command listed twice",
         {{"app.json", R"({"key": "__app-acl__", "commands": ["notify", "notify"]})"}},
         kPolicy,
         origin,
         "\"notify\" is listed twice",
         {}},
        {"identifier defined twice",
         {{"app.json", R"({"key": "__app-acl__", "commands": ["notify"],
                          "permissions": [{"identifier": "allow-notify", "allow": ["notify"]}]})"}},
         kPolicy,
         origin,
         "permission \"allow-notify\" is defined twice",
         {}},
        {"catalogue defined twice",
         {{"app.json", kApp}, {"again.json", kApp}},
         kPolicy,
         origin,
         "catalogue \"__app-acl__\" is already defined",
         {}},
        {"bad command name",
         {{"app.json", R"({"key": "__app-acl__", "commands": ["Notify"]})"}},
         kPolicy,
         origin,
         "bad command name \"Notify\"",
         {}},
        {"default group names nothing",
         {{"app.json", kApp},
          {"svc.json", R"({"key": "core:svc", "commands": ["do_it"], "default": ["allow-x"]})"}},
         kPolicy,
         origin,
         "default group",
         {}},
        {"groups that include each other",
         {{"app.json", kApp},
          {"a.json", R"({"key": "a", "commands": [], "default": ["b:default"]})"},
          {"b.json", R"({"key": "b", "commands": [], "default": ["a:default"]})"}},
         kPolicy,
         origin,
         "includes itself",
         {}},
        {"extra permission naming a foreign command",
         {{"app.json", R"({"key": "__app-acl__", "commands": ["notify"],
                          "permissions": [{"identifier": "allow-all", "allow": ["exit"]}]})"}},
         kPolicy,
         origin,
         "not a command of this catalogue",
         {}},
        {"scoped permission in the policy",
         {{"app.json", R"({"key": "__app-acl__", "commands": ["notify"],
                          "permissions": [{"identifier": "urls", "scope_allow": [{"url": "*"}]}]})"}},
         R"({"permissions": ["urls"], "windows": ["main"], "local": true})",
         origin,
         "carries a scope",
         {}},
        {"malformed JSON",
         {{"app.json", R"({"key": "__app-acl__", "commands": [)"}},
         kPolicy,
         origin,
         "parse error",
         {}},
        {"panel origin over http",
         {{"app.json", kApp}},
         kPolicy,
         "http://panel.tolvane.example",
         "must start with https://",
         {}},
        {"panel origin with a path",
         {{"app.json", kApp}},
         kPolicy,
         "https://panel.tolvane.example/panel",
         "must be an origin",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GeneratorRun r = run_generator(c);
        // An empty error text marks a run that must succeed.
        if (*c.error == '\0') {
            // An ASSERT returns from the whole test, so a failing success case stops the later
            // cases from running.
            ASSERT_EQ(r.status, 0) << r.err;
            // Each expected text is a plain substring search over the generated source.
            for (const char* text : c.emitted) EXPECT_NE(r.output.find(text), std::string::npos) << text;
        } else {
            // For refusals only the exit status and stderr are checked. Whatever was generated is
            // not inspected.
            EXPECT_NE(r.status, 0);
            EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        }
    }
}

}  // namespace
