// Drives a real web view through the command bridge: the endpoint scheme
// with WebKit's own CORS handling, and the message channel through the
// web-process extension, including a cross-origin iframe and a function
// kept from a replaced document. A second view runs the shell's real page
// scripts in documents of every kind a call can come from: top-level and
// framed, same- and cross-origin, sandboxed by header or by attribute, on
// either transport. Pages come from two schemes served here: "tolvane" (the
// local origin) and "remote" (any other page). Prints one line per check and
// a closing "N passed, N failed" line.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge.hpp"
#include "bridge_gtk.hpp"
#include "bridge_key.hpp"
#include "page_scripts.hpp"

namespace {

using namespace tolvane;

// Tallies for the closing summary line; check() is their only writer.
int passed = 0;
int failed = 0;
// Drawn once at start; it is put in place of {{KEY}} in the start script and the served pages, and
// handed to the bridge.
std::string key;
// Every line the bridge hands to write_error_line, so the checks can count the lines and look for
// the key in them.
std::vector<std::string> error_lines;

// Equal as JSON values when both parse (the engine's member order varies),
// else as text.
void check(const std::string& name, const std::string& got, const std::string& want) {
    // Parsed without exceptions. When both sides are JSON, {"a":1,"b":2} equals {"b":2,"a":1};
    // markers such as "<error: …>" are not JSON and are compared as exact text.
    auto a = nlohmann::json::parse(got, nullptr, false);
    auto b = nlohmann::json::parse(want, nullptr, false);
    bool same = (!a.is_discarded() && !b.is_discarded()) ? a == b : got == want;
    if (same) {
        ++passed;
        std::printf("ok   %s\n", name.c_str());
    } else {
        ++failed;
        std::printf("FAIL %s\n     got:  %s\n     want: %s\n", name.c_str(), got.c_str(), want.c_str());
    }
    std::fflush(stdout);
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement that contains `from` is not
    // rescanned; "a{{S}}b{{S}}" with "201" gives "a201b201".
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Stands in for the shell's page scripts as far as the bridge needs them:
// captures the extension's post function, and a runCallback that records.
const char* kStartScript = R"JS(
(() => {
  const post = window.__TOLVANE_IPC_POST__;
  const d = Object.getOwnPropertyDescriptor(window, '__TOLVANE_IPC_POST__');
  window.__probe = { hadPost: typeof post === 'function', enumerable: d ? d.enumerable : null,
                     writable: d ? d.writable : null, configurable: d ? d.configurable : null };
  delete window.__TOLVANE_IPC_POST__;
  if (typeof post === 'function') {
    Object.defineProperty(window, 'ipc', { value: Object.freeze({ postMessage: s => post(s) }) });
  }
  const KEY = "{{KEY}}";
  // What the bridge writes to the page's console, as the page sees it.
  const consoleErrors = [];
  Object.defineProperty(window, '__consoleErrors', { value: consoleErrors });
  const realError = console.error;
  console.error = function (...args) {
    consoleErrors.push(args.map(String));
    return realError.apply(console, args);
  };
  const results = new Map();
  const waiters = new Map();
  const view = (data) => data instanceof ArrayBuffer ? { bytes: data.byteLength } : data;
  window.__TOLVANE_INTERNALS__ = {
    runCallback(id, data) {
      results.set(id, view(data));
      const w = waiters.get(id);
      if (w) { waiters.delete(id); w(view(data)); }
    },
    wait(id, ms) {
      if (results.has(id)) return Promise.resolve(results.get(id));
      return new Promise((resolve) => { waiters.set(id, resolve); setTimeout(() => resolve('<timeout>'), ms); });
    },
    async invoke(cmd, payload, options) {
      const headers = Object.assign({}, (options || {}).headers, {
        'Content-Type': 'application/json', 'Tolvane-Callback': '1', 'Tolvane-Error': '2', 'Tolvane-Invoke-Key': KEY });
      const r = await fetch('ipc://ipc.localhost/' + encodeURIComponent(cmd),
                            { method: 'POST', headers, body: JSON.stringify(payload) });
      const type = r.headers.get('content-type') || '';
      const body = type.startsWith('application/json') ? await r.json() : await r.arrayBuffer();
      if (r.headers.get('Tolvane-Response') === 'ok') return body;
      throw body;
    },
    post(cmd, id, payload, blocked, k) {
      window.ipc.postMessage(JSON.stringify({ cmd, callback: id, error: id + 1, payload,
        options: { customProtocolIpcBlocked: blocked }, __TOLVANE_INVOKE_KEY__: k === undefined ? KEY : k }));
      return this.wait(id, 3000).then((ok) => ok !== '<timeout>' ? ok : this.wait(id + 1, 10)
        .then((err) => err === '<timeout>' ? '<timeout>' : { error: err }));
    },
  };
})();
)JS";

// The page's calls for the real-scripts view: each call of the table in
// turn, through the page API, each settled or reported "pending". The
// results go to the parent when framed, else to window.__results.
const char* kCallsPage = R"JS(<!doctype html><script>
window.__results = (async () => {
  const settle = (p) => Promise.race([
    p.then((ok) => ({ ok }), (err) => ({ err: String(err).replace(/column \d+/, 'column _') })),
    new Promise((resolve) => setTimeout(() => resolve('pending'), 4000))]);
  const invoke = window.__TOLVANE__.core.invoke;
  const out = {};
  out.record = await settle(invoke('record'));
  out.pairs = await settle(invoke('header', {}, { headers: [['X-Test', 'pairs']] }));
  out.headers = await settle(invoke('header', {}, { headers: new Headers({ 'X-Test': 'object' }) }));
  out.objectCommand = await settle(invoke({}));
  out.functionPayload = await settle(invoke('header', () => 1));
  out.loneSurrogate = await settle(invoke('header', { s: '\ud800' }));
  let deep = 0;
  for (let i = 0; i < 200; i++) deep = [deep];
  out.deepPayload = await settle(invoke('header', { deep }));
  if (parent !== window) parent.postMessage(JSON.stringify(out), '*');
  return out;
})();
</script>)JS";

