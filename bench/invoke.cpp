// What a page pays for one command call, over each transport of the command
// bridge, against the cheapest way WebKitGTK offers to ask the UI process
// something and hear back: a bare script message answered by an evaluated
// script. Everything runs in one web view in one run, so the ratios compare
// like with like on the same machine:
//   - round trip of one call at a time (median and p95), and
//   - calls per second with many calls in flight at once (Promise.all),
// for the endpoint scheme, the message channel and the bare baseline. A
// plain fetch of a page-scheme resource answered at once by a handler here
// is measured beside them: no transport that makes one request per call
// can be cheaper than that.
// The page runs the shell's real document-start scripts with this run's
// key, the endpoint and channel are the shell's own (with the web-process
// extension), and the command is answered at once by a handler here. All
// times are taken in the page with performance.now(). WebKit coarsens that
// clock to whole milliseconds, longer than one call, so a round-trip sample
// is the mean of a run of sequential calls long enough to span 20 clock
// steps; the median and p95 are over those runs.
//
//   cmake --preset bench && cmake --build --preset bench
//   xvfb-run -a build/bench/bench/bench_invoke
// Environment: BENCH_SAMPLES (round-trip samples per kind, default 200),
// BENCH_INFLIGHT (calls in flight at once, default 1000), BENCH_ROUNDS
// (fresh documents the work is spread over, default 4).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge.hpp"
#include "bridge_gtk.hpp"
#include "bridge_key.hpp"
#include "page_scripts.hpp"

namespace {

using namespace tolvane;

constexpr const char* kBaselineHandler = "benchBaseline";
constexpr const char* kPageUri = "tolvane://tolvane.localhost/index.html";

// Which transport the handler saw each call arrive on; a phase that used
// the wrong one would measure the wrong thing.
struct Counts {
    long scheme = 0;
    long message = 0;
};
Counts counts;

[[noreturn]] void die(const std::string& why) {
    std::fprintf(stderr, "bench_invoke: %s\n", why.c_str());
    std::exit(1);
}

long env_number(const char* name, long fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (*end != '\0' || value <= 0) die(std::string(name) + " must be a positive number");
    return value;
}

void serve_page(WebKitURISchemeRequest* request, gpointer) {
    static const char kHtml[] = "<!doctype html><title>bench</title><p>bench";
    GInputStream* stream = g_memory_input_stream_new_from_data(kHtml, sizeof kHtml - 1, nullptr);
    webkit_uri_scheme_request_finish(request, stream, sizeof kHtml - 1, "text/html");
    g_object_unref(stream);
}

void wait_until(const bool& done, int timeout_ms) {
    gint64 deadline = g_get_monotonic_time() + gint64{timeout_ms} * 1000;
    while (!done && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, TRUE);
}

void load(WebKitWebView* view) {
    bool done = false;
    gulong id =
        g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer d) {
                             if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(d) = true;
                         }),
                         &done);
    webkit_web_view_load_uri(view, kPageUri);
    wait_until(done, 15000);
    g_signal_handler_disconnect(view, id);
    if (!done) die("the page did not load");
}

// Runs `body` as an async function in the page; its result as JSON.
nlohmann::json run(WebKitWebView* view, const std::string& body) {
    struct State {
        bool done = false;
        std::string out;
        std::string error;
    } state;
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* s = static_cast<State*>(data);
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                                    result, &error);
            if (value == nullptr) {
                s->error = error->message;
                g_error_free(error);
            } else {
                char* json = jsc_value_to_json(value, 0);
                s->out = json ? json : "null";
                g_free(json);
                g_object_unref(value);
            }
            s->done = true;
        },
        &state);
    // Generous: a stalled transport shows up as this failure, not as a
    // number.
    wait_until(state.done, 120000);
    if (!state.done) die("the page did not finish: " + body.substr(0, 80));
    if (!state.error.empty()) die("the page failed: " + state.error);
    return nlohmann::json::parse(state.out);
}

// Per document: the baseline's reply function and the two measuring loops.
// "bare" asks the UI process through a plain script message; "invoke" is a
// page's ordinary command call through the shell's page API.
const char* kPageSetup = R"JS(
  const pending = new Map();
  let next = 0;
  Object.defineProperty(window, '__benchReply', { value: (id) => {
    const resolve = pending.get(id);
    if (resolve) { pending.delete(id); resolve(); }
  } });
  const calls = {
    bare: () => new Promise((resolve) => {
      const id = ++next;
      pending.set(id, resolve);
      window.webkit.messageHandlers.benchBaseline.postMessage(id);
    }),
    invoke: () => window.__TOLVANE__.core.invoke('ping'),
    fetch: () => fetch('tolvane://tolvane.localhost/fetch').then((response) => response.text()),
  };
  Object.defineProperty(window, '__bench', { value: {
    // The smallest step of the page clock, which browsers coarsen.
    tick() {
      let smallest = Infinity;
      for (let i = 0; i < 20; i++) {
        const t0 = performance.now();
        let t1 = t0;
        while (t1 === t0) t1 = performance.now();
        smallest = Math.min(smallest, t1 - t0);
      }
      return smallest;
    },
    // Mean time per call of each of `batches` runs of `size` calls made
    // one after the other.
    async sequential(kind, size, batches) {
      const call = calls[kind];
      const out = new Array(batches);
      for (let b = 0; b < batches; b++) {
        const t0 = performance.now();
        for (let i = 0; i < size; i++) await call();
        out[b] = (performance.now() - t0) / size;
      }
      return out;
    },
    async inflight(kind, n) {
      const call = calls[kind];
      const t0 = performance.now();
      await Promise.all(Array.from({ length: n }, () => call()));
      return performance.now() - t0;
    },
  } });
  return true;
)JS";

