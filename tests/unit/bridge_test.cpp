// The bridge as a page sees it: statuses, headers and texts of the command
// endpoint, the message reader, dispatch, argument reading and the reply
// scripts. Rows that need a parsed caller address skip until URL parsing is
// available in this build.
#include "bridge.hpp"
#include "strict_json.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace tolvane::bridge;
using nlohmann::json;

// A 20-character key; the wrong-key tests vary it in its last character, by length and by
// emptiness, and one drops its final character with substr(0, 19).
const std::string kKey = "abcdefghij0123456789";
// The only remote host the harness's access check grants.
const std::string kPanel = "https://panel.tolvane.example";
// Uses the same scheme and host as env.local_scheme and env.local_host, so callers on this address
// are classed as local.
const std::string kLocal = "tolvane://tolvane.localhost";

// Probes the URL parser with an address that should parse; when it fails, rows and tests that need
// a parsed caller skip instead of failing.
bool urls_available() {
    return tolvane::Url::parse("https://panel.tolvane.example/").ok();
}

// Expands to a bare if statement whose GTEST_SKIP returns from the test body, so it must come
// before anything the test should not run.
#define REQUIRE_URLS() \
    if (!urls_available()) GTEST_SKIP() << "URL parsing is not available in this build"

// Records each script instead of running it, so tests can compare the exact text a page would
// receive; both labels are "main", which the harness's access check requires.
class FakeWebview : public WebviewLink {
public:
    FakeWebview() : WebviewLink("main", "main") {}
    void eval_script(std::string script) override { scripts.push_back(std::move(script)); }
    // Scripts in the order eval_script received them.
    std::vector<std::string> scripts;
};

// What the command handler was told about one call: the command text, whether the caller counted
// as local, and the caller's address as text.
struct Seen {
    std::string command;
    bool local = false;
    std::string caller;
};

// The program's table in small: notify and set_badge from the panel or the
// start page; everything else refused.
struct Harness {
    // Held through a shared pointer so a test can drop the last owner and watch a weak_ptr expire.
    std::shared_ptr<FakeWebview> webview = std::make_shared<FakeWebview>();
    std::vector<std::string> error_lines;
    std::vector<Seen> handled;
    std::vector<json> bodies;
    BridgeEnv env;

    // Sets up the env that serve_command_scheme, dispatch_command_call and receive_page_message
    // all read; tests replace single members afterwards to change one rule.
    Harness() {
        env.key = kKey;
        env.local_scheme = "tolvane";
        env.local_host = "tolvane.localhost";
        // Grants only notify and set_badge, only in the window labelled main, and only to a local
        // caller or one whose parsed address has the panel host; a null url is refused unless the
        // caller is local.
        env.check_access = [](const std::string& command, bool local, const tolvane::Url* url,
                              const std::string& window, const std::string&) {
            if (window != "main") return false;
            if (command != "notify" && command != "set_badge") return false;
            return local || (url != nullptr && url->host() == "panel.tolvane.example");
        };
        // Returning false for any other command lets dispatch answer that the command was not
        // found rather than treat it as handled.
        env.handle_command = [this](CommandCall& call) {
            if (call.command != "notify" && call.command != "set_badge") return false;
            handled.push_back({call.command, call.caller_is_local, call.caller_url.href()});
            // A raw-bytes body is recorded as the JSON string "<bytes N>", so BodiesByMediaType
            // can compare its dump, for example "\"<bytes 3>\"" for three bytes.
            if (auto* body = std::get_if<json>(&call.body))
                bodies.push_back(*body);
            else
                bodies.push_back("<bytes " + std::to_string(std::get<Bytes>(call.body).size()) + ">");
            // Resolving with null is what gives every handled endpoint request the body text null.
            call.resolve(nullptr);
            return true;
        };
        // Collects the lines written for a wrong key so tests can check their count and that no
        // key appears in them.
        env.write_error_line = [this](const std::string& line) { error_lines.push_back(line); };
    }

    // Serves one request; the response, or nothing when none was sent.
    std::optional<SchemeResponse> serve(const SchemeRequest& request, bool webview_alive = true) {
        std::optional<SchemeResponse> out;
        int count = 0;
        // Passing a null web view stands for one that has gone away; the responder may run once or
        // not at all.
        serve_command_scheme(request, webview_alive ? webview : nullptr, env, [&](SchemeResponse r) {
            ++count;
            out = std::move(r);
        });
        // Zero calls is allowed and comes back as an empty optional, which is how a dropped
        // wrong-key request shows.
        EXPECT_LE(count, 1);
        return out;
    }
};

std::string body_text(const SchemeResponse& r) {
    return std::string(r.body.begin(), r.body.end());
}

// The fallback makes a missing header compare unequal to any real value, for example "<absent>"
// against "*".
std::string header_or(const SchemeResponse& r, std::string_view name, std::string fallback = "<absent>") {
    const std::string* v = find_header(r.headers, name);
    return v ? *v : fallback;
}

// Builds a request that passes every endpoint check with the harness: JSON media type, the right
// key, the panel Origin and callback ids 11 and 22.
SchemeRequest valid_request(std::string command = "set_badge", std::string body = R"({"count":3})") {
    SchemeRequest r;
    r.method = "POST";
    r.uri = "ipc://ipc.localhost/" + command;
    r.headers = {{"Content-Type", "application/json"},
                 {"Tolvane-Invoke-Key", kKey},
                 {"Origin", kPanel},
                 {"Tolvane-Callback", "11"},
                 {"Tolvane-Error", "22"}};
    r.body.assign(body.begin(), body.end());
    return r;
}

// Removes every header of exactly this name, then adds one back only when a value is given, so
// nullopt means absent; the name compare here is exact, so rows use the same spelling as
// valid_request.
void set_header(SchemeRequest& r, const std::string& name, std::optional<std::string> value) {
    std::erase_if(r.headers, [&](const Header& h) { return h.name == name; });
    if (value) r.headers.push_back({name, *value});
}

// --- the command endpoint -------------------------------------------------

TEST(CommandEndpoint, PreflightAndWrongMethodsNeedNoCaller) {
    // The preflight is served with no web view at all and still gets 200, so it is answered before
    // the web view or any caller is looked at.
    Harness h;
    SchemeRequest preflight;
    preflight.method = "OPTIONS";
    preflight.uri = "ipc://ipc.localhost/set_badge";
    auto r = h.serve(preflight, false);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    // The preflight allows any header and any origin and exposes only Tolvane-Response, in this
    // order.
    EXPECT_EQ(r->headers, (Headers{{"Access-Control-Allow-Headers", "*"},
                                   {"Access-Control-Allow-Origin", "*"},
                                   {"Access-Control-Expose-Headers", "Tolvane-Response"}}));
    EXPECT_TRUE(r->body.empty());

    // Methods are compared as written: lowercase post is refused like any other method.
    for (std::string method : {"GET", "PUT", "post", "HEAD"}) {
        SchemeRequest req = valid_request();
        req.method = method;
        auto got = h.serve(req);
        ASSERT_TRUE(got) << method;
        EXPECT_EQ(got->status, 405) << method;
        EXPECT_EQ(body_text(*got), "only POST and OPTIONS are allowed");
        // Endpoint errors are plain text and carry the same CORS headers as successes.
        EXPECT_EQ(got->headers, (Headers{{"Content-Type", "text/plain"},
                                         {"Access-Control-Allow-Origin", "*"},
                                         {"Access-Control-Expose-Headers", "Tolvane-Response"}}));
    }

    // With the web view gone even a valid POST gets 500, still with the CORS header, and the
    // handler never runs.
    auto gone = h.serve(valid_request(), false);
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->status, 500);
    EXPECT_EQ(body_text(*gone), "failed to acquire webview reference");
    EXPECT_EQ(header_or(*gone, "Access-Control-Allow-Origin"), "*");
    EXPECT_TRUE(h.handled.empty());
}

