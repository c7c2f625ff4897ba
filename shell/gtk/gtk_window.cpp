#include "gtk_window.hpp"

#include <gdk/gdkkeysyms.h>

#include <cstring>

#include "build_config.hpp"
#include "drop.hpp"
#include "geometry.hpp"
#include "renderer_probe.hpp"
#include "webview_policy.hpp"

namespace tolvane::shell {
namespace {

template <typename F>
void connect(gpointer instance, const char* signal, F callback, gpointer data) {
    g_signal_connect(instance, signal, G_CALLBACK(callback), data);
}

GtkWebviewWindow* self_of(gpointer data) {
    return static_cast<GtkWebviewWindow*>(data);
}

// Browser keys the staff rely on; the zoom keys do nothing (the program's
// own zoom works through menu events only).
gboolean on_key_press(GtkWidget*, GdkEventKey* ev, gpointer data) {
    auto* self = self_of(data);
    WebKitWebView* view = self->webview();
    guint mods = ev->state & gtk_accelerator_get_default_mod_mask();
    guint key = gdk_keyval_to_lower(ev->keyval);
    if (mods == GDK_CONTROL_MASK || mods == (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) {
        switch (key) {
            case GDK_KEY_plus:
            case GDK_KEY_minus:
            case GDK_KEY_equal:
            case GDK_KEY_0:
            case GDK_KEY_KP_Add:
            case GDK_KEY_KP_Subtract:
            case GDK_KEY_KP_0:
                return TRUE;
            default:
                break;
        }
    }
    if (view == nullptr) return FALSE;
    if ((key == GDK_KEY_F5 && mods == 0) || (key == GDK_KEY_r && mods == GDK_CONTROL_MASK)) {
        self->reload_by_user();
        return TRUE;
    }
    if (mods == GDK_MOD1_MASK && key == GDK_KEY_Left) {
        webkit_web_view_go_back(view);
        return TRUE;
    }
    if (mods == GDK_MOD1_MASK && key == GDK_KEY_Right) {
        webkit_web_view_go_forward(view);
        return TRUE;
    }
    return FALSE;
}

// The runtime's own context menu, without entries that would open windows.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* l = items; l; l = l->next) {
        auto* item = static_cast<WebKitContextMenuItem*>(l->data);
        switch (webkit_context_menu_item_get_stock_action(item)) {
            case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
            case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
            case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
            case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
            case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
            case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
                webkit_context_menu_remove(menu, item);
                break;
            default:
                break;
        }
    }
    g_list_free(items);
    return FALSE;
}

// The engine opens the connection to the server of an http(s) page it is
// told to load (and, the first time, sets up its proxy and TLS machinery)
// while the web process starts. The first page here is the local start page,
// whose first request to the panel comes only once it has run; a view that
// shares the web process is told to load the address and is gone before the
// web process could ask whether to go ahead, so only the connection is made.
void warm_up_connection(WebKitWebView* related, const std::string& address) {
    if (!is_http_family(address.c_str())) return;
    GtkWidget* view = webkit_web_view_new_with_related_view(related);
    g_object_ref_sink(view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), address.c_str());
    gtk_widget_destroy(view);
    g_object_unref(view);
}

std::string local_page_uri(const std::string& page) {
    std::string uri = config::kLocalStartOrigin;
    uri += '/';
    uri += page;
    return uri;
}

}  // namespace

GtkWebviewWindow::GtkWebviewWindow(App::Impl& app, WindowConfig config)
    : app_(app),
      config_(std::move(config)),
      navigation_guard_(
          [this](const char* uri, std::vector<std::string>& held) {
              struct Hold {
                  App::Impl& app;
                  ~Hold() { app.held_opens = nullptr; }
              } hold{app_};
              app_.held_opens = &held;
              return guard_main_frame(uri);
          },
          [this](const std::string& address) {
              // The guard drops the opener's result; so does its late hand-over.
              ignore_failure(app_.self->open_with_default_handler(address));
          }) {}

