// Test-only control channel, compiled in only with TOLVANE_TEST_HOOKS (off
// in the normal build). With TOLVANE_TEST_CONTROL naming a socket path, the
// running program answers one-line commands from the end-to-end tests:
//   call <js>   run <js> as an async function body in window "main"; the
//               reply is the JSON of its (awaited) result or "error: ..."
//   uri         the main view's current address
//   zoom        the main view's zoom level
//   zoom-exact  the same, in the shortest form that reads back exactly
//   menu <id>   deliver a menu event through the shell's dispatch
//   menu-c <id> the same, with <id> in C escapes (\n, \\, \", octal), so
//               an identifier can hold a line feed
//   events      what happened to the main view's pages since the start, in
//               order, blank-separated: "commit:<address>" for each page
//               committed, "ended:<reason>" for each end of its web process
//   dialogs     the visible dialogs, " ;; " between two: "<text>|<button>,...|
//               <button with the keyboard focus>"; "none" when there is none
#include "test_hooks.hpp"

#ifdef TOLVANE_TEST_HOOKS

#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <glib/gstdio.h>

#include <stdexcept>
#include <string>

#include "app_impl.hpp"
#include "gtk_window.hpp"

namespace tolvane::shell {
namespace {

struct Request {
    App::Impl* app;
    GSocketConnection* conn;
};

void reply(GSocketConnection* conn, const std::string& text) {
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(conn));
    std::string line = text + "\n";
    g_output_stream_write_all(out, line.data(), line.size(), nullptr, nullptr, nullptr);
    g_io_stream_close(G_IO_STREAM(conn), nullptr, nullptr);
    g_object_unref(conn);
}

WebKitWebView* main_view(App::Impl* app) {
    auto it = app->windows.find("main");
    return it == app->windows.end() ? nullptr : it->second->webview();
}

// The main view's page events, recorded from the program's start on, so a
// test can tell what came before what (a commit before an end, say).
std::string& page_events() {
    static std::string events;
    return events;
}

void record_page_event(const std::string& event) {
    std::string& events = page_events();
    if (!events.empty()) events += ' ';
    events += event;
}

gboolean on_view_signal(GSignalInvocationHint* hint, guint, const GValue* params, gpointer data) {
    auto* app = static_cast<App::Impl*>(data);
    auto* view = WEBKIT_WEB_VIEW(g_value_get_object(&params[0]));
    if (view != main_view(app)) return TRUE;
    const char* name = g_signal_name(hint->signal_id);
    if (g_strcmp0(name, "load-changed") == 0) {
        if (g_value_get_enum(&params[1]) == WEBKIT_LOAD_COMMITTED) {
            const char* uri = webkit_web_view_get_uri(view);
            record_page_event(std::string("commit:") + (uri ? uri : ""));
        }
    } else {
        switch (static_cast<WebKitWebProcessTerminationReason>(g_value_get_enum(&params[1]))) {
            case WEBKIT_WEB_PROCESS_CRASHED:
                record_page_event("ended:crashed");
                break;
            case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
                record_page_event("ended:memory");
                break;
            case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
                record_page_event("ended:api");
                break;
        }
    }
    return TRUE;
}

void watch_views(App::Impl& app) {
    auto* klass = g_type_class_ref(WEBKIT_TYPE_WEB_VIEW);
    for (const char* signal : {"load-changed", "web-process-terminated"})
        g_signal_add_emission_hook(g_signal_lookup(signal, WEBKIT_TYPE_WEB_VIEW), 0, on_view_signal, &app,
                                   nullptr);
    g_type_class_unref(klass);
}

// The texts of a dialog's labels and buttons, in widget order.
void collect_texts(GtkWidget* widget, std::string& labels, std::string& buttons) {
    if (GTK_IS_BUTTON(widget)) {
        if (const char* label = gtk_button_get_label(GTK_BUTTON(widget))) {
            if (!buttons.empty()) buttons += ',';
            buttons += label;
        }
        return;
    }
    if (GTK_IS_LABEL(widget) && gtk_widget_get_visible(widget)) {
        if (!labels.empty()) labels += ' ';
        labels += gtk_label_get_text(GTK_LABEL(widget));
    }
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* l = children; l; l = l->next) collect_texts(GTK_WIDGET(l->data), labels, buttons);
        g_list_free(children);
    }
}

std::string visible_dialogs() {
    std::string out;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* l = toplevels; l; l = l->next) {
        GtkWidget* w = GTK_WIDGET(l->data);
        if (!GTK_IS_DIALOG(w) || !gtk_widget_get_mapped(w)) continue;
        std::string labels, buttons, focus;
        collect_texts(w, labels, buttons);
        GtkWidget* focused = gtk_window_get_focus(GTK_WINDOW(w));
        if (focused && GTK_IS_BUTTON(focused) && gtk_button_get_label(GTK_BUTTON(focused)))
            focus = gtk_button_get_label(GTK_BUTTON(focused));
        if (!out.empty()) out += " ;; ";
        out += labels + '|' + buttons + '|' + focus;
    }
    g_list_free(toplevels);
    return out.empty() ? "none" : out;
}