// Request checks that fail before dispatch, in the order they are made.
TEST(CommandEndpoint, RequestChecksAnswer500WithTheirText) {
    struct Row {
        const char* name;
        std::function<void(SchemeRequest&)> change;
        const char* text;
    };
    // Each row changes one thing in a valid request; the expected text names the first check that
    // fails.
    const std::vector<Row> rows = {
        {"unparsable media type", [](auto& r) { set_header(r, "Content-Type", "application"); },
         "unknown content type"},
        {"media type with junk", [](auto& r) { set_header(r, "Content-Type", "text/plain junk"); },
         "unknown content type"},
        {"media type checked before the key",
         [](auto& r) {
             // A media type with an empty type part is unparsable, and this row shows that refusal
             // comes before the missing key is noticed.
             set_header(r, "Content-Type", "/json");
             set_header(r, "Tolvane-Invoke-Key", std::nullopt);
         },
         "unknown content type"},
        {"no key", [](auto& r) { set_header(r, "Tolvane-Invoke-Key", std::nullopt); },
         "missing Tolvane-Invoke-Key header"},
        {"key with a byte outside ASCII", [](auto& r) { set_header(r, "Tolvane-Invoke-Key", "ke\xC3\xBC"); },
         "Tolvane invoke key header value must be a string"},
        {"key checked before Origin",
         [](auto& r) {
             set_header(r, "Tolvane-Invoke-Key", std::nullopt);
             set_header(r, "Origin", std::nullopt);
         },
         "missing Tolvane-Invoke-Key header"},
        {"no Origin", [](auto& r) { set_header(r, "Origin", std::nullopt); }, "missing Origin header"},
        {"Origin with a control byte", [](auto& r) { set_header(r, "Origin", "https://a\x01"); },
         "Origin header value must be a string"},
        {"opaque Origin", [](auto& r) { set_header(r, "Origin", "null"); },
         "Origin header is not a valid URL"},
        {"no success id", [](auto& r) { set_header(r, "Tolvane-Callback", std::nullopt); },
         "missing Tolvane-Callback header"},
        {"success id not ASCII", [](auto& r) { set_header(r, "Tolvane-Callback", "1\x7f"); },
         "Tolvane callback header value must be a string"},
        {"no failure id", [](auto& r) { set_header(r, "Tolvane-Error", std::nullopt); },
         "missing Tolvane-Error header"},
        {"text/plain body", [](auto& r) { set_header(r, "Content-Type", "text/plain"); },
         "content type text/plain is not implemented"},
        {"JSON with a charset is another type",
         [](auto& r) { set_header(r, "Content-Type", "application/json; charset=utf-8"); },
         "content type application/json; charset=utf-8 is not implemented"},
        {"quoted parameter", [](auto& r) { set_header(r, "Content-Type", "application/json;a=\"x y\""); },
         "content type application/json;a=\"x y\" is not implemented"},
    };
    for (const auto& row : rows) {
        Harness h;
        SchemeRequest req = valid_request();
        row.change(req);
        // The Origin rows need a working URL parser to get past the Origin.
        std::string_view text = row.text;
        // Rows whose text comes from a check after Origin need the URL parser; "unknown content
        // type" has no trailing space, so it does not match "content type " and those media-type
        // rows always run.
        bool past_origin = text.find("Callback") != std::string_view::npos ||
                           text.find("callback") != std::string_view::npos ||
                           text.find("Tolvane-Error") != std::string_view::npos ||
                           text.find("content type ") != std::string_view::npos;
        if (past_origin && !urls_available()) continue;
        auto r = h.serve(req);
        ASSERT_TRUE(r) << row.name;
        EXPECT_EQ(r->status, 500) << row.name;
        EXPECT_EQ(body_text(*r), row.text) << row.name;
        EXPECT_EQ(header_or(*r, "Content-Type"), "text/plain") << row.name;
        EXPECT_EQ(header_or(*r, "Access-Control-Expose-Headers"), "Tolvane-Response") << row.name;
        // No row may reach the handler.
        EXPECT_TRUE(h.handled.empty()) << row.name;
    }
}

TEST(CommandEndpoint, CallbackIdsAreUnsigned32BitDecimal) {
    REQUIRE_URLS();
    struct Row {
        const char* value;
        std::optional<std::uint32_t> id;
    };
    // Accepted ids may have a single leading plus or leading zeros, and 4294967295 is the largest.
    // Refused are minus signs, a lone plus, trailing text, overflow past 32 bits, empty text, a
    // leading space, minus zero and decimals.
    const std::vector<Row> rows = {
        {"+42", 42}, {"0", 0},   {"007", 7},  {"4294967295", 4294967295u},
        {"-1", {}},  {"+", {}},  {"12a", {}}, {"4294967296", {}},
        {"", {}},    {" 1", {}}, {"-0", {}},  {"1.0", {}},
    };
    for (const auto& row : rows) {
        // Both id headers follow the same rule; only the label in the refusal text differs.
        for (const char* header : {"Tolvane-Callback", "Tolvane-Error"}) {
            Harness h;
            SchemeRequest req = valid_request();
            set_header(req, header, row.value);
            auto r = h.serve(req);
            ASSERT_TRUE(r) << row.value;
            if (row.id) {
                // An accepted id lets the request through to the handler, whose null result gives
                // Tolvane-Response ok.
                EXPECT_EQ(header_or(*r, "Tolvane-Response"), "ok") << header << " " << row.value;
            } else {
                std::string label =
                    std::string(header) == "Tolvane-Callback" ? "Tolvane callback" : "Tolvane error callback";
                EXPECT_EQ(r->status, 500);
                EXPECT_EQ(body_text(*r), label + " header value must be a numeric string") << row.value;
            }
        }
    }
}

TEST(CommandEndpoint, BodiesByMediaType) {
    REQUIRE_URLS();
    struct Row {
        const char* name;
        std::optional<std::string> content_type;
        std::string body;
        std::string reaches_handler;  // or "500:<text>"
    };
    // The handler sees parsed JSON for a JSON media type, in any case; it sees raw bytes when the
    // type is absent, not ASCII or octet-stream; an empty JSON body becomes the empty object.
    const std::vector<Row> rows = {
        {"JSON", "application/json", R"({"count":3})", R"({"count":3})"},
        {"empty JSON body is the empty object", "application/json", "", "{}"},
        {"media type names are case-insensitive", "Application/JSON", "[1]", "[1]"},
        {"no Content-Type is raw bytes", std::nullopt, "abc", "\"<bytes 3>\""},
        {"Content-Type outside ASCII counts as absent", "application/j\xC3\xA9son", "abcd", "\"<bytes 4>\""},
        {"octet-stream", "application/octet-stream", "", "\"<bytes 0>\""},
        {"minus zero stays a float", "application/json", R"({"count":-0})", R"({"count":-0.0})"},
        {"bad JSON", "application/json", "{\"count\":", "500:"},
        {"byte-order mark refused", "application/json", "\xEF\xBB\xBF{}", "500:"},
    };
    for (const auto& row : rows) {
        Harness h;
        SchemeRequest req = valid_request("set_badge", row.body);
        // A nullopt content type removes the header altogether.
        set_header(req, "Content-Type", row.content_type);
        auto r = h.serve(req);
        ASSERT_TRUE(r) << row.name;
        // rfind at position 0 is a prefix test for the "500:" marker.
        if (row.reaches_handler.rfind("500:", 0) == 0) {
            EXPECT_EQ(r->status, 500) << row.name;
            EXPECT_NE(body_text(*r).find("parse error"), std::string::npos)
                << row.name << ": " << body_text(*r);
            EXPECT_TRUE(h.handled.empty());
            continue;
        }
        // Success rows reach the handler exactly once; the endpoint then puts its CORS headers
        // after the reply's own two.
        ASSERT_EQ(h.bodies.size(), 1u) << row.name << ": " << body_text(*r);
        EXPECT_EQ(tolvane::strict_json::dump(h.bodies[0]), row.reaches_handler) << row.name;
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(r->headers, (Headers{{"Tolvane-Response", "ok"},
                                       {"Content-Type", "application/json"},
                                       {"Access-Control-Allow-Origin", "*"},
                                       {"Access-Control-Expose-Headers", "Tolvane-Response"}}));
        EXPECT_EQ(body_text(*r), "null");
    }
}

