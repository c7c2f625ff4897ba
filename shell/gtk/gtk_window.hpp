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

    // F5 and Ctrl+R: the page again, or the start page where the window
    // has none of its own (the empty page its recovery stopped on).
    void reload_by_user();
    // A later start: a window stopped on the empty page starts afresh on
    // the start page; any other page is left as it is.
    void leave_empty_page();

private:
    bool guard_main_frame(const char* uri);
    void connect_navigation_guard();
    bool has_page() const;
    void load_start_page();

    App::Impl& app_;
    WindowConfig config_;
    GtkWindow* window_ = nullptr;
    WebKitWebView* webview_ = nullptr;
    GdkPixbuf* plain_icon_ = nullptr;
    bool minimized_ = false;
    NavigationGuard navigation_guard_;
    WebProcessRecovery recovery_;
};

}  // namespace tolvane::shell
