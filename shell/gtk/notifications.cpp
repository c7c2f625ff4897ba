#include "notifications.hpp"

#include <gio/gio.h>

#include <deque>
#include <optional>
#include <string>

#include "build_config.hpp"
#include "notification_format.hpp"

namespace tolvane::gtk {

namespace {

constexpr const char* kBusName = "org.freedesktop.Notifications";
constexpr const char* kObjectPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr int kCallTimeoutMs = 10000;

struct Pending {
    std::string title;
    std::string body;
    std::optional<std::string> identity;
};

// Per process: whether the server reads the body as markup is asked once,
// and notifications wait in `queue` until the answer is in.
enum class Caps { Unknown, Asking, Known };
struct ServerState {
    Caps caps = Caps::Unknown;
    bool body_markup = false;
    std::deque<Pending> queue;
    std::size_t in_flight = 0;
};

ServerState& server() {
    static ServerState state;  // main thread only
    return state;
}

// The identity is fixed for the run; an empty result means the path of
// the executable could not be read.
const std::optional<std::optional<std::string>>& identity_for_run() {
    static const std::optional<std::optional<std::string>> identity =
        []() -> std::optional<std::optional<std::string>> {
        gchar* exe = g_file_read_link("/proc/self/exe", nullptr);
        if (exe == nullptr) return std::nullopt;
        gchar* dir = g_path_get_dirname(exe);
        std::optional<std::string> id = notification_identity(dir, config::kIdentifier);
        g_free(dir);
        g_free(exe);
        return id;
    }();
    return identity;
}

void on_notify_done(GObject* source, GAsyncResult* result, gpointer) {
    // The id of the shown notification, or an error: neither is used.
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    if (reply != nullptr) g_variant_unref(reply);
    --server().in_flight;
}

void send_notify(GDBusConnection* bus, const Pending& n) {
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    if (n.identity) {
        g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(n.identity->c_str()));
    }
    g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
    const std::string body = server().body_markup ? escape_body_markup(n.body) : n.body;
    const gchar* const no_actions[] = {nullptr};
    GVariant* args = g_variant_new("(susss^asa{sv}i)", config::kProductName, 0U, "", n.title.c_str(),
                                   body.c_str(), no_actions, &hints, kNotificationTimeoutMs);
    ++server().in_flight;
    g_dbus_connection_call(bus, kBusName, kObjectPath, kInterface, "Notify", args, G_VARIANT_TYPE("(u)"),
                           G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, on_notify_done, nullptr);
}

void flush_queue(GDBusConnection* bus) {
    auto& s = server();
    while (!s.queue.empty()) {
        Pending n = std::move(s.queue.front());
        s.queue.pop_front();
        --s.in_flight;  // its place is taken over by the Notify call
        send_notify(bus, n);
    }
}

void on_capabilities(GObject* source, GAsyncResult* result, gpointer) {
    auto* bus = G_DBUS_CONNECTION(source);
    auto& s = server();
    GVariant* reply = g_dbus_connection_call_finish(bus, result, nullptr);
    s.body_markup = false;
    if (reply != nullptr) {
        GVariantIter* caps = nullptr;
        const gchar* cap = nullptr;
        g_variant_get(reply, "(as)", &caps);
        while (g_variant_iter_loop(caps, "&s", &cap)) {
            if (std::string_view(cap) == "body-markup") s.body_markup = true;
        }
        g_variant_iter_free(caps);
        g_variant_unref(reply);
        s.caps = Caps::Known;
    } else {
        // No server yet (none running, or one still starting): ask again
        // with the next notification; this one goes out as plain text.
        s.caps = Caps::Unknown;
    }
    flush_queue(bus);
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
    auto* n = static_cast<Pending*>(data);
    auto& s = server();
    GDBusConnection* bus = g_bus_get_finish(result, nullptr);
    if (bus == nullptr) {
        --s.in_flight;
        delete n;
        return;
    }
    s.queue.push_back(std::move(*n));
    delete n;
    switch (s.caps) {
        case Caps::Known:
            flush_queue(bus);
            break;
        case Caps::Unknown:
            s.caps = Caps::Asking;
            g_dbus_connection_call(bus, kBusName, kObjectPath, kInterface, "GetCapabilities", nullptr,
                                   G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
                                   on_capabilities, nullptr);
            break;
        case Caps::Asking:
            break;  // sent when the capabilities arrive
    }
    g_object_unref(bus);
}

}  // namespace

Result<void> show_desktop_notification(std::string_view title, std::string_view body) {
    const auto& identity = identity_for_run();
    if (!identity) return Error{"Io", "cannot find the path of the running executable"};
    ++server().in_flight;
    // The session bus is a process-wide singleton; getting it asynchronously
    // keeps even the first connection off the calling thread's critical path.
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus,
              new Pending{std::string(title), std::string(body), *identity});
    return success();
}

std::size_t notifications_in_flight() {
    return server().in_flight;
}

}  // namespace tolvane::gtk