// A query parameter of the request's address, decoded; empty when absent.
std::string query_value(WebKitURISchemeRequest* request, const std::string& name) {
    // The full request address; everything after the first '?' is treated as the query.
    std::string uri = webkit_uri_scheme_request_get_uri(request);
    auto q = uri.find('?');
    if (q == std::string::npos) return "";
    std::string query = uri.substr(q + 1);
    // The loop runs while at <= size, so a query ending in '&' still gives a last, empty part. For
    // name "framecsp" in "sandbox=allow-scripts&framecsp=x", the first part fails the prefix test,
    // at becomes 22, and "x" is returned.
    for (std::size_t at = 0; at <= query.size();) {
        auto end = query.find('&', at);
        if (end == std::string::npos) end = query.size();
        std::string part = query.substr(at, end - at);
        // A starts-with test on "name=", so "csp" does not match a part named "cspx".
        if (part.rfind(name + "=", 0) == 0) {
            // %xx sequences become bytes again; a null result from glib becomes an empty value.
            char* value = g_uri_unescape_string(part.c_str() + name.size() + 1, nullptr);
            std::string out = value ? value : "";
            g_free(value);
            return out;
        }
        // When end is the query's size, at goes one past it and the loop stops.
        at = end + 1;
    }
    return "";
}

// Percent-escapes every character outside the unreserved set (FALSE also escapes raw UTF-8), so a
// policy such as "connect-src 'none'" can travel inside one query value with its space and quotes
// encoded.
std::string escaped(const std::string& text) {
    char* e = g_uri_escape_string(text.c_str(), nullptr, FALSE);
    std::string out = e;
    g_free(e);
    return out;
}

// Serves both the "tolvane" and "remote" schemes. The path alone picks the page, so every page
// exists under either origin, and which origin it gets depends only on the address the view
// loaded.
void serve_page(WebKitURISchemeRequest* request, gpointer) {
    std::string path = webkit_uri_scheme_request_get_path(request);
    std::string html;
    // ?csp=... becomes the page's Content-Security-Policy header.
    std::string csp = query_value(request, "csp");
    if (path == "/calls.html") {
        html = kCallsPage;
    } else if (path == "/parent.html") {
        // One iframe of calls.html from the remote origin, with the given
        // sandbox attribute and header; the frame's results in __frame.
        std::string sandbox = query_value(request, "sandbox");
        // The inner frame always comes from the remote scheme. Its policy arrives as framecsp and
        // is escaped again, so the frame's own request reads it back as csp and the frame's
        // address becomes remote_calls?csp=….
        html =
            "<!doctype html><script>window.__frame = new Promise((resolve) => {"
            " onmessage = (e) => resolve(JSON.parse(e.data)); });</script><iframe " +
            (sandbox.empty() ? std::string() : "sandbox='" + sandbox + "' ") +
            "src='remote://remote.localhost/calls.html?csp=" + escaped(query_value(request, "framecsp")) +
            "'></iframe>";
    } else if (path == "/frames.html") {
        // A local page whose remote frame answers through parent.postMessage; the parent collects
        // that answer in __frame.
        html =
            "<script>window.__frame = new Promise((resolve) => { onmessage = (e) => "
            "resolve(JSON.parse(e.data)); "
            "});</script><iframe id=f src='remote://remote.localhost/frame.html'></iframe>";
    } else if (path == "/frame.html") {
        // Its reply must come back to this frame, not to the page around it.
        html =
            "<script>__TOLVANE_INTERNALS__.post('echo', 21, {}, true).then("
            "(r) => parent.postMessage(JSON.stringify(r), '*'))</script>";
    } else if (path == "/attack.html") {
        // Holds one remote frame that a later check navigates to the local page.
        html = "<iframe id=f src='remote://remote.localhost/blank.html'></iframe>";
    } else {
        // Every other path, such as /index.html or /blank.html, gets a plain page naming the path.
        html = "<!doctype html><title>page</title><p>" + path;
    }
    // Applied to every page; only pages that contain the marker change.
    html = replace_all(html, "{{KEY}}", key);
    std::vector<std::pair<std::string, std::string>> headers{{"Content-Type", "text/html"}};
    // An empty csp sends no policy header at all.
    if (!csp.empty()) headers.emplace_back("Content-Security-Policy", csp);
    gtk::respond_to_scheme_request(request, 200, headers, html);
}

