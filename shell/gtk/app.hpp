// The desktop shell the program registers with: an application builder, the
// application with its windows, and the services started in registration
// order. This header carries no GTK types, so the program never sees GTK.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bridge.hpp"
#include "context.hpp"
#include "page_scripts.hpp"
#include "result.hpp"
#include "shell_api.hpp"
#include "url.hpp"

namespace tolvane::shell {

class App;

// A download of a web view, as the download callback sees it.
struct DownloadTargetQuery {
    Url url;
    // Proposed full path; the callback may replace it. The finished file
    // takes that name, or the first free "name (1).ext"... beside it when
    // the name is taken: an existing file is never written over.
    std::string destination;
};
struct DownloadOutcome {
    Url url;
    std::optional<std::string> saved_path;  // present only when completed
    bool success = false;
};
using DownloadEvent = std::variant<DownloadTargetQuery*, const DownloadOutcome*>;

struct WindowConfig {
    std::string label;
    std::string page;  // resolved against the local origin
    std::string title;
    double width = 800, height = 600;      // logical pixels
    double min_width = 0, min_height = 0;  // logical pixels
    bool center = false;
    std::vector<std::string> document_start_scripts;  // the window's own, run last
    // An http(s) address the first page will ask for soon: the connection
    // to its server is opened while the web process starts. No request is
    // made for it.
    std::string warm_up_address;
    // The page the window stops on when its page keeps ending its web
    // process: HTML that runs and loads nothing. A link on it to the start
    // page does what F5 does there. Empty: a blank page.
    std::string stopped_page_html;
    // Asked with the address text of each top-level navigation; true lets it
    // go ahead. The text is handed over as the engine gives it, so the
    // program judges (and refuses) what it cannot parse.
    std::function<bool(std::string_view address)> on_navigation;
    std::function<bool(DownloadEvent)> on_download;
};

// A service registered on the builder, set up in registration order while
// the application is built; released in reverse order at exit (so the first
// registered, the single-instance guard, is released last).
struct Service {
    std::string name;
    std::function<Result<void>(App&)> setup;
    std::function<void(App&, std::string_view label)> on_window_created;
    std::function<void(App&)> on_exit;
    std::function<void(App&)> release;
};

using SetupFn = std::function<Result<void>(App&)>;
// The program's command handler: true when it took the call.
using CommandHandlerFn = std::function<bool(AppHandle&, bridge::CommandCall&)>;
using MenuHandler = std::function<void(AppHandle&, std::string_view)>;

class Builder {
public:
    // Draws the run's bridge key and renders the transport script.
    Builder();
    ~Builder();
    Builder(Builder&&) noexcept;

    Builder& plugin(Service service);
    template <typename T>
    Builder& manage(std::shared_ptr<T> state) {
        managed_.push_back([state](AppHandle& app) { app.manage(state); });
        return *this;
    }
    Builder& setup(SetupFn fn);
    Builder& on_menu_event(MenuHandler fn);
    Builder& invoke_handler(CommandHandlerFn fn);

    // Creates the event loop and sets up the services. Errors end the
    // program in the caller.
    Result<std::unique_ptr<App>> build(ApplicationContext context);

    const std::string& bridge_key() const { return bridge_key_; }

private:
    friend class App;
    std::string bridge_key_;
    std::shared_ptr<const page_scripts::PageScripts> scripts_;
    std::vector<Service> services_;
    std::vector<std::function<void(AppHandle&)>> managed_;
    SetupFn setup_;
    std::vector<MenuHandler> menu_handlers_;
    CommandHandlerFn invoke_handler_;
};

class App final : public AppHandle {
public:
    ~App() override;

    // Runs the event loop; ends the process with the loop's exit code.
    [[noreturn]] void run();

    Result<std::shared_ptr<WebviewWindow>> create_window(WindowConfig config);

    std::shared_ptr<WebviewWindow> webview_window(std::string_view label) override;
    Result<void> open_with_default_handler(std::string_view address) override;
    Result<void> show_desktop_notification(std::string_view title, std::string_view body) override;

    // Delivers a menu event to the registered handlers, as a platform menu
    // would.
    void dispatch_menu_event(std::string_view id);

    const ApplicationContext& context() const;
    const std::string& bridge_key() const;

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    friend class Builder;
    App();
    std::unique_ptr<Impl> impl_;
};

}  // namespace tolvane::shell