TEST(CommandEndpoint, WrongKeyGetsNoResponseAndNeverLogsEitherKey) {
    REQUIRE_URLS();
    // Keys differing only in the last character, empty, shorter, or with the right key as a prefix
    // are all refused, so the whole value is compared.
    for (std::string key :
         {std::string("abcdefghij012345678X"), std::string(""), std::string("short"), kKey + "extra"}) {
        Harness h;
        SchemeRequest req = valid_request();
        set_header(req, "Tolvane-Invoke-Key", key);
        // A wrong key gets no response at all, not even an error status.
        EXPECT_FALSE(h.serve(req).has_value()) << key;
        EXPECT_TRUE(h.handled.empty());
        ASSERT_EQ(h.error_lines.size(), 1u);
        const std::string& line = h.error_lines[0];
        // The line starts with a fixed prefix in which the expected key appears only as
        // <redacted>, and it ends with a newline.
        EXPECT_EQ(line.rfind("__TOLVANE_INVOKE_KEY__ expected <redacted> but received ", 0), 0u) << line;
        EXPECT_EQ(line.back(), '\n');
        EXPECT_EQ(line.find(kKey), std::string::npos);
        // Skipped for the empty key, since find of an empty string matches at position 0.
        if (!key.empty()) {
            EXPECT_EQ(line.find(key), std::string::npos) << line;
        }
    }
}

TEST(CommandEndpoint, CommandTextIsThePercentDecodedPath) {
    struct Row {
        const char* uri;
        const char* command;
    };
    // Rows show that the query and fragment are dropped, only the first slash of the path is
    // removed, malformed percent escapes stay as written and decoded bytes that are not valid
    // UTF-8 are replaced.
    const std::vector<Row> rows = {
        {"ipc://ipc.localhost/set_badge", "set_badge"},
        {"ipc://ipc.localhost/plugin%3Aopener%7Copen_url", "plugin:opener|open_url"},
        {"ipc://ipc.localhost/notify?x=1#f", "notify"},
        {"ipc://ipc.localhost", ""},
        {"ipc://ipc.localhost/", ""},
        {"ipc://ipc.localhost//a", "/a"},
        {"ipc://ipc.localhost/%zz%4", "%zz%4"},
        {"ipc://ipc.localhost/%C3%BC", "\xC3\xBC"},
        {"ipc://ipc.localhost/%FF", "\xEF\xBF\xBD"},  // invalid UTF-8 replaced
    };
    for (const auto& row : rows) EXPECT_EQ(command_from_uri(row.uri), row.command) << row.uri;
}

TEST(CommandEndpoint, RefusalsAndFailuresAreJsonStringsWithStatus200) {
    REQUIRE_URLS();
    Harness h;
    // The command arrives percent-encoded in the path and is decoded before the access check,
    // which names it in plain form.
    auto r = h.serve(valid_request("plugin%3Aopener%7Copen_url", "{}"));
    ASSERT_TRUE(r);
    // An ACL refusal is not an HTTP error: it is status 200 with Tolvane-Response error and a JSON
    // string body.
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(header_or(*r, "Tolvane-Response"), "error");
    EXPECT_EQ(header_or(*r, "Content-Type"), "application/json");
    EXPECT_EQ(body_text(*r), "\"Command plugin:opener|open_url not allowed by ACL\"");
}

// --- dispatch ----------------------------------------------------------------

struct Outcome {
    // Empty when the responder never ran, which is how a dropped call shows.
    std::optional<CommandReply> reply;
    bool dropped() const { return !reply; }
};

// Builds a call directly, skipping the endpoint, so each rule of dispatch_command_call can be
// tried alone; parsing the caller with value() needs a working URL parser, so the tests using this
// start with REQUIRE_URLS.
Outcome dispatch(Harness& h, std::string command, std::string caller, json body = json::object(),
                 Headers headers = {}, std::string key = kKey) {
    CommandCall call;
    call.command = std::move(command);
    call.success_id = 1;
    call.failure_id = 2;
    call.body = std::move(body);
    call.headers = std::move(headers);
    call.key = std::move(key);
    call.caller_url = tolvane::Url::parse(caller).value();
    call.window_label = "main";
    call.webview_label = "main";
    call.webview = h.webview;
    Outcome out;
    // Records the reply given while dispatch runs; the harness handler resolves before returning.
    call.responder = [&out](CommandReply r) { out.reply = std::move(r); };
    dispatch_command_call(std::move(call), h.env);
    return out;
}

// Turns an outcome into one comparable text: <dropped>, <success json>, or the failure, whose
// string form is given without quotes.
std::string failure_of(const Outcome& o) {
    if (!o.reply) return "<dropped>";
    if (o.reply->is_success()) return "<success " + o.reply->json_text + ">";
    return o.reply->failure.is_string() ? o.reply->failure.get<std::string>() : o.reply->failure.dump();
}

TEST(Dispatch, CallerClassificationAndAccess) {
    REQUIRE_URLS();
    struct Row {
        const char* command;
        std::string caller;
        const char* result;  // "" for success
        bool local;
    };
    // Only the local scheme with the local host counts as local, with any port; http or https on
    // that host, or another host on the local scheme, is remote and refused. Plugin commands are
    // refused even to local callers, since the harness grants only two names.
    const std::vector<Row> rows = {
        {"set_badge", kLocal + "/index.html", "", true},
        {"set_badge", kPanel + "/panel", "", false},
        {"notify", kLocal + ":8080/", "", true},
        {"set_badge", "https://evil.example/", "Command set_badge not allowed by ACL", false},
        {"set_badge", "http://tolvane.localhost/", "Command set_badge not allowed by ACL", false},
        {"set_badge", "https://tolvane.localhost/", "Command set_badge not allowed by ACL", false},
        {"set_badge", "tolvane://other.localhost/", "Command set_badge not allowed by ACL", false},
        {"plugin:opener|open_url", kPanel + "/", "Command plugin:opener|open_url not allowed by ACL", false},
        {"plugin:opener", kLocal + "/", "Command plugin:opener not allowed by ACL", true},
        {"plugin:", kPanel + "/", "Command plugin: not allowed by ACL", false},
        {"plugin:__TOLVANE_CHANNEL__|other", kLocal + "/",
         "Command plugin:__TOLVANE_CHANNEL__|other not allowed by ACL", true},
    };
    for (const auto& row : rows) {
        Harness h;
        auto out = dispatch(h, row.command, row.caller);
        // An empty result text marks a row that must reach the handler.
        if (std::string(row.result).empty()) {
            ASSERT_EQ(h.handled.size(), 1u) << row.caller << " " << failure_of(out);
            EXPECT_EQ(h.handled[0].local, row.local) << row.caller;
            EXPECT_EQ(failure_of(out), "<success null>");
        } else {
            EXPECT_EQ(failure_of(out), row.result) << row.caller;
            EXPECT_TRUE(h.handled.empty());
        }
    }
}

TEST(Dispatch, NotFoundTextsNameTheRightPart) {
    REQUIRE_URLS();
    Harness h;
    // Grant everything so the lookup itself is what answers.
    h.env.check_access = [](auto&&...) { return true; };
    // A component named window that knows only close; dispatch picks the component by the name
    // between "plugin:" and the first "|".
    h.env.components["window"] = [](CommandCall& call) {
        // command_name gives the second segment, so close|extra still yields close while
        // open|extra yields open.
        if (command_name(call.command) != "close") return false;
        call.resolve("closed");
        return true;
    };
    // Component names match exactly: Window with a capital is not found, and a plain command is
    // looked up by its exact text too.
    EXPECT_EQ(failure_of(dispatch(h, "plugin:nothing|x", kLocal)), "plugin nothing not found");
    EXPECT_EQ(failure_of(dispatch(h, "plugin:Window|close", kLocal)), "plugin Window not found");
    EXPECT_EQ(failure_of(dispatch(h, "plugin:window|open|extra", kLocal)), "Command open not found");
    EXPECT_EQ(failure_of(dispatch(h, "plugin:window|close|extra", kLocal)), "<success \"closed\">");
    // With no "|" the command part is empty, hence the two spaces in the text.
    EXPECT_EQ(failure_of(dispatch(h, "plugin:window", kLocal)), "Command  not found");
    EXPECT_EQ(failure_of(dispatch(h, "Notify", kLocal)), "Command Notify not found");
    // The channel prefix is not reported as a missing plugin; only its command other is named.
    EXPECT_EQ(failure_of(dispatch(h, "plugin:__TOLVANE_CHANNEL__|other", kLocal)), "Command other not found");
    // With no general handler, even a granted plain command is not found.
    h.env.handle_command = nullptr;
    EXPECT_EQ(failure_of(dispatch(h, "notify", kLocal)), "Command notify not found");
}

