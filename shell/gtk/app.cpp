#include "app.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

#include "app_impl.hpp"
#include "bridge_key.hpp"
#include "fault.hpp"
#include "gtk_window.hpp"
#include "session.hpp"
#include "test_hooks.hpp"

namespace tolvane::shell {
namespace {

// The remote inspector would expose every page to anyone who can reach the
// port; it is never wanted in this program.
void clear_inspector_environment() {
    g_unsetenv("WEBKIT_INSPECTOR_SERVER");
    g_unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
    g_unsetenv("WEBKIT_INSPECTOR_PIPE");
}

gboolean on_terminate_signal(gpointer data) {
    // The session is ending: services get the Exit event while the window
    // is still live, then the process ends without the release.
    auto* impl = static_cast<App::Impl*>(data);
    impl->deliver_exit_event();
    _exit(0);
}

}  // namespace

Builder::Builder() {
    Result<std::string> key = bridge::draw_bridge_key();
    if (!key)
        fatal_fault("the system's random source failed: " + key.error().diagnostic(),
                    "shell/gtk/app.cpp:20:9");
    bridge_key_ = std::move(*key);
    Result<page_scripts::PageScripts> scripts =
        page_scripts::PageScripts::create(page_scripts::embedded_scripts(), bridge_key_);
    if (!scripts) fatal_fault("page scripts: " + scripts.error().diagnostic(), "shell/gtk/app.cpp:24:9");
    scripts_ = std::make_shared<page_scripts::PageScripts>(std::move(*scripts));
}
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;

Builder& Builder::plugin(Service service) {
    // Names the shell uses for its own services.
    for (std::string_view reserved : {std::string_view("core"), bridge::kChannelComponent}) {
        if (service.name == reserved) {
            Error e{"ReservedPluginName", "the plugin name `" + service.name + "` is reserved by the shell"};
            fatal_fault("valid plugin: " + e.diagnostic(), "shell/gtk/app.cpp:" G_STRINGIFY(__LINE__) ":13");
        }
    }
    services_.push_back(std::move(service));
    return *this;
}
Builder& Builder::setup(SetupFn fn) {
    setup_ = std::move(fn);
    return *this;
}
Builder& Builder::invoke_handler(CommandHandlerFn fn) {
    invoke_handler_ = std::move(fn);
    return *this;
}
Builder& Builder::on_menu_event(MenuHandler fn) {
    menu_handlers_.push_back(std::move(fn));
    return *this;
}

Result<std::unique_ptr<App>> Builder::build(ApplicationContext context) {
    std::unique_ptr<App> app(new App());
    App::Impl& impl = *app->impl_;
    impl.self = app.get();
    impl.context = std::move(context);
    impl.bridge_key = bridge_key_;
    impl.services = std::move(services_);
    impl.setup = std::move(setup_);
    impl.menu_handlers = std::move(menu_handlers_);
    impl.invoke_handler = std::move(invoke_handler_);
    impl.scripts = *scripts_;
    for (auto& m : managed_) m(*app);

    // The environment is changed before the theme's thread starts, which
    // reads it (the session bus address).
    clear_inspector_environment();
    begin_theme_lookup();
    // The event loop. Windows must be placeable, which Wayland clients
    // cannot do, so the X11 backend is the only one allowed.
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr))
        return Error{"EventLoop", "failed to initialize the windowing event loop: cannot open display"};
    impl.runtime_installed = probe_webview_runtime();
    impl.loop = g_main_loop_new(nullptr, FALSE);
    start_theme_following();
    if (impl.context.default_window_icon) {
        const RgbaImage& icon = *impl.context.default_window_icon;
        GdkPixbuf* pb = gdk_pixbuf_new_from_data(icon.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                 static_cast<int>(icon.width), static_cast<int>(icon.height),
                                                 static_cast<int>(icon.width * 4), nullptr, nullptr);
        gtk_window_set_default_icon(pb);
        g_object_unref(pb);
    }

    for (Service& s : impl.services) {
        if (!s.setup) continue;
        Result<void> r = s.setup(*app);
        if (!r) return Error{"PluginInitialization", s.name + ": " + r.error().message};
    }
    return app;
}

App::App() : impl_(std::make_unique<Impl>()) {}
App::~App() = default;

const ApplicationContext& App::context() const {
    return impl_->context;
}
const std::string& App::bridge_key() const {
    return impl_->bridge_key;
}

void App::run() {
    Impl& impl = *impl_;
    g_unix_signal_add(SIGTERM, on_terminate_signal, &impl);
    g_unix_signal_add(SIGHUP, on_terminate_signal, &impl);
    start_session_client(impl);
    start_test_hooks(impl);

    // The Ready event: the set-up step runs once the loop is running.
    g_idle_add_full(
        G_PRIORITY_HIGH_IDLE,
        [](gpointer data) -> gboolean {
            auto* i = static_cast<Impl*>(data);
            if (i->setup) {
                Result<void> r = i->setup(*i->self);
                if (!r) {
                    std::string msg =
                        "Failed to setup app: error encountered during setup hook: " + r.error().message;
                    fatal_fault(msg, "shell/gtk/app.cpp:" G_STRINGIFY(__LINE__) ":21");
                }
            }
            // The window is shown by now but not yet drawn.
            settle_theme();
            return G_SOURCE_REMOVE;
        },
        &impl, nullptr);

    g_main_loop_run(impl.loop);
    impl.deliver_exit_event();
    impl.release_services();
    std::exit(impl.exit_code);
}

void App::Impl::request_exit(int code) {
    exit_code = code;
    if (loop) g_main_loop_quit(loop);
}

void App::Impl::window_destroyed(const std::string& label) {
    windows.erase(label);
    if (windows.empty()) request_exit(0);
}

void App::Impl::deliver_exit_event() {
    for (Service& s : services)
        if (s.on_exit) s.on_exit(*self);
}

void App::Impl::release_services() {
    for (auto it = services.rbegin(); it != services.rend(); ++it)
        if (it->release) it->release(*self);
}

std::shared_ptr<WebviewWindow> App::webview_window(std::string_view label) {
    auto it = impl_->windows.find(label);
    if (it == impl_->windows.end()) return nullptr;
    return it->second;
}

void App::dispatch_menu_event(std::string_view id) {
    for (auto& h : impl_->menu_handlers) h(*this, id);
}

}  // namespace tolvane::shell
