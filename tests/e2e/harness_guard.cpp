// Drives the navigation guard on a real web view with the real web-process
// extension: a refused navigation whose question to the extension is still
// unanswered when the guard goes away (the web process is busy) must not go
// ahead. A listener on loopback stands for the refused address and counts
// the requests that reach it. Prints one line per check and a closing
// "N passed, N failed" line.
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "navigation_guard.hpp"
#include "sanitized_children.hpp"

namespace {

int passed = 0;
int failed = 0;

void check(const std::string& name, bool ok, const std::string& detail = "") {
    (ok ? passed : failed)++;
    std::printf("%s %s%s%s\n", ok ? "ok  " : "FAIL", name.c_str(), ok ? "" : ": ", ok ? "" : detail.c_str());
    std::fflush(stdout);
}

void spin(int ms) {
    const gint64 end = g_get_monotonic_time() + ms * 1000;
    while (g_get_monotonic_time() < end) g_main_context_iteration(nullptr, FALSE);
}

// Every request line that reaches the listener, which answers on threads
// of its own: a connection the engine opens ahead and leaves idle must not
// stop the main loop.
std::mutex requests_lock;
std::vector<std::string> requests;

gboolean on_run(GThreadedSocketService*, GSocketConnection* connection, GObject*, gpointer) {
    char buffer[4096];
    gssize got = g_input_stream_read(g_io_stream_get_input_stream(G_IO_STREAM(connection)), buffer,
                                     sizeof buffer - 1, nullptr, nullptr);
    if (got > 0) {
        buffer[got] = '\0';
        std::lock_guard<std::mutex> hold(requests_lock);
        requests.emplace_back(buffer, std::strcspn(buffer, "\r\n"));
    }
    const char answer[] = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 2\r\n\r\nok";
    g_output_stream_write_all(g_io_stream_get_output_stream(G_IO_STREAM(connection)), answer,
                              sizeof answer - 1, nullptr, nullptr, nullptr);
    return FALSE;
}

std::unique_ptr<tolvane::shell::NavigationGuard> guard;
std::vector<std::string> opened;

bool reached(const std::string& path) {
    std::lock_guard<std::mutex> hold(requests_lock);
    for (const std::string& line : requests)
        if (line.find(" " + path + " ") != std::string::npos) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GSocketService* service = g_threaded_socket_service_new(8);
    guint16 port = g_socket_listener_add_any_inet_port(G_SOCKET_LISTENER(service), nullptr, nullptr);
    if (port == 0) {
        std::printf("skipped: no loopback port\n");
        return 77;
    }
    g_signal_connect(service, "run", G_CALLBACK(on_run), nullptr);
    const std::string origin = "http://127.0.0.1:" + std::to_string(port);

    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    webkit_web_context_set_web_extensions_directory(context, TOLVANE_WEBEXT_DIR);
    tolvane::gtk::prepare_sanitized_children(context);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);

    auto make_guard = [] {
        guard = std::make_unique<tolvane::shell::NavigationGuard>(
            [](const char* uri, std::vector<std::string>& held) {
                if (std::strstr(uri, "/refused") == nullptr) return true;
                held.emplace_back(uri);
                return false;
            },
            [](const std::string& address) { opened.push_back(address); });
    };
    g_signal_connect(view, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView* v, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer) -> gboolean {
                         if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || !guard) return FALSE;
                         return guard->on_navigation_action(v, WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                     }),
                     nullptr);
    g_signal_connect(
        view, "load-failed",
        G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, const char* uri, GError*, gpointer) -> gboolean {
            return guard ? guard->on_load_failed(uri) : FALSE;
        }),
        nullptr);
    g_signal_connect(view, "user-message-received",
                     G_CALLBACK(+[](WebKitWebView*, WebKitUserMessage* message, gpointer) -> gboolean {
                         return guard ? guard->on_user_message(message) : FALSE;
                     }),
                     nullptr);

    const std::string page = origin + "/page";
    auto load_page = [&] {
        {
            std::lock_guard<std::mutex> hold(requests_lock);
            requests.clear();
        }
        webkit_web_view_load_uri(view, page.c_str());
        for (int i = 0; i < 500 && !reached("/page"); ++i) spin(10);
        spin(300);
    };
    // Clicks a link to PATH, then keeps the web process busy for 1.5 s: the
    // question about the navigation waits that long for its answer.
    auto click_then_busy = [&](const std::string& path) {
        std::string script =
            "const a = document.createElement('a'); a.href = '" + origin + path +
            "'; document.body.append(a); a.click(); setTimeout(() => { const t = Date.now(); "
            "while (Date.now() - t < 1500); }, 0);";
        webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                            nullptr);
    };

    // Control: the listener sees an allowed navigation.
    make_guard();
    load_page();
    check("the listener sees the page", reached("/page"));
    click_then_busy("/allowed");
    spin(3000);
    check("an allowed navigation reaches the listener", reached("/allowed"));

    // Control: with the guard there, a refused navigation held that long is
    // refused all the same and handed over once.
    load_page();
    opened.clear();
    click_then_busy("/refused-with-guard");
    spin(3000);
    check("a refused navigation held while the web process is busy goes nowhere",
          !reached("/refused-with-guard"));
    check("and is handed over once", opened.size() == 1, std::to_string(opened.size()) + " hand-overs");

    // The guard goes away while the question waits.
    load_page();
    click_then_busy("/refused-orphaned");
    spin(200);
    guard.reset();
    spin(3000);
    check("a question whose guard is gone does not let the navigation go", !reached("/refused-orphaned"));
    const char* uri = webkit_web_view_get_uri(view);
    check("and the page stays", uri != nullptr && page == uri, uri ? uri : "(none)");

    gtk_widget_destroy(window);
    g_object_unref(context);
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
