// The seam between the program (src/) and the desktop shell (shell/gtk):
// the short list of operations the program's handlers may use. The GTK
// backend implements it; tests of handlers use a small recording fake.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "result.hpp"

namespace tolvane::shell {

// Plain RGBA pixels, rows top to bottom, not premultiplied.
struct RgbaImage {
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// A window made as one window with one web view of the same label.
// Handlers hold it only while they run.
class WebviewWindow {
public:
    virtual ~WebviewWindow() = default;
    virtual std::string label() const = 0;
    // False once the page closed its web view (the window stays).
    virtual bool has_webview() const = 0;

    // Web view operations; each fails when the web view is gone.
    virtual Result<void> eval_script(std::string_view script) = 0;
    virtual Result<void> set_zoom(double factor) = 0;

    // The red dot over the window icon; nullptr clears it.
    virtual Result<void> set_overlay_icon(const RgbaImage* icon) = 0;

    // Window operations used to bring the window to the front.
    virtual Result<bool> is_minimized() = 0;
    virtual Result<bool> is_visible() = 0;
    virtual Result<void> unminimize() = 0;
    virtual Result<void> show() = 0;
    virtual Result<void> hide() = 0;
    virtual Result<void> set_focus() = 0;
};

// The application handle handed to every callback.
class AppHandle {
public:
    virtual ~AppHandle() = default;

    // Window `label` together with its web view of the same label, or null.
    virtual std::shared_ptr<WebviewWindow> webview_window(std::string_view label) = 0;

    // Hands an address to the system's default handler.
    virtual Result<void> open_with_default_handler(std::string_view address) = 0;

    // Shows a silent desktop notification; returns at once.
    virtual Result<void> show_desktop_notification(std::string_view title, std::string_view body) = 0;

    // Managed state registered at start-up, looked up by type.
    template <typename T>
    T* state() {
        auto it = states_.find(std::type_index(typeid(T)));
        return it == states_.end() ? nullptr : std::any_cast<std::shared_ptr<T>>(it->second).get();
    }
    template <typename T>
    void manage(std::shared_ptr<T> value) {
        states_[std::type_index(typeid(T))] = std::move(value);
    }

private:
    std::unordered_map<std::type_index, std::any> states_;
};

}  // namespace tolvane::shell
