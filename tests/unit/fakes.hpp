// Recording stand-ins for the shell, for tests of the program's handlers
// without a display.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "shell_api.hpp"

namespace tolvane::testing {

// Window "main" with its web view; records every operation in order.
class RecordingWindow : public shell::WebviewWindow {
public:
    std::vector<std::string>
        log;  // "eval", "zoom", "overlay", "clear", "unminimize", "show", "hide", "focus"
    std::vector<std::string> scripts;
    std::vector<double> zooms;
    std::vector<std::optional<shell::RgbaImage>> overlays;
    bool webview = true;
    bool minimized = false;
    bool visible = true;
    bool fail = false;              // every operation reports a failure
    std::set<std::string> failing;  // these operations and queries fail
    std::function<void()> on_zoom;  // runs while set_zoom is being served

    std::string label() const override { return "main"; }
    bool has_webview() const override { return webview; }
    Result<void> eval_script(std::string_view script) override {
        scripts.emplace_back(script);
        return op("eval");
    }
    Result<void> set_zoom(double factor) override {
        if (on_zoom) on_zoom();
        zooms.push_back(factor);
        return op("zoom");
    }
    Result<void> set_overlay_icon(const shell::RgbaImage* icon) override {
        overlays.push_back(icon ? std::optional(*icon) : std::nullopt);
        return op(icon ? "overlay" : "clear");
    }
    Result<bool> is_minimized() override { return query("is_minimized", minimized); }
    Result<bool> is_visible() override { return query("is_visible", visible); }
    // As on a real desktop, un-minimising is a request: the window reports
    // itself minimised until the window manager has answered, which is after
    // the handler has returned.
    Result<void> unminimize() override { return op("unminimize"); }
    // Showing and hiding take effect at once.
    Result<void> show() override {
        if (!fails("show")) visible = true;
        return op("show");
    }
    Result<void> hide() override {
        if (!fails("hide")) visible = false;
        return op("hide");
    }
    Result<void> set_focus() override { return op("focus"); }

private:
    static Error failure() { return Error{"Window", "refused"}; }
    bool fails(const char* name) const { return fail || failing.count(name) != 0; }
    Result<bool> query(const char* name, bool value) const {
        return fails(name) ? Result<bool>(failure()) : Result<bool>(value);
    }
    Result<void> op(const char* name) {
        log.emplace_back(name);
        return fails(name) ? Result<void>(failure()) : success();
    }
};

// The application handle: window "main" (or none), the opener and the
// notification service, both recording and both failing by default, since
// handlers must not care.
class RecordingApp : public shell::AppHandle {
public:
    std::shared_ptr<RecordingWindow> main = std::make_shared<RecordingWindow>();
    std::vector<std::string> opened;
    std::vector<std::pair<std::string, std::string>> notifications;

    std::shared_ptr<shell::WebviewWindow> webview_window(std::string_view label) override {
        if (label == "main" && main) return main;
        return nullptr;
    }
    Result<void> open_with_default_handler(std::string_view address) override {
        opened.emplace_back(address);
        return Error{"Io", "no handler"};
    }
    Result<void> show_desktop_notification(std::string_view title, std::string_view body) override {
        notifications.emplace_back(title, body);
        return Error{"Io", "no server"};
    }
};

}  // namespace tolvane::testing
