// Window "main" and its web view on GTK and WebKitGTK.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "app.hpp"
#include "app_impl.hpp"
#include "navigation_guard.hpp"
#include "web_process_recovery.hpp"

namespace tolvane::shell {

class GtkWebviewWindow final : public WebviewWindow, public std::enable_shared_from_this<GtkWebviewWindow> {
public:
    GtkWebviewWindow(App::Impl& app, WindowConfig config);
    ~GtkWebviewWindow() override;

    // Creates the window and its web view and loads the page.
    Result<void> create();

    std::string label() const override { return config_.label; }
    bool has_webview() const override { return webview_ != nullptr; }
    Result<void> eval_script(std::string_view script) override;
    Result<void> set_zoom(double factor) override;
    Result<void> set_overlay_icon(const RgbaImage* icon) override;
    Result<bool> is_minimized() override;
    Result<bool> is_visible() override;
    Result<void> unminimize() override;
    Result<void> show() override;
    Result<void> hide() override;
    Result<void> set_focus() override;

    GtkWindow* gtk_window() const { return window_; }
    WebKitWebView* webview() const { return webview_; }
    const WindowConfig& config() const { return config_; }
    App::Impl& app() { return app_; }

    // Signal handlers (public so the C trampolines can reach them).
    void on_destroy();
    gboolean on_delete();
    void on_webview_close();
    gboolean on_decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
    void on_load_changed(WebKitLoadEvent event);
    void on_web_process_terminated(WebKitWebProcessTerminationReason reason);

    // F5 and Ctrl+R: the page again (asking first when a form produced it),
    // or the start page where the window has none of its own (the stopped
    // page) or its web process does not answer.
    void reload_by_user();
    // A later start: a window on its stopped page starts afresh on the
    // start page; any other page is left as it is.
    void leave_stopped_page();
    void on_responsiveness_changed();

private:
    bool guard_main_frame(const char* uri);
    void connect_navigation_guard();
    bool has_page() const;
    void load_start_page();
    void load_stopped_page();
    void reload_watched();
    void end_process_then_load_start_page();
    void ask_before_resending();
    void show_resend_question();
    void stop_answer_probe();
    bool is_stopped_page_link(WebKitNavigationAction* action) const;

    App::Impl& app_;
    WindowConfig config_;
    GtkWindow* window_ = nullptr;
    WebKitWebView* webview_ = nullptr;
    GdkPixbuf* plain_icon_ = nullptr;
    bool minimized_ = false;
    NavigationGuard navigation_guard_;
    WebProcessRecovery recovery_;
    // Whether the main-frame response under way, and the committed page,
    // answered a POST.
    bool response_from_post_ = false;
    bool page_from_post_ = false;
    // Counts commits, so an answer to the question knows its page is gone.
    unsigned commits_ = 0;
    // A reload the user asked for has not committed yet: a web process that
    // stops answering meanwhile is ended.
    bool user_reload_pending_ = false;
    GtkWidget* resend_dialog_ = nullptr;  // weak
    // Before the question: whether the web process answers at all.
    GCancellable* answer_probe_ = nullptr;
    guint answer_probe_timeout_ = 0;
};

}  // namespace tolvane::shell