GtkWebviewWindow::~GtkWebviewWindow() {
    stop_answer_probe();
    if (resend_dialog_ != nullptr) {
        g_object_remove_weak_pointer(G_OBJECT(resend_dialog_), reinterpret_cast<gpointer*>(&resend_dialog_));
        gtk_widget_destroy(resend_dialog_);
    }
    if (plain_icon_) g_object_unref(plain_icon_);
}

Result<void> GtkWebviewWindow::create() {
    Result<WebKitWebContext*> ctx = ensure_web_context(app_);
    if (!ctx) return ctx.error();

    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window_, config_.title.c_str());
    gtk_window_set_default_size(window_, static_cast<int>(std::max(config_.width, config_.min_width)),
                                static_cast<int>(std::max(config_.height, config_.min_height)));
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(config_.min_width);
    hints.min_height = static_cast<int>(config_.min_height);
    gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);

    if (!app_.runtime_installed) {
        show_runtime_missing_dialog();
        gtk_widget_destroy(GTK_WIDGET(window_));
        window_ = nullptr;
        return Error{"WebviewRuntime", "Could not find the webview runtime, make sure it is installed"};
    }

    // The bridge's scripts first, then the window's own, which run last.
    std::vector<std::string> scripts;
    if (app_.scripts) {
        Result<std::vector<std::string>> bridge_scripts =
            app_.scripts->document_start_scripts(config_.label, config_.label);
        if (!bridge_scripts) return bridge_scripts.error();
        scripts = std::move(*bridge_scripts);
    }
    scripts.insert(scripts.end(), config_.document_start_scripts.begin(),
                   config_.document_start_scripts.end());
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    for (const std::string& script : scripts) {
        WebKitUserScript* us =
            webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(ucm, us);
        webkit_user_script_unref(us);
    }

    WebKitSettings* settings = webkit_settings_new();
    g_object_set(settings, "enable-developer-extras", FALSE, "enable-javascript", TRUE,
                 "javascript-can-open-windows-automatically", FALSE, "media-playback-requires-user-gesture",
                 FALSE, "enable-back-forward-navigation-gestures", FALSE,
                 "enable-write-console-messages-to-stdout", FALSE, "enable-fullscreen", TRUE, nullptr);
    // Where only a software rasteriser draws, compositing costs more than it
    // saves (see renderer_probe.cpp).
    if (machine_renders_in_software())
        g_object_set(settings, "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER,
                     nullptr);

    webview_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", *ctx, "user-content-manager",
                                            ucm, "settings", settings, nullptr));
    g_object_unref(ucm);
    g_object_unref(settings);

    connect(
        webview_, "decide-policy",
        +[](WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType t, gpointer data) {
            return self_of(data)->on_decide_policy(d, t);
        },
        this);
    connect(
        webview_, "notify::is-web-process-responsive",
        +[](GObject*, GParamSpec*, gpointer data) { self_of(data)->on_responsiveness_changed(); }, this);
    connect(
        webview_, "load-changed",
        +[](WebKitWebView*, WebKitLoadEvent e, gpointer data) { self_of(data)->on_load_changed(e); }, this);
    // New windows are refused silently: window.open() gets null.
    connect(
        webview_, "create",
        +[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }, nullptr);
    connect_navigation_guard();
    connect(
        webview_, "close", +[](WebKitWebView*, gpointer data) { self_of(data)->on_webview_close(); }, this);
    // A page's full screen stays inside the page; the window (and so the
    // window-state file) never goes full screen for it.
    connect(
        webview_, "enter-fullscreen", +[](WebKitWebView*, gpointer) -> gboolean { return TRUE; }, nullptr);
    connect(webview_, "context-menu", on_context_menu, nullptr);

    connect(window_, "key-press-event", on_key_press, this);
    connect(
        window_, "delete-event",
        +[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean { return self_of(data)->on_delete(); }, this);
    connect(
        window_, "destroy", +[](GtkWidget*, gpointer data) { self_of(data)->on_destroy(); }, this);
    connect(
        window_, "window-state-event",
        +[](GtkWidget*, GdkEventWindowState* ev, gpointer data) -> gboolean {
            auto* self = self_of(data);
            self->minimized_ = (ev->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
            return FALSE;
        },
        this);
    connect(
        window_, "focus-in-event",
        +[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
            auto* self = self_of(data);
            if (self->webview()) gtk_widget_grab_focus(GTK_WIDGET(self->webview()));
            return FALSE;
        },
        this);

    if (app_.command_bridge)
        gtk::attach_command_bridge(app_.command_bridge, webview_, config_.label, config_.label);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(webview_));
    install_file_drop_target(GTK_WIDGET(webview_));

    if (config_.center) {
        GdkDisplay* display = gdk_display_get_default();
        GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, 0, 0);
        if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
        if (monitor != nullptr) {
            GdkRectangle wa;
            gdk_monitor_get_workarea(monitor, &wa);
            int scale = gdk_monitor_get_scale_factor(monitor);
            Rect work{wa.x * scale, wa.y * scale, wa.width * scale, wa.height * scale};
            Point p = center_window(config_.width, config_.height, config_.min_width, config_.min_height,
                                    scale, work, 0, 0);
            gtk_window_move(window_, p.x, p.y);
        }
    }

    webkit_web_view_load_uri(webview_, local_page_uri(config_.page).c_str());
    if (!config_.warm_up_address.empty()) warm_up_connection(webview_, config_.warm_up_address);
    // The window itself is shown once the services have seen it, so a saved
    // placement applies before it appears.
    gtk_widget_show(GTK_WIDGET(webview_));
    gtk_widget_grab_focus(GTK_WIDGET(webview_));
    return success();
}

