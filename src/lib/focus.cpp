#include "focus.hpp"

namespace tolvane {

void focus_main_window(shell::AppHandle& app, std::vector<std::string>, std::string) {
    std::shared_ptr<shell::WebviewWindow> window = app.webview_window("main");
    if (!window || !window->has_webview()) return;
    // Each step's failure is dropped and the next one still runs.
    Result<bool> minimized = window->is_minimized();
    bool unminimized = false;
    if (minimized && *minimized) {
        Result<bool> visible = window->is_visible();
        // The window manager answers an un-minimise later: until it has, the
        // window still reports itself minimised, so the focus step below
        // goes by the request, not by that report.
        unminimized = window->unminimize().ok();
        // Restoring keeps the window's visibility as it was.
        if (visible && *visible)
            ignore_failure(window->show());
        else if (visible)
            ignore_failure(window->hide());
    }
    Result<bool> visible = window->is_visible();
    if (visible && !*visible) ignore_failure(window->show());
    visible = window->is_visible();
    minimized = unminimized ? Result<bool>(false) : window->is_minimized();
    if (visible && *visible && !(minimized && *minimized)) ignore_failure(window->set_focus());
}

}  // namespace tolvane