// Iterates the default main context until the flag is set or the deadline passes. Returning does
// not say which happened, so callers test the flag themselves.
void wait_until(const bool& done, int timeout_ms = 15000) {
    // Monotonic time is in microseconds: the default 15000 ms becomes 15000000.
    gint64 deadline = g_get_monotonic_time() + gint64{timeout_ms} * 1000;
    while (!done && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, TRUE);
}

// Sets a finished flag on the stack, starts the load, waits, then disconnects the handler, so a
// later load cannot write into this call's flag once it is gone.
void load(WebKitWebView* view, const std::string& uri, const char* html = nullptr) {
    bool done = false;
    gulong id =
        g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer d) {
                             if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(d) = true;
                         }),
                         &done);
    // With html, the given address only sets the document's address and origin; the scheme handler
    // is not asked for it.
    if (html != nullptr)
        webkit_web_view_load_html(view, html, uri.c_str());
    else
        webkit_web_view_load_uri(view, uri.c_str());
    wait_until(done);
    g_signal_handler_disconnect(view, id);
}

// Runs `body` as an async function in the top document; its result as JSON.
std::string run(WebKitWebView* view, const std::string& body) {
    // The callback fills this stack struct; wait_until below keeps the loop turning until done or
    // timeout.
    struct State {
        bool done = false;
        std::string out;
    } state;
    // The body becomes an async function's body, so it can await, and the value its promise
    // resolves to is what the finish call returns.
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* s = static_cast<State*>(data);
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                                    result, &error);
            // A thrown error or rejected promise becomes "<error: message>". That text is not
            // JSON, so check() compares it as text.
            if (value == nullptr) {
                s->out = std::string("<error: ") + error->message + ">";
                g_error_free(error);
            } else {
                // JSON with no indentation; a value JSON cannot write comes back null and is
                // reported as "<undefined>".
                char* json = jsc_value_to_json(value, 0);
                s->out = json ? json : "<undefined>";
                g_free(json);
                g_object_unref(value);
            }
            s->done = true;
        },
        &state);
    wait_until(state.done);
    // If the deadline passed first, the result reads "<no result>".
    return state.done ? state.out : "<no result>";
}

// The bridge's view of the program for this harness. The local origin is the tolvane scheme on
// tolvane.localhost; access and command handling cover only what the checks exercise.
bridge::BridgeEnv make_env() {
    bridge::BridgeEnv env;
    env.key = key;
    env.local_scheme = "tolvane";
    env.local_host = "tolvane.localhost";
    env.check_access = [](const std::string& command, bool local, const Url* url, const std::string&,
                          const std::string&) {
        if (command == "notify") return local;
        if (command == "record") return local || (url != nullptr && url->host() == "remote.localhost");
        return command == "echo" || command == "set_badge" || command == "big" || command == "bytes" ||
               command == "header" || command == "reply" || command == "measure";
    };
    // Returns false for a command name it doesn't know, and true once it has answered the call.
    env.handle_command = [](bridge::CommandCall& call) {
        if (call.command == "echo") {
            call.resolve({{"local", call.caller_is_local}, {"caller", call.caller_url.href()}});
        } else if (call.command == "set_badge") {
            // The argument must read as a 64-bit integer: 2.5 fails, and that error text is what
            // the endpoint check for set_badge expects on the page.
            auto count = bridge::read_command_argument<std::int64_t>(call, "count");
            if (!count.ok())
                bridge::reject_with(call, count.error());
            else
                call.resolve(nullptr);
        } else if (call.command == "big") {
            // 20000 bytes of text; the check for an oversized message-channel reply compares only
            // this length.
            call.resolve({{"text", std::string(20000, 'x')}});
        } else if (call.command == "bytes") {
            // 2000 bytes, each of value 7; the checks read back the length and either a buffer
            // size or the first number.
            call.respond(bridge::CommandReply::success_bytes(bridge::Bytes(2000, 7)));
        } else if (call.command == "notify") {
            call.resolve("shown");
        } else if (call.command == "record") {
            // The transport it came by, and who it was judged to be.
            call.resolve({{"via", call.custom_protocol_ipc_blocked ? "message" : "scheme"},
                          {"caller", call.caller_url.href()}});
        } else if (call.command == "reply") {
            // Answers with the JSON text it was given, as written.
            auto text = bridge::read_command_argument<std::string>(call, "text");
            // Sends the text as the reply's JSON without re-encoding it, so forms like -0 or a
            // __proto__ member reach the page as written. A missing text replies null.
            call.respond(bridge::CommandReply::success_json_text(text.ok() ? *text : "null"));
        } else if (call.command == "measure") {
            // What arrived of a body: its size and its last byte.
            if (auto* bytes = std::get_if<bridge::Bytes>(&call.body))
                call.resolve({bytes->size(), bytes->empty() ? -1 : int{bytes->back()}});
            else
                call.resolve(nullptr);
        } else if (call.command == "header") {
            // Resolves the X-Test value, or null when the header is absent; the real-scripts
            // checks use it to see whether headers given as pairs or as a Headers object arrive.
            const std::string* value = bridge::find_header(call.headers, "X-Test");
            call.resolve(value ? nlohmann::json(*value) : nlohmann::json());
        } else {
            return false;
        }
        return true;
    };
    // Collected rather than printed, so checks can count the lines and search them for the key.
    env.write_error_line = [](const std::string& line) { error_lines.push_back(line); };
    return env;
}