TEST(Dispatch, WrongKeyIsCheckedBeforeAccessAndDropsTheCall) {
    REQUIRE_URLS();
    Harness h;
    // The wrong key drops the call before the access check could answer with an ACL refusal; the
    // second key lacks only its final character.
    EXPECT_TRUE(
        dispatch(h, "plugin:opener|open_url", "https://evil.example/", json::object(), {}, "nope").dropped());
    EXPECT_TRUE(dispatch(h, "set_badge", kLocal, json::object(), {}, kKey.substr(0, 19)).dropped());
    // Each dropped call writes one error line.
    EXPECT_EQ(h.error_lines.size(), 2u);
    EXPECT_TRUE(h.handled.empty());
}

TEST(Dispatch, ChannelFetchNeedsNoGrantAndTakesEachEntryOnce) {
    REQUIRE_URLS();
    Harness h;
    std::string fetch(kChannelFetchCommand);
    // The fetch runs for any caller: an unlisted origin gets past access and fails on its missing
    // header instead of an ACL refusal.
    EXPECT_EQ(failure_of(dispatch(h, fetch, "https://evil.example/")), "missing channel id header");
    // A non-numeric id counts as missing; a numeric one with nothing stored gets "data not found".
    EXPECT_EQ(failure_of(dispatch(h, fetch, kPanel, nullptr, {{"Tolvane-Channel-Id", "x"}})),
              "missing channel id header");
    EXPECT_EQ(failure_of(dispatch(h, fetch, kPanel, nullptr, {{"Tolvane-Channel-Id", "5"}})),
              "data not found");

    // store returns the id under which the entry can be fetched; JSON is stored as text and bytes
    // as Bytes.
    std::uint32_t json_id = h.webview->channels().store(std::string(R"({"a":1})"));
    std::uint32_t bytes_id = h.webview->channels().store(Bytes{1, 2, 3});
    // The header name matches in any case and the id takes a leading plus, as callback ids do.
    auto first = dispatch(h, fetch, kPanel, nullptr, {{"tolvane-channel-id", "+" + std::to_string(json_id)}});
    ASSERT_TRUE(first.reply);
    EXPECT_EQ(first.reply->kind, CommandReply::Kind::success_json);
    EXPECT_EQ(first.reply->json_text, R"({"a":1})");
    auto bytes = dispatch(h, fetch, kPanel, nullptr, {{"Tolvane-Channel-Id", std::to_string(bytes_id)}});
    ASSERT_TRUE(bytes.reply);
    EXPECT_EQ(bytes.reply->bytes, (Bytes{1, 2, 3}));
    // Fetching an id a second time fails: each fetch removes its entry, leaving the cache empty.
    EXPECT_EQ(
        failure_of(dispatch(h, fetch, kPanel, nullptr, {{"Tolvane-Channel-Id", std::to_string(json_id)}})),
        "data not found");
    EXPECT_EQ(h.webview->channels().size(), 0u);
}

TEST(ChannelCache, IdsCountUpWrapAndAreTakenOnce) {
    // The constructor sets the first id, placed two short of the 32-bit maximum so the wrap comes
    // quickly.
    ChannelCache cache(4294967294u);
    EXPECT_EQ(cache.store(std::string("a")), 4294967294u);
    EXPECT_EQ(cache.store(Bytes{1}), 4294967295u);
    // After 4294967295 the counter wraps to 0.
    EXPECT_EQ(cache.store(std::string("c")), 0u);
    EXPECT_EQ(cache.size(), 3u);
    // take hands back the entry and removes it, so a second take of the same id is empty.
    EXPECT_EQ(std::get<Bytes>(*cache.take(4294967295u)), Bytes{1});
    EXPECT_FALSE(cache.take(4294967295u));
    // The counter never goes back, even to a freed id.
    EXPECT_EQ(cache.store(std::string("d")), 1u);
}

// --- the message channel ------------------------------------------------------

TEST(PageMessage, ReaderAcceptsObjectAndArrayForms) {
    // Unknown top-level keys and unknown options are ignored; headers come from a map of strings
    // and the key from __TOLVANE_INVOKE_KEY__.
    auto object =
        read_page_message(R"({"cmd":"set_badge","callback":1,"error":4294967295,"payload":{"count":3},)"
                          R"("options":{"headers":{"X-A":"b"},"customProtocolIpcBlocked":true,"other":1},)"
                          R"("__TOLVANE_INVOKE_KEY__":"k","unknown":[1,2]})");
    ASSERT_TRUE(object.ok()) << object.error().message;
    EXPECT_EQ(object->command, "set_badge");
    EXPECT_EQ(object->success_id, 1u);
    EXPECT_EQ(object->failure_id, 4294967295u);
    EXPECT_EQ(object->payload, json::parse(R"({"count":3})"));
    EXPECT_EQ(object->headers, (Headers{{"X-A", "b"}}));
    EXPECT_TRUE(object->custom_protocol_ipc_blocked);
    EXPECT_EQ(object->key, "k");

    // The array form is command, success id, failure id, payload, options, key; null options leave
    // blocked false.
    auto array = read_page_message(R"(["notify",5,6,[1,2],null,"k"])");
    ASSERT_TRUE(array.ok()) << array.error().message;
    EXPECT_EQ(array->command, "notify");
    EXPECT_EQ(array->failure_id, 6u);
    EXPECT_FALSE(array->custom_protocol_ipc_blocked);

    auto no_options =
        read_page_message(R"({"cmd":"a","callback":0,"error":0,"payload":null,"__TOLVANE_INVOKE_KEY__":""})");
    ASSERT_TRUE(no_options.ok());
    EXPECT_TRUE(no_options->headers.empty());
}