bool GtkWebviewWindow::guard_main_frame(const char* uri) {
    if (!config_.on_navigation) return true;
    return config_.on_navigation(uri != nullptr ? uri : "");
}

gboolean GtkWebviewWindow::on_decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            webkit_policy_decision_ignore(decision);
            return TRUE;
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
            WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
            // Links opened "in a new window" by the middle button or a modifier
            // would otherwise replace the page; they do nothing, like any other
            // new-window request.
            if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) {
                guint mods = webkit_navigation_action_get_modifiers(action);
                if (is_new_window_click(webkit_navigation_action_get_mouse_button(action),
                                        (mods & GDK_CONTROL_MASK) != 0, (mods & GDK_SHIFT_MASK) != 0)) {
                    webkit_policy_decision_ignore(decision);
                    return TRUE;
                }
            }
            if (is_stopped_page_link(action)) {
                webkit_policy_decision_ignore(decision);
                reload_by_user();
                return TRUE;
            }
            return navigation_guard_.on_navigation_action(webview_, nav);
        }
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            auto* resp = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            if (!webkit_response_policy_decision_is_main_frame_main_resource(resp)) return FALSE;
            WebKitURIRequest* request = webkit_response_policy_decision_get_request(resp);
            response_from_post_ = g_strcmp0(webkit_uri_request_get_http_method(request), "POST") == 0;
            if (navigation_guard_.on_main_frame_response(resp)) return TRUE;
            // Main-frame responses the view cannot display become downloads
            // instead of being dropped.
            if (!webkit_response_policy_decision_is_mime_type_supported(resp)) {
                webkit_policy_decision_download(decision);
                return TRUE;
            }
            return FALSE;
        }
        default:
            return FALSE;
    }
}

void GtkWebviewWindow::connect_navigation_guard() {
    connect(
        webview_, "load-failed",
        +[](WebKitWebView*, WebKitLoadEvent, const char* uri, GError*, gpointer data) -> gboolean {
            return self_of(data)->navigation_guard_.on_load_failed(uri);
        },
        this);
    connect(
        webview_, "user-message-received",
        +[](WebKitWebView*, WebKitUserMessage* message, gpointer data) -> gboolean {
            return self_of(data)->navigation_guard_.on_user_message(message);
        },
        this);
    connect(
        webview_, "web-process-terminated",
        +[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
            self_of(data)->on_web_process_terminated(reason);
        },
        this);
}

namespace {

// The address of the page where the window stays when its page keeps
// ending its web process: it runs and loads nothing, so nothing can end its
// process again.
constexpr const char* kStoppedPageAddress = "about:blank";

constexpr const char* kResendQuestion = "Bu sayfa bir form gönderilerek açıldı. Form yeniden gönderilsin mi?";

}  // namespace

