// Runs the menu handler's "go:" scripts in a real web view and checks that
// the page's navigation hook receives every path exactly as sent, and that
// without a hook the page navigates. Prints "ok" or the mismatches.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "menu.hpp"

namespace {

using tolvane::Result;

// Waits for one script's value, as text.
std::optional<std::string> evaluate(WebKitWebView* view, const std::string& script) {
    // The callback writes into this stack struct through its data pointer; the loop below keeps
    // iterating the default main context until done is set, so the struct outlives the callback.
    struct Wait {
        bool done = false;
        std::optional<std::string> value;
    } wait;
    webkit_web_view_evaluate_javascript(
        view, script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* w = static_cast<Wait*>(data);
            JSCValue* v =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            // A null value means the script failed; the error is thrown away because nullptr is
            // passed, and value stays empty.
            if (v != nullptr) {
                gchar* text = jsc_value_to_string(v);
                w->value = text;
                g_free(text);
                g_object_unref(v);
            }
            w->done = true;
        },
        &wait);
    while (!wait.done) g_main_context_iteration(nullptr, TRUE);
    return wait.value;
}

// A WebviewWindow labelled "main" over one WebKit view. Only eval_script and set_zoom reach the
// view; every other method returns a default Result without doing anything.
class ViewWindow : public tolvane::shell::WebviewWindow {
public:
    explicit ViewWindow(WebKitWebView* view) : view_(view) {}
    std::string label() const override { return "main"; }
    bool has_webview() const override { return true; }
    Result<void> eval_script(std::string_view script) override {
        // Fire and forget, as the program does; scripts run in order.
        const std::string text(script);
        // No completion callback is passed, so each script's result and any error are dropped. A
        // failing script shows up only as a mismatch in what the page recorded.
        webkit_web_view_evaluate_javascript(view_, text.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                            nullptr);
        return tolvane::success();
    }
    Result<void> set_zoom(double factor) override {
        webkit_web_view_set_zoom_level(view_, factor);
        return tolvane::success();
    }
    Result<void> set_overlay_icon(const tolvane::shell::RgbaImage*) override { return {}; }
    Result<bool> is_minimized() override { return false; }
    Result<bool> is_visible() override { return true; }
    Result<void> unminimize() override { return {}; }
    Result<void> show() override { return {}; }
    Result<void> hide() override { return {}; }
    Result<void> set_focus() override { return {}; }

private:
    WebKitWebView* view_;
};

class App : public tolvane::shell::AppHandle {
public:
    // Zoom is registered as managed state here, as run() does for the real program, because
    // handle_menu_event's zoom branches use it.
    explicit App(std::shared_ptr<ViewWindow> w) : window_(std::move(w)) {
        manage(std::make_shared<tolvane::Zoom>());
    }
    std::shared_ptr<tolvane::shell::WebviewWindow> webview_window(std::string_view label) override {
        // Any other label gets null.
        return label == "main" ? window_ : nullptr;
    }
    Result<void> open_with_default_handler(std::string_view) override { return {}; }
    Result<void> show_desktop_notification(std::string_view, std::string_view) override { return {}; }

private:
    std::shared_ptr<ViewWindow> window_;
};

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);

    // The go scripts need window.got and the hook, so nothing is sent until the start page reports
    // WEBKIT_LOAD_FINISHED.
    bool loaded = false;
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer flag) {
                         if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(flag) = true;
                     }),
                     &loaded);
    // The page's hook pushes each path it receives onto window.got; the base URI gives the
    // document a known http address for the fragment check at the end.
    webkit_web_view_load_html(
        view, "<script>window.got = []; window.__tolvaneNavigate = p => got.push(p);</script>",
        "http://127.0.0.1/start");
    while (!loaded) g_main_context_iteration(nullptr, TRUE);

    App app(std::make_shared<ViewWindow>(view));
    using namespace std::string_literals;
    // Cases for quote_script_string: the empty path, quotes, backslashes, line breaks, an embedded
    // NUL (the s suffix keeps it in the std::string), and text that would end a template literal,
    // a script element or an HTML comment if it were copied unescaped.
    const std::vector<std::string> paths = {
        "/hastalar?id=4",
        "",
        "say \"hi\" 'there'",
        "a\\b\\\\c\\",
        "line1\nline2\r\n\ttab",
        "\0"s + "12",                        // NUL before digits
        "\x01\x1f\x7f\xC2\x85",              // controls
        "\xE2\x80\xA8\xE2\x80\xA9",          // line and paragraph separators
        "e\xCC\x81 \xE2\x83\x9D",            // combining marks
        "\xE2\x80\x8B\xC2\xAD\xEF\xBB\xBF",  // format characters
        "\xEE\x80\x80\xCD\xB8",              // private use, unassigned
        "\xF0\x9F\x98\x80\xF3\xA0\x80\xA0",  // emoji, tag space
        "\xC5\x9Fi\xC5\x9Fli \xC3\xA7"
        "ay",
        "${x}`</script><!--",
    };
    // Each call takes handle_menu_event's "go:" branch with the path appended unchanged, including
    // the empty one.
    for (const auto& p : paths) tolvane::handle_menu_event(app, "go:" + p);

    int failures = 0;
    const auto got_text = evaluate(view, "JSON.stringify(got)");
    // Parsed without exceptions: missing or unparsable text gives a discarded value, which the
    // is_array test reports as a failure.
    const auto got = nlohmann::json::parse(got_text.value_or("null"), nullptr, false);
    if (!got.is_array() || got.size() != paths.size()) {
        std::printf("hook received %s\n", got_text.value_or("nothing").c_str());
        ++failures;
    } else {
        for (std::size_t i = 0; i < paths.size(); ++i) {
            if (got[i] != paths[i]) {
                std::printf("path %zu: sent %s, hook received %s\n", i,
                            nlohmann::json(paths[i]).dump().c_str(), got[i].dump().c_str());
                ++failures;
            }
        }
    }

    // Without a hook the page itself goes to the path.
    (void)evaluate(view, "delete window.__tolvaneNavigate; 0");
    // With the hook deleted, go_script must navigate instead. A fragment-only path keeps the same
    // document, so evaluate can still run in the page afterwards.
    tolvane::handle_menu_event(app, "go:#b\xC3\xB6l\xC3\xBCm-2");
    // decodeURIComponent undoes the percent-encoding the engine applies to non-ASCII fragment
    // bytes, so the href can be compared with the UTF-8 literal.
    const auto href = evaluate(view, "decodeURIComponent(location.href)");
    if (href != "http://127.0.0.1/start#b\xC3\xB6l\xC3\xBCm-2") {
        std::printf("without a hook the page is at %s\n", href.value_or("?").c_str());
        ++failures;
    }

    std::printf("%s\n", failures == 0 ? "ok" : "FAILED");
    return failures == 0 ? 0 : 1;
}