TEST(PageMessage, ReaderErrors) {
    const std::string tail = R"("__TOLVANE_INVOKE_KEY__":"k")";
    struct Row {
        std::string text;
        std::string error;  // exact, or a prefix when it ends with "..."
    };
    // The exact texts: a missing or repeated field is named, a wrong type or a value outside u32
    // is described with its value, the array form must have six items, and text that is not JSON
    // only has to start with "parse error". Two hundred nested brackets hit the nesting limit,
    // which has its own text.
    const std::vector<Row> rows = {
        {R"({"callback":1,"error":2,"payload":{},)" + tail + "}", "missing field `cmd`"},
        {R"({"cmd":"a","error":2,"payload":{},)" + tail + "}", "missing field `callback`"},
        {R"({"cmd":"a","callback":1,"error":2,"payload":{}})", "missing field `__TOLVANE_INVOKE_KEY__`"},
        {R"({"cmd":"a","callback":1,"error":2,)" + tail + "}", "missing field `payload`"},
        {R"({"cmd":"a","cmd":"b","callback":1,"error":2,"payload":{},)" + tail + "}",
         "duplicate field `cmd`"},
        {R"({"cmd":"a","callback":1,"error":2,"payload":{},"payload":1,)" + tail + "}",
         "duplicate field `payload`"},
        {R"({"cmd":"a","callback":"1","error":2,"payload":{},)" + tail + "}",
         "invalid type: string \"1\", expected u32"},
        {R"({"cmd":"a","callback":1.5,"error":2,"payload":{},)" + tail + "}",
         "invalid type: floating point `1.5`, expected u32"},
        {R"({"cmd":"a","callback":1,"error":-1,"payload":{},)" + tail + "}",
         "invalid value: integer `-1`, expected u32"},
        {R"({"cmd":"a","callback":4294967296,"error":2,"payload":{},)" + tail + "}",
         "invalid value: integer `4294967296`, expected u32"},
        {R"({"cmd":7,"callback":1,"error":2,"payload":{},)" + tail + "}",
         "invalid type: integer `7`, expected a string"},
        {R"({"cmd":"a","callback":1,"error":2,"payload":{},"options":{"headers":{"a":1}},)" + tail + "}",
         "invalid type: integer `1`, expected a string"},
        {R"({"cmd":"a","callback":1,"error":2,"payload":{},"options":{"headers":[["a","b"]]},)" + tail + "}",
         "invalid type: sequence, expected a map"},
        {R"({"cmd":"a","callback":1,"error":2,"payload":{},"options":{"customProtocolIpcBlocked":1},)" +
             tail + "}",
         "invalid type: integer `1`, expected a boolean"},
        {R"({"cmd":"a","callback":1,"error":2,"payload":{},"options":5,)" + tail + "}",
         "invalid type: integer `5`, expected struct CallOptions"},
        // A type error met before a later repeat is the one reported.
        {R"({"cmd":1,"cmd":"b"})", "invalid type: integer `1`, expected a string"},
        {R"(["a",1,2,{}])", "invalid length 4, expected struct CallMessage with 6 elements"},
        {R"(["a",1,2,{},null,"k",7])", "invalid length 7, expected struct CallMessage with 6 elements"},
        {R"("text")", "invalid type: string \"text\", expected struct CallMessage"},
        {R"({"cmd":"a",)", "parse error..."},
        {"", "parse error..."},
        {"\xEF\xBB\xBF{}", "parse error..."},
        {std::string(200, '[') + std::string(200, ']'), "recursion limit exceeded"},
    };
    for (const auto& row : rows) {
        auto r = read_page_message(row.text);
        ASSERT_FALSE(r.ok()) << row.text;
        const std::string& got = r.error().message;
        // Rows ending in ... compare only the text before it, as a prefix.
        if (row.error.size() > 3 && row.error.substr(row.error.size() - 3) == "...") {
            EXPECT_EQ(got.rfind(row.error.substr(0, row.error.size() - 3), 0), 0u)
                << row.text << " -> " << got;
        } else {
            EXPECT_EQ(got, row.error) << row.text;
        }
    }
}

TEST(PageMessage, UnreadableMessageGetsAConsoleErrorAndNoReply) {
    Harness h;
    // The source is given only as an address here; the callback id is a string, which the reader
    // refuses.
    receive_page_message(h.webview, R"({"cmd":"notify","callback":"1"})", kPanel + "/", h.env);
    if (!urls_available()) {
        EXPECT_TRUE(h.webview->scripts.empty());  // the source could not be parsed: dropped
        GTEST_SKIP() << "URL parsing is not available in this build";
    }
    // With URLs, the reader's text goes to the console as a JSON string literal and no callback
    // runs, since the message never became a call.
    ASSERT_EQ(h.webview->scripts.size(), 1u);
    EXPECT_EQ(h.webview->scripts[0], R"(console.error("invalid type: string \"1\", expected u32"))");
    EXPECT_TRUE(h.handled.empty());

    // A text that is not JSON; the reader's text may carry the bytes read.
    receive_page_message(h.webview, "\"\xFF", kPanel + "/", h.env);
    ASSERT_EQ(h.webview->scripts.size(), 2u);
    EXPECT_EQ(h.webview->scripts[1].rfind("console.error(\"parse error", 0), 0u) << h.webview->scripts[1];
}

TEST(PageMessage, SourceAddressDecidesTheCallerAndRepliesComeAsScripts) {
    REQUIRE_URLS();
    Harness h;
    const std::string call = R"({"cmd":"set_badge","callback":7,"error":8,"payload":{"count":1},)"
                             R"("options":{"customProtocolIpcBlocked":true},"__TOLVANE_INVOKE_KEY__":")" +
                             kKey + "\"}";
    // The same call from three sources: the local page is granted, an unlisted https page gets
    // failure callback 8 with the ACL text, and a source that is not a URL gets no script.
    receive_page_message(h.webview, call, kLocal + "/index.html", h.env);
    receive_page_message(h.webview, call, "https://evil.example/", h.env);
    receive_page_message(h.webview, call, "not a url", h.env);  // dropped silently
    ASSERT_EQ(h.handled.size(), 1u);
    EXPECT_TRUE(h.handled[0].local);
    // With no sender sink, replies go to the web view's own scripts; success runs callback 7 with
    // null.
    EXPECT_EQ(h.webview->scripts,
              (std::vector<std::string>{
                  "window.__TOLVANE_INTERNALS__.runCallback(7, null)",
                  "window.__TOLVANE_INTERNALS__.runCallback(8, \"Command set_badge not allowed by ACL\")"}));

    // Wrong key on this transport: nothing reaches the page.
    std::string wrong = call;
    // Replaces the key inside the message text with "x".
    wrong.replace(wrong.find(kKey), kKey.size(), "x");
    receive_page_message(h.webview, wrong, kLocal + "/", h.env);
    EXPECT_EQ(h.webview->scripts.size(), 2u);
    // The wrong key adds no script, only one error line.
    EXPECT_EQ(h.error_lines.size(), 1u);

    // A reply that arrives after the web view went away goes nowhere.
    std::optional<CommandCall> kept;
    // Keeps the call without answering it, so the reply can be given after the web view is gone.
    h.env.handle_command = [&](CommandCall& c) {
        kept = std::move(c);
        return true;
    };
    receive_page_message(h.webview, call, kLocal + "/", h.env);
    ASSERT_TRUE(kept);
    std::weak_ptr<FakeWebview> weak = h.webview;
    h.webview.reset();
    // The weak pointer expires while the kept call still exists, so the call holds no owning
    // reference to the web view.
    EXPECT_TRUE(weak.expired());
    kept->resolve(1);  // must not crash
}

// The document's security origin, not its address, decides; the reply goes
// to the sending document's own script sink.
TEST(PageMessage, SenderOriginDecidesTheCallerAndTheReplyGoesToTheSender) {
    REQUIRE_URLS();
    const std::string call = R"({"cmd":"set_badge","callback":7,"error":8,"payload":{"count":1},)"
                             R"("options":{"customProtocolIpcBlocked":true},"__TOLVANE_INVOKE_KEY__":")" +
                             kKey + "\"}";
    const std::string ok = "window.__TOLVANE_INTERNALS__.runCallback(7, null)";
    const std::string refused =
        "window.__TOLVANE_INTERNALS__.runCallback(8, \"Command set_badge not allowed by ACL\")";
    struct Row {
        std::string url;
        std::optional<std::string> origin;
        std::string reply;   // what the sender gets
        std::string caller;  // what the command was told, when it ran
    };
    // A given origin decides: null or empty is refused even on a local address, and about:blank
    // with the panel's origin speaks as the panel with caller kPanel plus "/". With no origin the
    // address alone is used.
    const Row rows[] = {
        {kPanel + "/panel?x=1", kPanel, ok, kPanel + "/panel?x=1"},  // the usual case: the address stays
        {kLocal + "/index.html", kLocal, ok, kLocal + "/index.html"},
        {kPanel + "/panel", "null", refused, ""},       // sandboxed: opaque
        {kLocal + "/index.html", "null", refused, ""},  // a sandboxed local page is not local
        {kPanel + "/panel", "", refused, ""},           // unreadable origin
        {"about:blank", kPanel, ok, kPanel + "/"},      // made by the panel: speaks as the panel
        {"about:blank", "https://evil.example", refused, ""},
        {kPanel + "/panel", "https://evil.example", refused, ""},  // the origin wins over the address
        {kPanel + "/panel", std::nullopt, ok, kPanel + "/panel"},  // judged by the address alone
    };
    for (const auto& row : rows) {
        Harness h;
        std::vector<std::string> sent;
        // The sender carries the document's address, its optional origin and the sink that
        // receives replies to it.
        MessageSender sender{row.url, row.origin, [&](std::string script) { sent.push_back(script); }};
        receive_page_message(h.webview, call, sender, h.env);
        EXPECT_EQ(sent, std::vector<std::string>{row.reply}) << row.url << " " << row.origin.value_or("-");
        // Replies go only to the sender's sink, never to the web view's scripts.
        EXPECT_TRUE(h.webview->scripts.empty()) << "a reply went to the top document";
        if (row.caller.empty()) {
            EXPECT_TRUE(h.handled.empty()) << row.url;
        } else {
            ASSERT_EQ(h.handled.size(), 1u) << row.url;
            EXPECT_EQ(h.handled[0].caller, row.caller);
        }
    }

    // The channel fetch of a sandboxed document still runs: it only ever
    // hands back what was cached for this web view.
    Harness h;
    std::vector<std::string> sent;
    const std::string fetch =
        R"({"cmd":"plugin:__TOLVANE_CHANNEL__|fetch","callback":1,"error":2,"payload":null,)"
        R"("options":{"customProtocolIpcBlocked":true},"__TOLVANE_INVOKE_KEY__":")" +
        kKey + "\"}";
    // The sandboxed sender's fetch reaches the fetch command itself, which fails only on its
    // missing channel id header.
    receive_page_message(h.webview, fetch,
                         MessageSender{kPanel + "/", "null", [&](std::string s) { sent.push_back(s); }},
                         h.env);
    EXPECT_EQ(sent, std::vector<std::string>{
                        "window.__TOLVANE_INTERNALS__.runCallback(2, \"missing channel id header\")"});
}