// Left alone, a view whose web process ended stays drawn but dead, and a
// reload has nothing to reload when no page had come yet. Nor does a page a
// form produced get a reload, on which the engine sends the form once more:
// its address is loaded instead. The engine itself ends the web process when
// a server redirects the top document to a file: address, before anyone is
// asked about it, so a page can do this on every load: the recovery's
// reloads are bounded.
void GtkWebviewWindow::on_web_process_terminated(WebKitWebProcessTerminationReason reason) {
    if (webview_ == nullptr || reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    switch (recovery_.on_process_ended(WebProcessRecovery::Clock::now(), has_page(), page_from_post_)) {
        case RecoveryStep::reload:
            webkit_web_view_reload(webview_);
            break;
        case RecoveryStep::load_page_address: {
            WebKitBackForwardListItem* item =
                webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(webview_));
            if (item != nullptr)
                webkit_web_view_load_uri(webview_, webkit_back_forward_list_item_get_uri(item));
            else
                load_start_page();
            break;
        }
        case RecoveryStep::load_start_page:
            load_start_page();
            break;
        case RecoveryStep::load_stopped_page:
            load_stopped_page();
            break;
    }
}

void GtkWebviewWindow::on_load_changed(WebKitLoadEvent event) {
    if (event == WEBKIT_LOAD_STARTED) response_from_post_ = false;
    if (event != WEBKIT_LOAD_COMMITTED) return;
    ++commits_;
    page_from_post_ = response_from_post_;
    response_from_post_ = false;
    user_reload_pending_ = false;
    recovery_.on_page_committed(g_strcmp0(webkit_web_view_get_uri(webview_), kStoppedPageAddress) == 0);
}

bool GtkWebviewWindow::has_page() const {
    // What a reload goes back to; there is none before the first commit.
    return webkit_back_forward_list_get_current_item(webkit_web_view_get_back_forward_list(webview_)) !=
           nullptr;
}

void GtkWebviewWindow::load_start_page() {
    webkit_web_view_load_uri(webview_, local_page_uri(config_.page).c_str());
}

void GtkWebviewWindow::load_stopped_page() {
    if (config_.stopped_page_html.empty())
        webkit_web_view_load_uri(webview_, kStoppedPageAddress);
    else
        webkit_web_view_load_html(webview_, config_.stopped_page_html.c_str(), kStoppedPageAddress);
}

// The stopped page's one link, which goes to the start page: followed, it
// does what F5 does there, so the page gets its reloads afresh.
bool GtkWebviewWindow::is_stopped_page_link(WebKitNavigationAction* action) const {
    if (!recovery_.stopped() || config_.stopped_page_html.empty()) return false;
    if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED)
        return false;
    return local_page_uri(config_.page) ==
           webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
}

void GtkWebviewWindow::reload_by_user() {
    if (webview_ == nullptr) return;
    const bool stopped = recovery_.stopped();
    recovery_.on_user_request();
    switch (user_reload_step(stopped, has_page(), webkit_web_view_get_is_web_process_responsive(webview_),
                             page_from_post_)) {
        case UserReload::reload:
            reload_watched();
            break;
        case UserReload::ask_before_resending:
            ask_before_resending();
            break;
        case UserReload::load_start_page:
            // The start page checks the panel again before going there.
            load_start_page();
            break;
        case UserReload::end_process_then_load_start_page:
            end_process_then_load_start_page();
            break;
    }
}

// The engine tells that a web process does not answer only some seconds
// after it was sent something; a key the window takes for itself sends it
// nothing. A reload is such a message: should the web process not answer
// it, it is ended before it could carry it out.
void GtkWebviewWindow::reload_watched() {
    user_reload_pending_ = true;
    webkit_web_view_reload(webview_);
}

void GtkWebviewWindow::on_responsiveness_changed() {
    if (webview_ == nullptr || !user_reload_pending_ ||
        webkit_web_view_get_is_web_process_responsive(webview_))
        return;
    end_process_then_load_start_page();
}

// A web process caught in a script loop keeps the page dead; the window
// starts afresh in a new one. The end the engine reports for this is its
// own (by the API), so the recovery does not count it.
void GtkWebviewWindow::end_process_then_load_start_page() {
    user_reload_pending_ = false;
    webkit_web_view_terminate_web_process(webview_);
    load_start_page();
}