void handle(App::Impl* app, GSocketConnection* conn, const std::string& line) {
    std::string cmd = line.substr(0, line.find(' '));
    std::string arg = line.size() > cmd.size() ? line.substr(cmd.size() + 1) : "";
    WebKitWebView* view = main_view(app);
    if (cmd == "menu") {
        app->self->dispatch_menu_event(arg);
        reply(conn, "ok");
    } else if (cmd == "menu-c") {
        gchar* id = g_strcompress(arg.c_str());
        app->self->dispatch_menu_event(id);
        g_free(id);
        reply(conn, "ok");
    } else if (cmd == "zoom-exact") {
        if (!view) return reply(conn, "error: no view");
        const double zoom = webkit_web_view_get_zoom_level(view);
        char buf[G_ASCII_DTOSTR_BUF_SIZE];
        for (int digits = 1; digits <= 17; ++digits) {
            g_ascii_formatd(buf, sizeof buf, ("%." + std::to_string(digits) + "g").c_str(), zoom);
            if (g_ascii_strtod(buf, nullptr) == zoom) break;
        }
        reply(conn, buf);
    } else if (cmd == "uri") {
        reply(conn,
              view ? (webkit_web_view_get_uri(view) ? webkit_web_view_get_uri(view) : "") : "error: no view");
    } else if (cmd == "dialogs") {
        reply(conn, visible_dialogs());
    } else if (cmd == "events") {
        reply(conn, page_events());
    } else if (cmd == "zoom") {
        reply(conn, view ? std::to_string(webkit_web_view_get_zoom_level(view)) : "error: no view");
    } else if (cmd == "call") {
        if (!view) return reply(conn, "error: no view");
        webkit_web_view_call_async_javascript_function(
            view, arg.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
            +[](GObject* src, GAsyncResult* res, gpointer data) {
                auto* c = static_cast<GSocketConnection*>(data);
                GError* error = nullptr;
                JSCValue* v =
                    webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, &error);
                if (!v) {
                    std::string msg = std::string("error: ") + (error ? error->message : "unknown");
                    g_clear_error(&error);
                    return reply(c, msg);
                }
                char* json = jsc_value_is_undefined(v) ? nullptr : jsc_value_to_json(v, 0);
                reply(c, json ? json : "undefined");
                g_free(json);
                g_object_unref(v);
            },
            conn);
    } else {
        reply(conn, "error: unknown command");
    }
}

gboolean on_incoming(GSocketService*, GSocketConnection* conn, GObject*, gpointer data) {
    auto* app = static_cast<App::Impl*>(data);
    g_object_ref(conn);
    GDataInputStream* in = g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(conn)));
    gsize len = 0;
    // Commands are tiny and come from a local test; a blocking read is fine.
    char* line = g_data_input_stream_read_line_utf8(in, &len, nullptr, nullptr);
    g_object_unref(in);
    handle(app, conn, line ? line : "");
    g_free(line);
    return TRUE;
}

}  // namespace

void start_test_hooks(App::Impl& app) {
    // Faults on demand, so tests can watch the program end through them.
    if (const char* fault = g_getenv("TOLVANE_TEST_FAULT")) {
        if (g_strcmp0(fault, "oom") == 0) {
            volatile std::size_t huge = std::size_t{1} << 62;
            char* p = new char[huge];  // NOLINT: never returns; the allocation fails
            p[0] = 1;
        } else if (g_strcmp0(fault, "exception") == 0) {
            g_idle_add(
                +[](gpointer) -> gboolean { throw std::runtime_error("boom in a callback"); }, nullptr);
        }
    }
    const char* path = g_getenv("TOLVANE_TEST_CONTROL");
    if (!path) return;
    g_unlink(path);
    watch_views(app);
    GSocketService* service = g_socket_service_new();
    GSocketAddress* addr = g_unix_socket_address_new(path);
    g_socket_listener_add_address(G_SOCKET_LISTENER(service), addr, G_SOCKET_TYPE_STREAM,
                                  G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, nullptr);
    g_object_unref(addr);
    g_signal_connect(service, "incoming", G_CALLBACK(on_incoming), &app);
    g_socket_service_start(service);
}

}  // namespace tolvane::shell

#else

namespace tolvane::shell {
void start_test_hooks(App::Impl&) {}
}  // namespace tolvane::shell

#endif