TEST(PageMessage, CallIdsOfAnUnreadableMessage) {
    struct Row {
        std::string text;
        std::optional<CallIds> want;
    };
    const std::string tail = R"(,"__TOLVANE_INVOKE_KEY__":"k"})";
    // The id reader works on text the full reader may refuse: a lone surrogate escape in the
    // payload, or strings holding braces and quotes, still yield ids, and members may come in any
    // order with spaces. Anything doubtful gives nothing: ids that are strings, signed, decimal or
    // above 32 bits, a repeated id, no key, an escaped key, trailing text, an unfinished payload,
    // the array form, empty text or an unfinished string.
    const Row rows[] = {
        {R"({"cmd":"x","callback":1,"error":2,"payload":{"s":"\ud800"},"options":null)" + tail,
         CallIds{1, 2, "k"}},
        {R"( { "error" : 4294967295 , "payload":{"a":"}\"{","b":[1,{"c":"]"}]},"callback":0)" + tail,
         CallIds{0, 4294967295u, "k"}},
        {R"({"callback":"1","error":2)" + tail, std::nullopt},  // a string id: nothing is answered
        {R"({"callback":+1,"error":2)" + tail, std::nullopt},
        {R"({"callback":1.0,"error":2)" + tail, std::nullopt},
        {R"({"callback":-1,"error":2)" + tail, std::nullopt},
        {R"({"callback":1,"error":4294967296)" + tail, std::nullopt},
        {R"({"callback":1,"error":2,"error":3)" + tail, std::nullopt},
        {R"({"callback":1,"error":2})", std::nullopt},
        {R"({"callback":1,"error":2,"__TOLVANE_INVOKE_KEY__":"\u006b"})", std::nullopt},
        {R"({"callback":1,"error":2)" + tail + "x", std::nullopt},
        {R"({"callback":1,"error":2,"payload":[[[)" + tail, std::nullopt},
        {R"(["x",1,2,{},null,"k"])", std::nullopt},
        {"", std::nullopt},
        {R"({"callback":1,"error":2,"payload":"\)", std::nullopt},
    };
    for (const auto& row : rows) {
        auto got = read_call_ids(row.text);
        // Whether ids were found must match first; only then are their values compared.
        ASSERT_EQ(got.has_value(), row.want.has_value()) << row.text;
        if (!got) continue;
        EXPECT_EQ(got->success_id, row.want->success_id) << row.text;
        EXPECT_EQ(got->failure_id, row.want->failure_id) << row.text;
        EXPECT_EQ(got->key, row.want->key) << row.text;
    }
}

// A message the reader refuses gets the reader's text on the console, whatever
// its key; where its ids and the right key can be read, its call also fails
// with that text, in the same script. It never reaches the key check.
TEST(PageMessage, UnreadableCallWithReadableIdsFailsWithTheReadersText) {
    REQUIRE_URLS();
    const std::string surrogate = R"({"cmd":"notify","callback":7,"error":8,"payload":{"s":"\ud800"},)";
    const std::string missing = R"({"cmd":"notify","callback":7,"error":8,)";
    const std::string missing_text = "missing field `payload`";
    struct Row {
        std::string text;
        std::string key;
        std::string console;  // the start of the reader's text
        bool fails;           // the call's failure callback runs too
    };
    // Each unreadable text is paired with the right key and a wrong one; only the right key adds
    // failure callback 8, and neither writes a wrong-key line.
    const Row rows[] = {
        {surrogate, kKey, "parse error at line 1, column 62: syntax error", true},
        {surrogate, "x", "parse error at line 1, column 62: syntax error", false},
        {missing, kKey, missing_text, true},
        {missing, "wrongkeywrongkey0000", missing_text, false},
    };
    for (const auto& row : rows) {
        Harness h;
        std::vector<std::string> sent;
        // The key closes the object, so each row's text is completed here.
        const std::string text = row.text + R"("__TOLVANE_INVOKE_KEY__":")" + row.key + "\"}";
        receive_page_message(
            h.webview, text,
            MessageSender{kPanel + "/", std::nullopt, [&](std::string s) { sent.push_back(s); }}, h.env);
        // The expected script is built from the reader's own text, since a parse error message
        // carries position details.
        const auto read = read_page_message(text);
        ASSERT_FALSE(read.ok()) << text;
        const std::string& reason = read.error().message;
        EXPECT_EQ(reason.rfind(row.console, 0), 0u) << reason;
        // strict_json::dump quotes and escapes the text as a JSON string, the same way for the
        // console and the callback.
        const std::string quoted = tolvane::strict_json::dump(json(reason));
        std::string want = "console.error(" + quoted + ")";
        // Both parts go in one script, joined by a semicolon.
        if (row.fails) want += ";window.__TOLVANE_INTERNALS__.runCallback(8, " + quoted + ")";
        EXPECT_EQ(sent, std::vector<std::string>{want});
        EXPECT_TRUE(h.webview->scripts.empty()) << "the answer went to the top document";
        EXPECT_TRUE(h.handled.empty());
        EXPECT_TRUE(h.error_lines.empty()) << "an unreadable text is no call: no wrong-key line";
    }
}

// --- replies by script ------------------------------------------------------------

