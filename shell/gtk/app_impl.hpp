// Internal state of the GTK application; only shell/gtk includes this.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app.hpp"
#include "bridge_gtk.hpp"
#include "page_scripts.hpp"

namespace tolvane::shell {

class GtkWebviewWindow;

struct App::Impl {
    App* self = nullptr;
    ApplicationContext context;
    std::string bridge_key;
    std::vector<Service> services;
    SetupFn setup;
    std::vector<MenuHandler> menu_handlers;
    CommandHandlerFn invoke_handler;
    std::optional<page_scripts::PageScripts> scripts;
    std::shared_ptr<gtk::CommandBridge> command_bridge;

    bool runtime_installed = false;
    // The startup-notification id of a later start being handed over.
    std::string pending_startup_id;
    GMainLoop* loop = nullptr;
    int exit_code = 0;

    // Made once, with the first web view, and shared by every later one.
    WebKitWebContext* web_context = nullptr;
    std::string data_folder;

    std::map<std::string, std::shared_ptr<GtkWebviewWindow>, std::less<>> windows;

    // While set, addresses handed to the system are put here instead; the
    // navigation guard holds them back until it knows which frame navigates.
    std::vector<std::string>* held_opens = nullptr;

    void window_destroyed(const std::string& label);
    void request_exit(int code);
    void deliver_exit_event();
    void release_services();
};

// Where the web view's helper processes live; checked before any WebKit
// object exists.
bool probe_webview_runtime();

// The dialog shown when the web view runtime is missing.
void show_runtime_missing_dialog();

// Builds the shared web context on first use. Fails with a file-system error
// when the data folder cannot be created.
Result<WebKitWebContext*> ensure_web_context(App::Impl& app);

// The theme follows the desktop's colour-scheme preference live. The
// desktop portal is first asked on a thread of its own, begun before GTK
// starts; GTK's own theme rule is read once GTK runs; the answer is settled
// (waited for, applied, and followed from then on) before the first frame.
void begin_theme_lookup();
void start_theme_following();
void settle_theme();

}  // namespace tolvane::shell