// A POST to the endpoint from the current document, with the given key.
std::string endpoint_call(const std::string& command, const std::string& body, const std::string& k,
                          const std::string& content_type = "application/json") {
    // Builds the body for run(). command, body and key are spliced into single-quoted JS literals
    // without escaping, so they must hold no single quote. A 1500 ms race turns a request that
    // never answers into "pending". Otherwise the result is the status, the Tolvane-Response
    // header and the raw body.
    return R"JS(
      const r = await Promise.race([
        fetch('ipc://ipc.localhost/)JS" +
           command + R"JS(', { method: 'POST', body: ')JS" + body + R"JS(',
          headers: { 'Content-Type': ')JS" +
           content_type + R"JS(', 'Tolvane-Callback': '1', 'Tolvane-Error': '2',
                     'Tolvane-Invoke-Key': ')JS" +
           k + R"JS(' } }),
        new Promise((resolve) => setTimeout(() => resolve('pending'), 1500))]);
      if (r === 'pending') return r;
      return { status: r.status, response: r.headers.get('Tolvane-Response'), body: await r.text() };
    )JS";
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    // Every check needs caller addresses parsed.
    if (!Url::parse("https://panel.tolvane.example/").ok()) {
        std::printf("skipped: URL parsing is not available in this build\n");
        return 0;
    }
    // A new key every run; exit code 2 separates failing to draw one from failed checks.
    auto drawn = bridge::draw_bridge_key();
    if (!drawn.ok()) return 2;
    key = *drawn;

    // An ephemeral context, so no stored state is carried from one run to the next.
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    // Both schemes share one handler. Marking them secure lets the https page reach them without a
    // mixed-content block, and CORS-enabled lets cross-origin fetches and preflights go through.
    for (const char* scheme : {"tolvane", "remote"}) {
        webkit_web_context_register_uri_scheme(context, scheme, serve_page, nullptr, nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    }
    auto command_bridge = gtk::install_command_bridge(context, make_env(), TOLVANE_WEBEXT_DIR);

    WebKitUserContentManager* scripts = webkit_user_content_manager_new();
    // The key becomes the text of a JS string literal; its alphabet has no quote or backslash, per
    // the note at the posts table, so the literal stays whole.
    std::string start = replace_all(kStartScript, "{{KEY}}", key);
    // Injected into every frame at document start, so cross-origin iframes also get window.ipc and
    // __TOLVANE_INTERNALS__ before their own scripts run.
    WebKitUserScript* script =
        webkit_user_script_new(start.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(scripts, script);
    webkit_user_script_unref(script);

    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", scripts, nullptr));
    gtk::attach_command_bridge(command_bridge, view, "main", "main");
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);

    // --- the local start page ---
    load(view, "tolvane://tolvane.localhost/index.html");
    // __probe records the post property's flags as they were before the start script deleted it.
    // After that, window must no longer have it and window.ipc must be frozen.
    check("post function is hidden from the page and replaced by a frozen ipc",
          run(view, "return [__probe, typeof window.__TOLVANE_IPC_POST__, Object.isFrozen(window.ipc)];"),
          R"([{"hadPost":true,"enumerable":false,"writable":false,"configurable":true},"undefined",true])");
    check(
        "endpoint call from the local page", run(view, endpoint_call("echo", "{}", key)),
        R"({"status":200,"response":"ok","body":"{\"caller\":\"tolvane://tolvane.localhost\",\"local\":true}"})");
    // The raw string keeps the backslashes, and inside endpoint_call's single-quoted JS literal \"
    // is a plain quote, so the body sent is {"count":2.5}.
    check(
        "endpoint argument error reaches the page as a failure",
        run(view, endpoint_call("set_badge", R"({\"count\":2.5})", key)),
        R"({"status":200,"response":"error","body":"\"invalid args `count` for command `set_badge`: invalid type: floating point `2.5`, expected i64\""})");
    // A request refused before any command runs gets HTTP 500 as plain text with no
    // Tolvane-Response header. A failing command instead gets 200 with response "error".
    check("endpoint request check failure is a 500 text",
          run(view, endpoint_call("echo", "x", key, "text/plain")),
          R"({"status":500,"response":null,"body":"content type text/plain is not implemented"})");
    // One byte over 300000, with a distinct last byte so a cut-off body would show in the measured
    // pair.
    check("endpoint call with a body of many reads arrives whole", run(view, R"JS(
            const body = new Uint8Array(300001); body[300000] = 9;
            const r = await fetch('ipc://ipc.localhost/measure', { method: 'POST', body, headers: {
              'Content-Type': 'application/octet-stream', 'Tolvane-Callback': '1', 'Tolvane-Error': '2',
              'Tolvane-Invoke-Key': ')JS" + key + R"JS(' } });
            return await r.json();)JS"),
          "[300001,9]");
    // A wrong key gets no answer at all, so only endpoint_call's 1500 ms race settles it.
    check("endpoint call with a wrong key never settles", run(view, endpoint_call("echo", "{}", "wrong")),
          R"("pending")");
    // Up to here only the wrong-key call should have produced a bridge line, and that line must
    // not contain the key.
    check(
        "wrong key wrote one line without the keys",
        std::to_string(error_lines.size()) +
            (error_lines.empty() || error_lines[0].find(key) != std::string::npos ? " leaked" : " redacted"),
        "1 redacted");
    // The body text is readable from the page only if the 405 response carries CORS headers.
    check("GET gets 405 with CORS headers the page can read",
          run(view, "const r = await fetch('ipc://ipc.localhost/echo'); return [r.status, await r.text()];"),
          R"([405,"only POST and OPTIONS are allowed"])");
    check("preflight answered with the CORS headers",
          run(view,
              "const r = await fetch('ipc://ipc.localhost/echo', { method: 'OPTIONS' });"
              "return [r.status, await r.text()];"),
          R"([200,""])");
    // post waits up to 3 s for callback id 11, then 10 ms for error id 12. Ids go up in twos so
    // each call owns its pair.
    check("message channel call from the local page",
          run(view, "return await __TOLVANE_INTERNALS__.post('echo', 11, {}, true);"),
          R"({"caller":"tolvane://tolvane.localhost/index.html","local":true})");
    // With customProtocolIpcBlocked false the bridge may answer outside the script channel; only
    // the received length, 20000, is compared.
    check(
        "message channel reply too large for a script is fetched",
        run(view, "const r = await __TOLVANE_INTERNALS__.post('big', 13, {}, false); return r.text.length;"),
        "20000");
    // Not blocked: the bytes arrive as an ArrayBuffer, which the start script's view() reduces to
    // {bytes:2000}.
    check("message channel bytes through the channel arrive as a buffer",
          run(view, "return await __TOLVANE_INTERNALS__.post('bytes', 15, {}, false);"), R"({"bytes":2000})");
    // Blocked: the same bytes arrive as a plain array of numbers, checked by its length and first
    // value, 7.
    check("message channel bytes with the channel closed arrive as numbers",
          run(view,
              "const r = await __TOLVANE_INTERNALS__.post('bytes', 17, {}, true); return [r.length, r[0]];"),
          "[2000,7]");
    // Each reply text arrives as the value its callback script stands
    // for, whichever way the page runs that script: a "__proto__" member
    // of an object literal sets the prototype, where JSON.parse would make
    // an own member of it.
    const struct {
        // Label used in the check name.
        const char* name;
        // JSON text the reply command sends back unchanged.
        const char* reply;
        // Expected [typeof, value, is -0], plus o.x and own-__proto__ for the __proto__ rows.
        const char* want;
    } replies[] = {
        {"null", "null", R"(["object",null,false])"},
        {"an object", R"({"a":[1,"b"],"c":{}})", R"(["object",{"a":[1,"b"],"c":{}},false])"},
        {"a string with quotes, a backslash and a line separator", R"("q\"'\\\u2028")",
         R"(["string","q\"'\\\u2028",false])"},
        {"minus zero", "-0", R"(["number",0,true])"},
        {"an object with a __proto__ member", R"({"__proto__":{"x":1},"y":2})",
         R"(["object",{"y":2},false,1,false])"},
        {"a __proto__ member inside an array", R"([{"__proto__":{"x":3}}])",
         R"(["object",[{}],false,3,false])"},
    };
    // Callback and error ids go up in twos, starting at 101: 101/102, 103/104, and so on.
    int reply_id = 101;
    for (const auto& r : replies) {
        // The reply text goes into the script as a dumped JSON string literal, so its quotes and
        // backslashes reach the command intact. For "-0", JSON writes the value as 0, and only
        // Object.is shows true.
        const std::string call = "const text = " + nlohmann::json(r.reply).dump() +
                                 "; const v = await __TOLVANE_INTERNALS__.post('reply', " +
                                 std::to_string(reply_id) + R"JS(, { text }, true);
              const out = [typeof v, v, Object.is(v, -0)];
              const o = Array.isArray(v) ? v[0] : v;
              if (text.includes('__proto__')) out.push(o.x, Object.hasOwn(o, '__proto__'));
              return out;)JS";
        // Each row gets its own check line, named after the row.
        check("message channel reply of " + std::string(r.name), run(view, call), r.want);
        reply_id += 2;
    }
    // Key 'nope' gets no answer: post waits out its 3 s, then 10 ms for the error id, and returns
    // "<timeout>".
    check("message with a wrong key gets no reply",
          run(view, "return await __TOLVANE_INTERNALS__.post('echo', 19, {}, true, 'nope');"),
          R"("<timeout>")");
    // Posted texts the reader refuses: each gets the reader's text as a
    // console line in the posting document, whatever key it carries; where
    // its ids and the right key can still be read, its call also fails with
    // that text. Readable calls get no console line (the probe's control).
    {
        // "{{S}}", "{{F}}": the row's own callback ids; "{{K}}": the key
        // (Z85: never a quote or a backslash).
        const std::string right = R"("__TOLVANE_INVOKE_KEY__":"{{K}}")";
        // A fixed key that is not the drawn one.
        const std::string wrong = R"("__TOLVANE_INVOKE_KEY__":"wrongkeywrongkey0000")";
        // Spliced into rows that need readable ids; fill() puts in the row's numbers.
        const std::string ids = R"("callback":{{S}},"error":{{F}})";
        // Expected reader messages. Each must match the parser's text exactly, because it is
        // compared as the console line and as the call's error.
        const std::string missing = "missing field `payload`";
        const std::string repeated = "duplicate field `cmd`";
        const std::string options = "invalid type: integer `5`, expected struct CallOptions";
        // {{S}} here is filled with the row's callback id, since the message quotes the string it
        // refused.
        const std::string string_id = "invalid type: string \"{{S}}\", expected u32";
        // The unparsed row is the eighth, so its id is 201 + 4·7 = 229. Its text,
        // {"cmd":"echo","callback":229,"error":230, is 41 characters long, and the input ends at
        // column 42.
        const std::string unparsed =
            "parse error at line 1, column 42: syntax error while parsing object key - unexpected end of "
            "input; expected string literal";
        // A row of the table: name, posted text, expected console line and expected reply.
        const struct {
            std::string name;
            std::string text;
            // Empty means the row must add no console line.
            std::string console;   // the line expected, empty for none
            // {"ok": …} or {"error": …}, or null when neither callback id is answered.
            nlohmann::json reply;  // what the row's call gets
        } posts[] = {
            {"a missing member, right key",
             R"({"cmd":"notify",)" + ids + "," + right + "}",
             missing,
             {{"error", missing}}},
            {"a missing member, wrong key", R"({"cmd":"notify",)" + ids + "," + wrong + "}", missing,
             nullptr},
            {"a repeated member, right key",
             R"({"cmd":"echo","cmd":"notify",)" + ids + R"(,"payload":{},)" + right + "}",
             repeated,
             {{"error", repeated}}},
            {"a repeated member, wrong key",
             R"({"cmd":"echo","cmd":"notify",)" + ids + R"(,"payload":{},)" + wrong + "}", repeated, nullptr},
            {"a value of the wrong type, right key",
             R"({"cmd":"echo",)" + ids + R"(,"payload":{},"options":5,)" + right + "}",
             options,
             {{"error", options}}},
            {"a value of the wrong type, wrong key",
             R"({"cmd":"echo",)" + ids + R"(,"payload":{},"options":5,)" + wrong + "}", options, nullptr},
            {"an id of the wrong type, right key",
             R"({"cmd":"echo","callback":"{{S}}","error":{{F}},"payload":{},)" + right + "}", string_id,
             nullptr},
            {"a text that does not parse", R"({"cmd":"echo","callback":{{S}},"error":{{F}},)", unparsed,
             nullptr},
            {"control: a readable call, right key",
             R"({"cmd":"echo",)" + ids + R"(,"payload":{},)" + right + "}",
             "",
             {{"ok", {{"caller", "tolvane://tolvane.localhost/index.html"}, {"local", true}}}}},
            {"control: a readable call, wrong key",
             R"({"cmd":"echo",)" + ids + R"(,"payload":{},)" + wrong + "}", "", nullptr},
        };
        // Posted texts are handled in order: once a later call ({{N}}) has
        // its answer, whatever the row's text gets has arrived too.
        const std::string probe = R"JS(
            const before = __consoleErrors.length;
            window.ipc.postMessage({{TEXT}});
            await __TOLVANE_INTERNALS__.post('echo', {{N}}, {}, true);
            const ok = await __TOLVANE_INTERNALS__.wait({{S}}, 0);
            const error = await __TOLVANE_INTERNALS__.wait({{F}}, 0);
            return { console: __consoleErrors.slice(before),
                     reply: ok !== '<timeout>' ? { ok } : error !== '<timeout>' ? { error } : null };)JS";
        // Each row takes four ids: S as callback, F = S+1 as error, and N = S+2 (with N+1) for the
        // echo that follows. Hence id += 4 below.
        int id = 201;
        // Taken before the rows, so the final check counts only the lines they add.
        const std::size_t lines_before = error_lines.size();
        for (const auto& p : posts) {
            // Fills every placeholder of a row's text for the current id; it reads id by
            // reference, so it follows the += 4 step.
            auto fill = [&](std::string text) {
                text = replace_all(text, "{{S}}", std::to_string(id));
                text = replace_all(text, "{{F}}", std::to_string(id + 1));
                text = replace_all(text, "{{N}}", std::to_string(id + 2));
                return replace_all(text, "{{K}}", key);
            };
            // __consoleErrors stores each console.error call as an array of its arguments as
            // strings, so each expected line is wrapped in a one-element array.
            nlohmann::json want = {{"console", nlohmann::json::array()}, {"reply", p.reply}};
            if (!p.console.empty()) want["console"].push_back({fill(p.console)});
            // The row's text is dumped as a JSON string literal, so postMessage gets exactly those
            // characters, including the text that does not parse.
            check("posted " + p.name,
                  run(view, fill(replace_all(probe, "{{TEXT}}", nlohmann::json(p.text).dump()))),
                  want.dump());
            id += 4;
        }
        // Of the ten rows exactly one adds to error_lines: texts the reader refuses report to the
        // posting page's console instead.
        check("only the readable call with a wrong key wrote the wrong-key line",
              std::to_string(error_lines.size() - lines_before), "1");
    }
    // A number and an object go through postMessage; the check passes as long as the script
    // finishes and returns "sent".
    check("a non-text post is ignored",
          run(view, "window.ipc.postMessage(42); window.ipc.postMessage({cmd:'echo'}); return 'sent';"),
          R"("sent")");

    // --- a page of another origin ---
    // Loaded from a string: no network, but the document's origin is the
    // https one, so a mixed-content block of the endpoint would show here.
    load(view, "https://panel.tolvane.example/panel", "<!doctype html><title>remote</title>");
    // Unlike the local page, the caller here carries a trailing slash: the origin written as a
    // URL.
    check(
        "endpoint call from another origin is remote", run(view, endpoint_call("echo", "{}", key)),
        R"({"status":200,"response":"ok","body":"{\"caller\":\"https://panel.tolvane.example/\",\"local\":false}"})");
    // notify is allowed only for local callers; this address is not local, so the call fails with
    // the ACL text through error id 42.
    check("message from another origin is judged by its own address",
          run(view, "return await __TOLVANE_INTERNALS__.post('notify', 41, {title:'t', body:'b'}, true);"),
          R"({"error":"Command notify not allowed by ACL"})");

    // --- a cross-origin iframe inside the local page ---
    load(view, "tolvane://tolvane.localhost/frames.html");
    // frame.html posts echo with callback 21 and passes the answer up to __frame; 5 s bound the
    // wait.
    check("a cross-origin iframe is judged as itself",
          run(view,
              "return await Promise.race([window.__frame, new Promise((r) => setTimeout(() => "
              "r('<timeout>'), 5000))]);"),
          R"({"caller":"remote://remote.localhost/frame.html","local":false})");

    // --- a function kept from a replaced document ---
    load(view, "remote://remote.localhost/attack.html");
    // The kept function belonged to the frame's remote document. Once the frame shows the local
    // page, a post through that function, even with the right key, must get no answer on callback
    // 51 within 1.5 s.
    check("a post kept from a replaced document does not speak for the new one",
          run(view, R"JS(
            const frame = document.getElementById('f');
            const kept = frame.contentWindow.ipc.postMessage;
            await new Promise((resolve) => { frame.onload = resolve; frame.src = 'tolvane://tolvane.localhost/index.html'; });
            kept(JSON.stringify({ cmd: 'echo', callback: 51, error: 52, payload: {},
              options: { customProtocolIpcBlocked: true }, __TOLVANE_INVOKE_KEY__: ')JS" +
                        key + R"JS(' }));
            return await __TOLVANE_INTERNALS__.wait(51, 1500);
          )JS"),
          R"("<timeout>")");

    // --- the real page scripts, in documents of every kind ---
    auto rendered = page_scripts::PageScripts::create(page_scripts::embedded_scripts(), key);
    // A failed render is carried into start_scripts, so one test below covers both steps.
    auto start_scripts = rendered ? rendered->document_start_scripts("main", "main")
                                  : Result<std::vector<std::string>>(rendered.error());
    if (!start_scripts) {
        std::printf("FAIL rendering the page scripts: %s\n", start_scripts.error().diagnostic().c_str());
        return 1;
    }
    WebKitUserContentManager* real_scripts = webkit_user_content_manager_new();
    for (const std::string& text : *start_scripts) {
        WebKitUserScript* user_script =
            webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(real_scripts, user_script);
        webkit_user_script_unref(user_script);
    }
    // Same context, so the schemes and the bridge installed above serve this view too.
    auto* real_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                   "user-content-manager", real_scripts, nullptr));
    gtk::attach_command_bridge(command_bridge, real_view, "main", "main");
    // Swapped into the window in place of the first view.
    gtk_container_remove(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(real_view));
    gtk_widget_show_all(window);

    // What the calls of calls.html give in a document allowed to call
    // (through `via`, the transport it was made to use; the endpoint's
    // caller is the document's origin, the message channel's its address)
    // and in one whose origin is opaque. "connect-src 'none'" makes the
    // scheme transport's fetch fail, so the document switches to the
    // message channel.
    const std::string remote_calls = "remote://remote.localhost/calls.html";
    // A payload JSON cannot write travels as {}; one the program cannot
    // read (a lone surrogate, too deep) fails with the reader's text on
    // both transports.
    const std::string surrogate_unreadable =
        "parse error at line 1, column _: syntax error while parsing value - invalid string: surrogate "
        "U+D800..U+DBFF must be followed by U+DC00..U+DFFF; last read: '\"\\ud800\"'";
    // Expected on both transports for the 200-level nested array in deepPayload.
    const std::string too_deep = "recursion limit exceeded";
    // Expected results for a document allowed to call. objectCommand is stringified to "[object
    // Object]" and refused by check_access. functionPayload resolves null because header finds no
    // X-Test header.
    auto allowed = [&](const std::string& via, const std::string& caller) {
        return nlohmann::json{{"record", {{"ok", {{"via", via}, {"caller", caller}}}}},
                              {"pairs", {{"ok", "pairs"}}},
                              {"headers", {{"ok", "object"}}},
                              {"objectCommand", {{"err", "Command [object Object] not allowed by ACL"}}},
                              {"functionPayload", {{"ok", nullptr}}},
                              {"loneSurrogate", {{"err", surrogate_unreadable}}},
                              {"deepPayload", {{"err", too_deep}}}}
            .dump();
    };
    // Over the endpoint, every call of a document with an opaque origin fails at the Origin header
    // check, before access or payload reading.
    const std::string opaque_scheme =
        nlohmann::json{{"record", {{"err", "Origin header is not a valid URL"}}},
                       {"pairs", {{"err", "Origin header is not a valid URL"}}},
                       {"headers", {{"err", "Origin header is not a valid URL"}}},
                       {"objectCommand", {{"err", "Origin header is not a valid URL"}}},
                       {"functionPayload", {{"err", "Origin header is not a valid URL"}}},
                       {"loneSurrogate", {{"err", "Origin header is not a valid URL"}}},
                       {"deepPayload", {{"err", "Origin header is not a valid URL"}}}}
            .dump();
    // Over the message channel the payload readers still fail first for loneSurrogate and
    // deepPayload. record is refused even though the address is on remote.localhost, so such a
    // document is judged without its address.
    const std::string opaque_message =
        nlohmann::json{
            {"record", {{"err", "Command record not allowed by ACL"}}},
            {"pairs", {{"err", "Command header not allowed by ACL"}}},
            {"headers", {{"err", "Command header not allowed by ACL"}}},
            {"objectCommand", {{"err", "Command [object Object] not allowed by ACL"}}},
            {"functionPayload", {{"err", "Command header not allowed by ACL"}}},
            {"loneSurrogate", {{"err", surrogate_unreadable}}},
            {"deepPayload", {{"err", too_deep}}},
        }
            .dump();
    // Blocks fetch, so the page scripts fall back to the message channel.
    const std::string no_fetch = escaped("connect-src 'none'");
    // The header form of sandboxing: scripts run, but the origin is opaque.
    const std::string sandboxed = escaped("sandbox allow-scripts");
    const std::string sandboxed_no_fetch = escaped("sandbox allow-scripts; connect-src 'none'");
    // One document setting for the real scripts.
    struct DocumentCase {
        std::string name;
        // Address loaded in real_view.
        std::string page;  // loaded in the view
        // When true, the results come from parent.html's __frame rather than __results.
        bool framed;       // the calls run in its iframe
        // Expected results as a JSON dump, compared by value.
        std::string want;
    };
    // For message-channel rows the caller is the full address, including its query. A framed row's
    // frame address is remote_calls?csp= with the same escaping, so both forms expect the same
    // caller.
    const std::vector<DocumentCase> documents = {
        {"top document, endpoint", remote_calls, false, allowed("scheme", "remote://remote.localhost")},
        {"top document, message channel", remote_calls + "?csp=" + no_fetch, false,
         allowed("message", remote_calls + "?csp=" + no_fetch)},
        {"top document sandboxed by header, endpoint", remote_calls + "?csp=" + sandboxed, false,
         opaque_scheme},
        {"top document sandboxed by header, message channel", remote_calls + "?csp=" + sandboxed_no_fetch,
         false, opaque_message},
        {"same-origin iframe, endpoint", "remote://remote.localhost/parent.html", true,
         allowed("scheme", "remote://remote.localhost")},
        {"same-origin iframe, message channel", "remote://remote.localhost/parent.html?framecsp=" + no_fetch,
         true, allowed("message", remote_calls + "?csp=" + no_fetch)},
        {"cross-origin iframe, message channel",
         "tolvane://tolvane.localhost/parent.html?framecsp=" + no_fetch, true,
         allowed("message", remote_calls + "?csp=" + no_fetch)},
        {"iframe sandboxed by header, message channel",
         "remote://remote.localhost/parent.html?framecsp=" + sandboxed_no_fetch, true, opaque_message},
        {"iframe sandbox attribute, endpoint", "remote://remote.localhost/parent.html?sandbox=allow-scripts",
         true, opaque_scheme},
        {"iframe sandbox attribute, message channel",
         "remote://remote.localhost/parent.html?sandbox=allow-scripts&framecsp=" + no_fetch, true,
         opaque_message},
        {"iframe sandbox attribute with allow-same-origin, message channel",
         "remote://remote.localhost/parent.html?sandbox=allow-scripts%20allow-same-origin&framecsp=" +
             no_fetch,
         true, allowed("message", remote_calls + "?csp=" + no_fetch)},
    };
    // Each case loads fresh. Framed cases wait up to 30 s for parent.html's __frame; top documents
    // await __results, whose calls each settle within 4 s.
    for (const auto& c : documents) {
        load(real_view, c.page);
        std::string got =
            run(real_view, c.framed ? "return await Promise.race([window.__frame, new Promise((r) => "
                                      "setTimeout(() => r('<no results>'), 30000))]);"
                                    : "return await window.__results;");
        // Each document setting is reported as its own named check.
        check("real scripts: " + c.name, got, c.want);
    }

    // The exit code is 0 only when no check failed.
    gtk_widget_destroy(window);
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