TEST(ReplyScript, JsonParseFormAboveThreshold) {
    const std::string prefix = "window.__TOLVANE_INTERNALS__.runCallback(3, ";
    // The framing {"a":""} is 8 bytes, so size - 8 filler bytes give exactly size.
    auto object_of = [](std::size_t size) {
        // {"a":"xxx...x"} of exactly `size` bytes
        return "{\"a\":\"" + std::string(size - 8, 'x') + "\"}";
    };
    std::string at = object_of(10240), above = object_of(10241);
    ASSERT_EQ(at.size(), 10240u);
    // Up to 10240 bytes the JSON is placed as written; one byte more switches to JSON.parse of a
    // single-quoted literal.
    EXPECT_EQ(format_callback_script(3, at), prefix + at + ")");
    EXPECT_EQ(format_callback_script(3, above), prefix + "JSON.parse('" + above + "'))");
    // Arrays switch too: this one is 10242 bytes.
    std::string array = "[" + std::string(10240, '1') + "]";
    EXPECT_EQ(format_callback_script(3, array).rfind(prefix + "JSON.parse('[", 0), 0u);
    // A string stays a plain literal at any length; only objects and arrays switch.
    std::string long_string = "\"" + std::string(20000, 'x') + "\"";
    EXPECT_EQ(format_callback_script(3, long_string), prefix + long_string + ")");
    // The largest id is printed in full as an unsigned decimal.
    EXPECT_EQ(format_callback_script(4294967295u, "null"),
              "window.__TOLVANE_INTERNALS__.runCallback(4294967295, null)");

    // Quotes and backslashes are escaped for the single-quoted literal.
    std::string tricky = R"({"q":"it's \"x\" \\ \u0027"})" + std::string(10240, ' ');
    std::string script = format_callback_script(3, tricky);
    EXPECT_NE(script.find(R"(it\'s \\"x\\" \\\\ \\u0027)"), std::string::npos) << script.substr(0, 120);

    // The form must stay under the cap, else the plain text is used.
    std::string form_size_probe = format_callback_script(3, above);
    // form_size is the length of the JSON.parse(...) part: the script minus the prefix and the
    // closing parenthesis.
    std::size_t form_size = form_size_probe.size() - prefix.size() - 1;
    // The optional third argument is the cap: form_size + 1 keeps the form, form_size falls back
    // to the plain text.
    EXPECT_EQ(format_callback_script(3, above, form_size + 1), form_size_probe);
    EXPECT_EQ(format_callback_script(3, above, form_size), prefix + above + ")");
}

TEST(ReplyScript, MessageRepliesByRouteAndSize) {
    struct Row {
        const char* name;
        std::string command;
        bool blocked;
        CommandReply reply;
        std::string script;  // expected script; "FETCH" when it must go through the cache
    };
    const std::string cb = "window.__TOLVANE_INTERNALS__.runCallback(";
    const std::string small_object = R"({"a":1})";
    const std::string object_8191 = "{\"a\":\"" + std::string(8191 - 8, 'x') + "\"}";
    const std::string object_8192 = "{\"a\":\"" + std::string(8192 - 8, 'x') + "\"}";
    // Failures always go inline with failure id 2. JSON successes of 8192 bytes or more go through
    // the channel cache unless the route is blocked or is the fetch command; strings stay literal.
    // Bytes go as a JSON array when blocked, as an ArrayBuffer when open and under 1024 bytes, and
    // through the cache from 1024.
    const std::vector<Row> rows = {
        {"failure", "notify", false, CommandReply::error("no"), cb + "2, \"no\")"},
        {"failure object", "notify", true, CommandReply::error(json{{"code", 1}}), cb + "2, {\"code\":1})"},
        {"blocked object inline", "x", true, CommandReply::success_json_text(small_object),
         cb + "1, " + small_object + ")"},
        {"open small object", "x", false, CommandReply::success_json_text(small_object),
         cb + "1, " + small_object + ")"},
        {"open 8191 bytes inline", "x", false, CommandReply::success_json_text(object_8191),
         cb + "1, " + object_8191 + ")"},
        {"open 8192 bytes fetched", "x", false, CommandReply::success_json_text(object_8192), "FETCH"},
        {"blocked 8192 bytes inline", "x", true, CommandReply::success_json_text(object_8192),
         cb + "1, " + object_8192 + ")"},
        {"fetch command never uses the channel", std::string(kChannelFetchCommand), false,
         CommandReply::success_json_text(object_8192), cb + "1, " + object_8192 + ")"},
        {"open string stays a literal", "x", false, CommandReply::success(std::string(9000, 's')),
         cb + "1, \"" + std::string(9000, 's') + "\")"},
        {"blocked bytes as array", "x", true, CommandReply::success_bytes({0, 255, 7}), cb + "1, [0,255,7])"},
        {"blocked empty bytes", "x", true, CommandReply::success_bytes({}), cb + "1, [])"},
        {"open small bytes as buffer", "x", false, CommandReply::success_bytes({1, 2}),
         cb + "1, new Uint8Array([1,2]).buffer)"},
        {"open 1023 bytes inline", "x", false, CommandReply::success_bytes(Bytes(1023, 9)),
         cb + "1, new Uint8Array(" + bytes_as_json_array(Bytes(1023, 9)) + ").buffer)"},
        {"open 1024 bytes fetched", "x", false, CommandReply::success_bytes(Bytes(1024, 9)), "FETCH"},
    };
    for (const auto& row : rows) {
        // A fresh web view per row means the first cached entry gets id 0, the id the FETCH script
        // names.
        FakeWebview webview;
        // The route gives the command, success id 1, failure id 2 and whether the page reported
        // customProtocolIpcBlocked.
        deliver_reply_by_script(webview, ScriptRoute{row.command, 1, 2, row.blocked}, row.reply);
        ASSERT_EQ(webview.scripts.size(), 1u) << row.name;
        if (row.script == "FETCH") {
            // The page fetches id 0 through the channel command, then runs success callback 1 with
            // the response.
            EXPECT_EQ(webview.scripts[0],
                      "window.__TOLVANE_INTERNALS__.invoke('plugin:__TOLVANE_CHANNEL__|fetch', null, "
                      "{ headers: { 'Tolvane-Channel-Id': '0' } }).then((response) => "
                      "window.__TOLVANE_INTERNALS__.runCallback(1, response)).catch(console.error)")
                << row.name;
            // take checks the cached value and removes it in one step.
            auto cached = webview.channels().take(0);
            ASSERT_TRUE(cached) << row.name;
            if (row.reply.kind == CommandReply::Kind::success_bytes)
                EXPECT_EQ(std::get<Bytes>(*cached), row.reply.bytes);
            else
                EXPECT_EQ(std::get<std::string>(*cached), row.reply.json_text);
        } else {
            EXPECT_EQ(webview.scripts[0], row.script) << row.name;
            EXPECT_EQ(webview.channels().size(), 0u) << row.name;
        }
    }
}

TEST(SchemeReply, SuccessAndFailureBodies) {
    // The scheme reply carries only its own two headers, without the CORS ones the endpoint adds;
    // non-ASCII text stays as raw UTF-8 bytes in the body.
    auto ok = build_scheme_reply(CommandReply::success(json{{"a", "\xC3\xBC"}}));
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.headers, (Headers{{"Tolvane-Response", "ok"}, {"Content-Type", "application/json"}}));
    EXPECT_EQ(body_text(ok), "{\"a\":\"\xC3\xBC\"}");
    // Bytes go into the body unchanged with the octet-stream type.
    auto bytes = build_scheme_reply(CommandReply::success_bytes({0, 1}));
    EXPECT_EQ(bytes.headers,
              (Headers{{"Tolvane-Response", "ok"}, {"Content-Type", "application/octet-stream"}}));
    EXPECT_EQ(bytes.body, (Bytes{0, 1}));
    // A failure is still status 200; the Tolvane-Response header tells it apart and the text is
    // escaped as a JSON string.
    auto failure = build_scheme_reply(CommandReply::error("say \"no\"\n"));
    EXPECT_EQ(failure.status, 200);
    EXPECT_EQ(failure.headers,
              (Headers{{"Tolvane-Response", "error"}, {"Content-Type", "application/json"}}));
    EXPECT_EQ(body_text(failure), R"("say \"no\"\n")");
}

// --- arguments -------------------------------------------------------------------

CommandCall call_with(std::string command, std::variant<json, Bytes> body) {
    // Only the command and body are set, which is all the argument reader uses here.
    CommandCall call;
    call.command = std::move(command);
    call.body = std::move(body);
    return call;
}