// How long the web process has to answer before the question about a form
// is put; one that does not answer is stuck, and the question would leave
// the window dead.
constexpr guint kAnswerProbeMs = 3000;

// The page answered a form: the user says whether the form goes to the
// server again, once the web process has shown that it answers. The engine
// itself finds a stuck web process only some seconds after it was sent
// something, so the window asks it a question of its own.
void GtkWebviewWindow::ask_before_resending() {
    if (resend_dialog_ != nullptr) {
        gtk_window_present(GTK_WINDOW(resend_dialog_));
        return;
    }
    if (answer_probe_ != nullptr) return;
    answer_probe_ = g_cancellable_new();
    webkit_web_view_evaluate_javascript(
        webview_, "0", -1, nullptr, nullptr, answer_probe_,
        +[](GObject* view, GAsyncResult* result, gpointer data) {
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
            const bool answered = value != nullptr;
            if (answered) g_object_unref(value);
            // Cancelled: the window, or the wait, is gone.
            const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
            g_clear_error(&error);
            if (cancelled) return;
            auto* self = self_of(data);
            self->stop_answer_probe();
            // An answer the page could not give (its web process ended and
            // the window came back without the form) asks nothing.
            if (answered && self->page_from_post_) self->show_resend_question();
        },
        this);
    answer_probe_timeout_ = g_timeout_add(
        kAnswerProbeMs,
        +[](gpointer data) -> gboolean {
            auto* self = self_of(data);
            self->answer_probe_timeout_ = 0;
            self->stop_answer_probe();
            if (self->webview_ != nullptr) self->end_process_then_load_start_page();
            return G_SOURCE_REMOVE;
        },
        this);
}

void GtkWebviewWindow::stop_answer_probe() {
    if (answer_probe_timeout_ != 0) g_source_remove(answer_probe_timeout_);
    answer_probe_timeout_ = 0;
    if (answer_probe_ == nullptr) return;
    g_cancellable_cancel(answer_probe_);
    g_clear_object(&answer_probe_);
}

// "Vazgeç", Esc and closing the question leave the page as it is; so does
// any answer once the page has gone meanwhile.
void GtkWebviewWindow::show_resend_question() {
    GtkWidget* dialog = gtk_message_dialog_new(window_, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                               GTK_BUTTONS_NONE, "%s", kResendQuestion);
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "Vazgeç", GTK_RESPONSE_CANCEL, "Yeniden gönder",
                           GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    resend_dialog_ = dialog;
    g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&resend_dialog_));
    struct Asked {
        GtkWebviewWindow* window;
        unsigned commits;
    };
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer data) {
            const auto* asked = static_cast<const Asked*>(data);
            GtkWebviewWindow* self = asked->window;
            const bool resend = response == GTK_RESPONSE_ACCEPT && self->webview_ != nullptr &&
                                self->commits_ == asked->commits;
            gtk_widget_destroy(GTK_WIDGET(d));
            if (resend) self->reload_watched();
        }),
        new Asked{this, commits_}, +[](gpointer data, GClosure*) { delete static_cast<Asked*>(data); },
        GConnectFlags{});
    gtk_widget_show(dialog);
    gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL));
}

void GtkWebviewWindow::leave_stopped_page() {
    if (webview_ == nullptr || !recovery_.stopped()) return;
    recovery_.on_user_request();
    load_start_page();
}

void GtkWebviewWindow::on_webview_close() {
    // window.close() removes the web view; the window stays, empty.
    if (webview_ == nullptr) return;
    GtkWidget* view = GTK_WIDGET(webview_);
    webview_ = nullptr;
    gtk_widget_destroy(view);
}

gboolean GtkWebviewWindow::on_delete() {
    // The window's listeners (the window-state keeper's capture) have their
    // own handlers on this signal; nothing prevents the close.
    return FALSE;
}

void GtkWebviewWindow::on_destroy() {
    stop_answer_probe();
    // The question goes with the window it was about.
    if (resend_dialog_ != nullptr) gtk_widget_destroy(resend_dialog_);
    webview_ = nullptr;
    window_ = nullptr;
    // Keep ourselves alive until the table entry is gone.
    auto keep = shared_from_this();
    app_.window_destroyed(config_.label);
}

