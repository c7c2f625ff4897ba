// The end of the desktop session through the session manager's client
// protocol, where a session manager is on the bus: the program registers as
// a client and, when the session ends, runs the Exit event with its window
// still live and ends at once, as for SIGTERM.
#include "session.hpp"

#include <unistd.h>

#include <string>

namespace tolvane::shell {
namespace {

constexpr const char* kManager = "org.gnome.SessionManager";
constexpr const char* kManagerPath = "/org/gnome/SessionManager";
constexpr const char* kClientInterface = "org.gnome.SessionManager.ClientPrivate";

struct SessionClient {
    App::Impl* app;
    GDBusConnection* bus = nullptr;
    std::string path;
    std::string autostart_id;
};

void respond(SessionClient* client) {
    // Synchronous on purpose: the manager must hear the answer before the
    // process ends.
    GVariant* r = g_dbus_connection_call_sync(client->bus, kManager, client->path.c_str(), kClientInterface,
                                              "EndSessionResponse", g_variant_new("(bs)", TRUE, ""), nullptr,
                                              G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, nullptr);
    if (r) g_variant_unref(r);
}

void on_client_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                      GVariant*, gpointer data) {
    auto* client = static_cast<SessionClient*>(data);
    if (g_strcmp0(signal, "QueryEndSession") == 0) {
        respond(client);  // nothing holds the session up
    } else if (g_strcmp0(signal, "EndSession") == 0 || g_strcmp0(signal, "Stop") == 0) {
        client->app->deliver_exit_event();
        if (g_strcmp0(signal, "EndSession") == 0) respond(client);
        _exit(0);
    }
}

void on_registered(GObject* source, GAsyncResult* res, gpointer data) {
    auto* client = static_cast<SessionClient*>(data);
    GVariant* r = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, nullptr);
    if (r == nullptr) {  // no session manager: SIGTERM and SIGHUP still end the session
        g_object_unref(client->bus);
        delete client;
        return;
    }
    const char* path = nullptr;
    g_variant_get(r, "(&o)", &path);
    client->path = path;
    g_variant_unref(r);
    g_dbus_connection_signal_subscribe(client->bus, kManager, kClientInterface, nullptr, client->path.c_str(),
                                       nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_client_signal, client, nullptr);
}

}  // namespace

void start_session_client(App::Impl& app) {
    const char* autostart = g_getenv("DESKTOP_AUTOSTART_ID");
    auto* pending = new SessionClient{&app, nullptr, {}, autostart ? autostart : ""};
    // The bus is connected without holding up the start.
    g_bus_get(
        G_BUS_TYPE_SESSION, nullptr,
        [](GObject*, GAsyncResult* res, gpointer data) {
            auto* client = static_cast<SessionClient*>(data);
            client->bus = g_bus_get_finish(res, nullptr);
            if (client->bus == nullptr) {
                delete client;
                return;
            }
            g_dbus_connection_call(client->bus, kManager, kManagerPath, kManager, "RegisterClient",
                                   g_variant_new("(ss)", client->app->context.settings.identifier.c_str(),
                                                 client->autostart_id.c_str()),
                                   G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr,
                                   on_registered, client);
        },
        pending);
}

}  // namespace tolvane::shell