TEST(Arguments, CountAsSigned64BitInteger) {
    struct Row {
        std::string args;  // JSON text, parsed strictly as a page's would be
        std::optional<std::int64_t> value;
        std::string error;
    };
    // Every message is prefixed with the argument and command names.
    const std::string wrap = "invalid args `count` for command `set_badge`: ";
    // Only JSON integers within i64 pass. Floats fail even when integral, as 3.0, 1e2 and -0 do.
    // Integers above i64 but within u64 are invalid values, while those beyond u64 were already
    // parsed as floats and are described as such. A body that is not an object reports the key as
    // missing.
    const std::vector<Row> rows = {
        {R"({"count":3})", 3, ""},
        {R"({"count":-9223372036854775808})", INT64_MIN, ""},
        {R"({"count":9223372036854775807})", INT64_MAX, ""},
        {R"({"count":0,"other":"x"})", 0, ""},
        {R"({"count":true})", {}, wrap + "invalid type: boolean `true`, expected i64"},
        {R"({"count":2.5})", {}, wrap + "invalid type: floating point `2.5`, expected i64"},
        {R"({"count":3.0})", {}, wrap + "invalid type: floating point `3.0`, expected i64"},
        {R"({"count":1e2})", {}, wrap + "invalid type: floating point `100.0`, expected i64"},
        {R"({"count":-0})", {}, wrap + "invalid type: floating point `-0.0`, expected i64"},
        {R"({"count":9223372036854775808})",
         {},
         wrap + "invalid value: integer `9223372036854775808`, expected i64"},
        {R"({"count":18446744073709551615})",
         {},
         wrap + "invalid value: integer `18446744073709551615`, expected i64"},
        {R"({"count":18446744073709551616})",
         {},
         wrap + "invalid type: floating point `18446744073709552000.0`, expected i64"},
        {R"({"count":-9223372036854775809})",
         {},
         wrap + "invalid type: floating point `-9223372036854776000.0`, expected i64"},
        {R"({"count":"3"})", {}, wrap + "invalid type: string \"3\", expected i64"},
        {R"({"count":null})", {}, wrap + "invalid type: null, expected i64"},
        {R"({"count":[3]})", {}, wrap + "invalid type: sequence, expected i64"},
        {R"({"count":{}})", {}, wrap + "invalid type: map, expected i64"},
        {R"({})", {}, wrap + "command set_badge missing required key count"},
        {R"([3])", {}, wrap + "command set_badge missing required key count"},
        {R"(3)", {}, wrap + "command set_badge missing required key count"},
    };
    for (const auto& row : rows) {
        // Parsed with strict_json so numbers get the same integer, unsigned or float kind a page's
        // message would.
        auto body = tolvane::strict_json::parse_value(row.args);
        ASSERT_TRUE(body.ok()) << row.args;
        auto call = call_with("set_badge", *body);
        auto got = read_command_argument<std::int64_t>(call, "count");
        if (row.value) {
            ASSERT_TRUE(got.ok()) << row.args << ": " << got.error().message;
            EXPECT_EQ(*got, *row.value);
        } else {
            ASSERT_FALSE(got.ok()) << row.args;
            EXPECT_EQ(got.error().message, row.error) << row.args;
        }
    }
}

TEST(Arguments, NotifyStringsAndTheReaderOwnTexts) {
    struct Row {
        std::string args;
        const char* member;
        std::string error;  // "" when the read succeeds
    };
    // An empty string is a valid string; a missing member names the command and the key; an empty
    // member name gets its own text.
    const std::vector<Row> rows = {
        {R"({"title":"t","body":""})", "title", ""},
        {R"({"title":"t","body":""})", "body", ""},
        {R"({"title":5})", "title",
         "invalid args `title` for command `notify`: invalid type: integer `5`, expected a string"},
        {R"({"title":-5})", "title",
         "invalid args `title` for command `notify`: invalid type: integer `-5`, expected a string"},
        {R"({"title":false})", "title",
         "invalid args `title` for command `notify`: invalid type: boolean `false`, expected a string"},
        {R"({"body":"b"})", "title",
         "invalid args `title` for command `notify`: command notify missing required key title"},
        {R"({"title":"t"})", "body",
         "invalid args `body` for command `notify`: command notify missing required key body"},
        {R"({})", "",
         "invalid args `` for command `notify`: command notify has an argument with no name with a "
         "non-optional value"},
    };
    for (const auto& row : rows) {
        auto call = call_with("notify", tolvane::strict_json::parse_value(row.args).value());
        auto got = read_command_argument<std::string>(call, row.member);
        if (row.error.empty()) {
            EXPECT_TRUE(got.ok()) << row.args;
        } else {
            ASSERT_FALSE(got.ok()) << row.args;
            EXPECT_EQ(got.error().message, row.error);
        }
    }
    // A bytes body has no members, so any key read fails with a text naming the bytes payload.
    auto bytes = call_with("notify", Bytes{1, 2});
    auto got = read_command_argument<std::string>(bytes, "title");
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message,
              "invalid args `title` for command `notify`: command notify expected a value for key title "
              "but the IPC call used a bytes payload");

    // A component command's messages use its own name.
    auto plugin = call_with("plugin:window|close", json::object());
    // plugin:window|close is named close in the message.
    EXPECT_EQ(read_command_argument<bool>(plugin, "force").error().message,
              "invalid args `force` for command `close`: command close missing required key force");

    // reject_with answers with the text as a JSON string.
    std::optional<CommandReply> reply;
    // reject_with answers through the responder, so one is set first.
    bytes.responder = [&](CommandReply r) { reply = std::move(r); };
    reject_with(bytes, got.error());
    ASSERT_TRUE(reply);
    // The failure is the message text itself as a JSON string.
    EXPECT_EQ(reply->failure, json(got.error().message));
}

TEST(Arguments, OtherTypes) {
    auto call = call_with(
        "c",
        tolvane::strict_json::parse_value(R"({"u":4294967296,"n":-1,"f":1.5,"b":true,"j":[1]})").value());
    // 4294967296 fits u64 but not u32; -1 fits no unsigned type; 1.5 is a float and refused by
    // integer types; json reads the member as it stands.
    EXPECT_EQ(read_command_argument<std::uint64_t>(call, "u").value(), 4294967296u);
    EXPECT_EQ(read_command_argument<std::uint32_t>(call, "u").error().message,
              "invalid args `u` for command `c`: invalid value: integer `4294967296`, expected u32");
    EXPECT_EQ(read_command_argument<std::uint64_t>(call, "n").error().message,
              "invalid args `n` for command `c`: invalid value: integer `-1`, expected u64");
    EXPECT_EQ(read_command_argument<std::uint32_t>(call, "f").error().message,
              "invalid args `f` for command `c`: invalid type: floating point `1.5`, expected u32");
    EXPECT_TRUE(read_command_argument<bool>(call, "b").value());
    EXPECT_EQ(read_command_argument<json>(call, "j").value(), json::array({1}));
}

// --- strict JSON details the texts depend on ----------------------------------------

TEST(StrictJson, FloatTextAndDescriptions) {
    struct Row {
        double value;
        const char* text;
    };
    // Integral values keep a trailing .0 and no exponent is used: 1e-7 is written as 0.0000001 and
    // 1e21 in full.
    const std::vector<Row> rows = {
        {2.5, "2.5"},
        {3.0, "3.0"},
        {-0.0, "-0.0"},
        {0.1, "0.1"},
        {1e-7, "0.0000001"},
        {1e21, "1000000000000000000000.0"},
        {123456.789, "123456.789"},
        {-1.5e-3, "-0.0015"},
    };
    for (const auto& row : rows) EXPECT_EQ(tolvane::strict_json::float_text(row.value), row.text) << row.text;

    using tolvane::strict_json::describe_unexpected;
    EXPECT_EQ(describe_unexpected(json("a\"b\\c\n\x01")), R"(string "a\"b\\c\n\u{1}")");
    EXPECT_EQ(describe_unexpected(json(-3)), "integer `-3`");

    // Numbers inside strings do not confuse the "-0" detection.
    auto v = tolvane::strict_json::parse_value(R"(["-0", -0, {"-0": 0}, -0.0, 0, -1])").value();
    EXPECT_EQ(tolvane::strict_json::dump(v), R"(["-0",-0.0,{"-0":0},-0.0,0,-1])");
    EXPECT_TRUE(v[1].is_number_float());
    EXPECT_TRUE(std::signbit(v[1].get<double>()));
    EXPECT_TRUE(v[4].is_number_unsigned());
}

}  // namespace