Result<void> GtkWebviewWindow::eval_script(std::string_view script) {
    if (webview_ == nullptr) return Error{"Webview", "the web view is gone"};
    webkit_web_view_evaluate_javascript(webview_, script.data(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
    return success();
}

Result<void> GtkWebviewWindow::set_zoom(double factor) {
    if (webview_ == nullptr) return Error{"Webview", "the web view is gone"};
    webkit_web_view_set_zoom_level(webview_, factor);
    return success();
}

Result<void> GtkWebviewWindow::set_overlay_icon(const RgbaImage* icon) {
    if (window_ == nullptr) return Error{"Window", "the window is gone"};
    GList* defaults = gtk_window_get_default_icon_list();
    if (icon == nullptr) {
        gtk_window_set_icon_list(window_, defaults);
        g_list_free(defaults);
        return success();
    }
    GdkPixbuf* dot = gdk_pixbuf_new_from_data(icon->pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                              static_cast<int>(icon->width), static_cast<int>(icon->height),
                                              static_cast<int>(icon->width * 4), nullptr, nullptr);
    GList* composed = nullptr;
    for (GList* l = defaults; l; l = l->next) {
        GdkPixbuf* base = gdk_pixbuf_copy(GDK_PIXBUF(l->data));
        int w = gdk_pixbuf_get_width(base), h = gdk_pixbuf_get_height(base);
        int size = std::max(1, std::min(w, h) / 2);
        // The dot sits in the lower right corner, half the icon's size.
        gdk_pixbuf_composite(dot, base, w - size, h - size, size, size, w - size, h - size,
                             static_cast<double>(size) / icon->width,
                             static_cast<double>(size) / icon->height, GDK_INTERP_BILINEAR, 255);
        composed = g_list_append(composed, base);
    }
    if (composed == nullptr) {
        composed = g_list_append(composed, gdk_pixbuf_copy(dot));
    }
    gtk_window_set_icon_list(window_, composed);
    g_list_free_full(composed, g_object_unref);
    g_list_free(defaults);
    g_object_unref(dot);
    return success();
}

Result<bool> GtkWebviewWindow::is_minimized() {
    if (window_ == nullptr) return Error{"Window", "the window is gone"};
    return minimized_;
}
Result<bool> GtkWebviewWindow::is_visible() {
    if (window_ == nullptr) return Error{"Window", "the window is gone"};
    return static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(window_)));
}
Result<void> GtkWebviewWindow::unminimize() {
    if (window_ == nullptr) return Error{"Window", "the window is gone"};
    gtk_window_deiconify(window_);
    return success();
}
Result<void> GtkWebviewWindow::show() {
    if (window_ == nullptr) return Error{"Window", "the window is gone"};
    gtk_widget_show(GTK_WIDGET(window_));
    return success();
}
Result<void> GtkWebviewWindow::hide() {
    if (window_ == nullptr) return Error{"Window", "the window is gone"};
    gtk_widget_hide(GTK_WIDGET(window_));
    return success();
}
Result<void> GtkWebviewWindow::set_focus() {
    if (window_ == nullptr) return Error{"Window", "the window is gone"};
    if (!app_.pending_startup_id.empty()) gtk_window_set_startup_id(window_, app_.pending_startup_id.c_str());
    gtk_window_present(window_);
    return success();
}

Result<std::shared_ptr<WebviewWindow>> App::create_window(WindowConfig config) {
    std::string label = config.label;
    auto window = std::make_shared<GtkWebviewWindow>(*impl_, std::move(config));
    Result<void> r = window->create();
    if (!r) return r.error();
    impl_->windows[label] = window;
    bool taken = false;
    for (Service& s : impl_->services) {
        if (!s.on_window_created) continue;
        s.on_window_created(*this, label);
        taken = true;
    }
    if (!taken && window->gtk_window()) gtk_widget_show(GTK_WIDGET(window->gtk_window()));
    return std::shared_ptr<WebviewWindow>(window);
}

}  // namespace tolvane::shell