std::vector<double> sequential(WebKitWebView* view, const char* kind, long size, long batches) {
    return run(view, "return await __bench.sequential('" + std::string(kind) + "', " + std::to_string(size) +
                         ", " + std::to_string(batches) + ");")
        .get<std::vector<double>>();
}

double inflight_ms(WebKitWebView* view, const char* kind, long n) {
    return run(view, "return await __bench.inflight('" + std::string(kind) + "', " + std::to_string(n) + ");")
        .get<double>();
}

// Nearest-rank percentile.
double percentile(std::vector<double> samples, double p) {
    std::sort(samples.begin(), samples.end());
    auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(samples.size())));
    return samples[std::clamp<std::size_t>(rank, 1, samples.size()) - 1];
}

double median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    std::size_t n = samples.size();
    return n % 2 == 1 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
}

struct Kind {
    const char* label;
    std::vector<double> round_trips_ms;
    std::vector<double> calls_per_second;
    long batch;  // calls per round-trip sample
};

void expect_transport(const Counts& before, long scheme, long message, const char* phase) {
    if (counts.scheme - before.scheme != scheme || counts.message - before.message != message) {
        die(std::string(phase) + " did not travel as expected: " +
            std::to_string(counts.scheme - before.scheme) + " calls on the endpoint scheme, " +
            std::to_string(counts.message - before.message) + " on the message channel");
    }
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    const long samples = env_number("BENCH_SAMPLES", 200);
    const long in_flight = env_number("BENCH_INFLIGHT", 1000);
    const long rounds = env_number("BENCH_ROUNDS", 4);
    const long per_round = (samples + rounds - 1) / rounds;
    const long warm_up = 100;
    const long inflight_repeats = 3;

    if (!Url::parse(kPageUri).ok()) die("URL parsing is not available in this build");
    auto key = bridge::draw_bridge_key();
    if (!key) die(key.error().diagnostic());
    auto rendered = page_scripts::PageScripts::create(page_scripts::embedded_scripts(), *key);
    if (!rendered) die(rendered.error().diagnostic());
    auto scripts = rendered->document_start_scripts("main", "main");
    if (!scripts) die(scripts.error().diagnostic());

    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    webkit_web_context_register_uri_scheme(context, "tolvane", serve_page, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "tolvane");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "tolvane");

    bridge::BridgeEnv env;
    env.key = *key;
    env.local_scheme = "tolvane";
    env.local_host = "tolvane.localhost";
    env.check_access = [](const std::string& command, bool local, const Url*, const std::string&,
                          const std::string&) {
        return local && (command == "ping" || command == "failover");
    };
    env.handle_command = [](bridge::CommandCall& call) {
        if (call.command == "ping") {
            ++(call.custom_protocol_ipc_blocked ? counts.message : counts.scheme);
            call.resolve(nullptr);
        } else if (call.command == "failover") {
            // A JSON-labelled body that does not parse makes the page give up
            // on the endpoint for the rest of the document and resend the
            // same call over the message channel, where it succeeds.
            if (call.custom_protocol_ipc_blocked)
                call.resolve("message");
            else
                call.respond(bridge::CommandReply::success_json_text("{"));
        } else {
            return false;
        }
        return true;
    };
    auto command_bridge = gtk::install_command_bridge(context, std::move(env), TOLVANE_WEBEXT_DIR);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    for (const std::string& text : *scripts) {
        WebKitUserScript* script =
            webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    }

    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    gtk::attach_command_bridge(command_bridge, view, "main", "main");

    // The baseline: the id comes in as a script message and goes back as an
    // evaluated script, nothing else.
    const std::string signal = std::string("script-message-received::") + kBaselineHandler;
    g_signal_connect(
        content, signal.c_str(),
        G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
            JSCValue* value = webkit_javascript_result_get_js_value(result);
            std::string reply = "window.__benchReply(" + std::to_string(jsc_value_to_int32(value)) + ")";
            webkit_web_view_evaluate_javascript(static_cast<WebKitWebView*>(data), reply.data(),
                                                static_cast<gssize>(reply.size()), nullptr, nullptr, nullptr,
                                                nullptr, nullptr);
        }),
        view);
    if (!webkit_user_content_manager_register_script_message_handler(content, kBaselineHandler))
        die("could not register the baseline's message handler");
    g_object_unref(content);  // the view keeps it

    // Shown, so the page's timers and rendering are not throttled as for a
    // hidden view.
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);

    Kind bare{"bare script-message", {}, {}, 0};
    Kind scheme{"scheme transport", {}, {}, 0};
    Kind message{"message transport", {}, {}, 0};
    Kind fetch{"bare fetch", {}, {}, 0};
    double tick_ms = 0;
    long invokes = 0;  // command calls the page made, to check the route

    auto timed = [&](const char* js_kind, long size, long batches) {
        if (std::string_view(js_kind) == "invoke") invokes += size * batches;
        return sequential(view, js_kind, size, batches);
    };
    // Calls per sample: enough that a sample spans at least 20 steps of the
    // page clock, so its coarseness moves no sample by more than 5%.
    auto calibrate = [&](Kind& kind, const char* js_kind) {
        const double mean = timed(js_kind, warm_up, 1).at(0);
        kind.batch = std::max(1L, static_cast<long>(std::ceil(20 * tick_ms / std::max(mean, 1e-3))));
    };
    auto measure = [&](Kind& kind, const char* js_kind, long batches) {
        for (double ms : timed(js_kind, kind.batch, batches)) kind.round_trips_ms.push_back(ms);
    };
    auto burst = [&](Kind& kind, const char* js_kind) {
        if (std::string_view(js_kind) == "invoke") invokes += in_flight;
        kind.calls_per_second.push_back(1000.0 * static_cast<double>(in_flight) /
                                        inflight_ms(view, js_kind, in_flight));
    };

    // Each round is a fresh document: the transport switch lasts for the
    // document's life, so the endpoint is measured before it and the message
    // channel after it. The baseline runs in both halves.
    for (long round = 0; round < rounds; ++round) {
        load(view);
        run(view, kPageSetup);

        Counts before = counts;
        invokes = 0;
        if (round == 0) tick_ms = run(view, "return __bench.tick();").get<double>();
        timed("invoke", warm_up, 1);
        timed("bare", warm_up, 1);
        timed("fetch", warm_up, 1);
        if (round == 0) {
            calibrate(bare, "bare");
            calibrate(scheme, "invoke");
            calibrate(fetch, "fetch");
        }
        measure(bare, "bare", per_round / 2);
        measure(scheme, "invoke", per_round);
        measure(fetch, "fetch", per_round / 2);
        for (long i = 0; i < inflight_repeats; ++i) {
            burst(scheme, "invoke");
            burst(bare, "bare");
            burst(fetch, "fetch");
        }
        expect_transport(before, invokes, 0, "the endpoint phase");

        if (run(view, "return await __TOLVANE__.core.invoke('failover');") != "message")
            die("the page did not switch to the message channel");

        before = counts;
        invokes = 0;
        timed("invoke", warm_up, 1);
        if (round == 0) calibrate(message, "invoke");
        measure(bare, "bare", per_round - per_round / 2);
        measure(message, "invoke", per_round);
        for (long i = 0; i < inflight_repeats; ++i) {
            burst(message, "invoke");
            burst(bare, "bare");
        }
        expect_transport(before, 0, invokes, "the message phase");
    }

    const double bare_median = median(bare.round_trips_ms);
    const double bare_p95 = percentile(bare.round_trips_ms, 95);
    const double bare_rate = median(bare.calls_per_second);

    std::printf(
        "command call benchmark: WebKitGTK %u.%u.%u, %s build, page clock step %.3f ms; round trips are "
        "means over runs of sequential calls, %ld runs per kind over %ld documents\n",
        webkit_get_major_version(), webkit_get_minor_version(), webkit_get_micro_version(),
        TOLVANE_BENCH_BUILD_TYPE, tick_ms, per_round * rounds, rounds);
    std::printf("bare script-message round trip: median %.3f ms, p95 %.3f ms (runs of %ld calls)\n",
                bare_median, bare_p95, bare.batch);
    for (const Kind* kind : {&scheme, &message, &fetch}) {
        double m = median(kind->round_trips_ms);
        double p = percentile(kind->round_trips_ms, 95);
        std::printf(
            "%s round trip: median %.3f ms, p95 %.3f ms, %.1fx the bare script-message round trip "
            "(p95 %.1fx; runs of %ld calls)\n",
            kind->label, m, p, m / bare_median, p / bare_p95, kind->batch);
    }
    std::printf("bare script-message calls per second, %ld in flight: %.0f\n", in_flight, bare_rate);
    for (const Kind* kind : {&scheme, &message, &fetch}) {
        double rate = median(kind->calls_per_second);
        std::printf("%s calls per second, %ld in flight: %.0f, %.2fx the bare script-message rate\n",
                    kind->label, in_flight, rate, rate / bare_rate);
    }

    gtk_widget_destroy(window);
    return 0;
}
