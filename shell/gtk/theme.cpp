// Light or dark: the desktop portal's colour-scheme preference when there is
// a portal, otherwise GTK's own theme; applied through GTK's dark-theme
// preference, which the web views' prefers-color-scheme follows. High
// contrast always means light.
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <string>

#include "app_impl.hpp"
#include "theme.hpp"

namespace tolvane::shell {
namespace {

struct ThemeState {
    GDBusProxy* portal = nullptr;
    PortalAppearance appearance;
    bool portal_known = false;
    std::string initial_theme_name;
};

ThemeState& state() {
    static ThemeState s;
    return s;
}

void apply() {
    GtkSettings* settings = gtk_settings_get_default();
    if (settings == nullptr) return;
    ThemeState& s = state();
    bool dark = decide_dark_theme(s.portal_known ? &s.appearance : nullptr, s.initial_theme_name);
    gboolean current = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &current, nullptr);
    if (static_cast<bool>(current) != dark)
        g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
}

// Takes the value: the portal wraps it in one or two variants depending on
// its version.
bool uint32_value(GVariant* v, std::uint32_t& out) {
    while (v && g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
        GVariant* inner = g_variant_get_variant(v);
        g_variant_unref(v);
        v = inner;
    }
    if (v == nullptr) return false;
    const bool ok = g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32);
    if (ok) out = g_variant_get_uint32(v);
    g_variant_unref(v);
    return ok;
}

void read_value(const char* ns, const char* key, GVariant* v) {
    std::uint32_t value = 0;
    if (!uint32_value(v, value) || g_strcmp0(ns, "org.freedesktop.appearance") != 0) return;
    ThemeState& s = state();
    if (g_strcmp0(key, "color-scheme") == 0) {
        s.appearance.color_scheme = value;
        s.portal_known = true;
    } else if (g_strcmp0(key, "contrast") == 0) {
        s.appearance.high_contrast = value == 1;
    }
}

void on_portal_signal(GDBusProxy*, gchar*, gchar* signal, GVariant* params, gpointer) {
    if (g_strcmp0(signal, "SettingChanged") != 0) return;
    const char* ns = nullptr;
    const char* key = nullptr;
    GVariant* value = nullptr;
    g_variant_get(params, "(&s&sv)", &ns, &key, &value);
    read_value(ns, key, value);
    apply();
}

// A portal that starts after the program (the sandbox of the web processes
// starts it on demand, usually a moment after log-in) is read as soon as
// its name appears, without waiting for it.
void on_read_done(GObject* source, GAsyncResult* res, gpointer data) {
    auto* key = static_cast<char*>(data);
    GVariant* r = g_dbus_proxy_call_finish(G_DBUS_PROXY(source), res, nullptr);
    if (r != nullptr) {
        GVariant* v = nullptr;
        g_variant_get(r, "(v)", &v);
        read_value("org.freedesktop.appearance", key, v);
        g_variant_unref(r);
        apply();
    }
    g_free(key);
}

void read_from_portal(GDBusProxy* proxy) {
    gchar* owner = g_dbus_proxy_get_name_owner(proxy);
    if (owner == nullptr) return;
    g_free(owner);
    for (const char* key : {"color-scheme", "contrast"})
        g_dbus_proxy_call(proxy, "Read", g_variant_new("(ss)", "org.freedesktop.appearance", key),
                          G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, on_read_done, g_strdup(key));
}

void on_portal_owner(GObject* proxy, GParamSpec*, gpointer) {
    read_from_portal(G_DBUS_PROXY(proxy));
}

void on_portal_proxy(GObject*, GAsyncResult* res, gpointer) {
    ThemeState& s = state();
    s.portal = g_dbus_proxy_new_finish(res, nullptr);
    if (s.portal == nullptr) return;
    g_signal_connect(s.portal, "g-signal", G_CALLBACK(on_portal_signal), nullptr);
    g_signal_connect(s.portal, "notify::g-name-owner", G_CALLBACK(on_portal_owner), nullptr);
    // The portal may have changed its mind, or appeared, since the first
    // look-up; its signals only count from here on.
    read_from_portal(s.portal);
}

// The first look-up runs on a thread of its own, beside the start of the
// window and the web context: a session bus that is slow to connect or a
// portal that is slow to answer holds up nothing until the first frame.
// Only a portal that already runs is asked: starting one would hold up the
// start, and until one appears GTK's own theme rule applies.
struct Lookup {
    GDBusConnection* bus = nullptr;
    PortalAppearance appearance;
    bool answered = false;
};

struct LookupThread {
    GThread* thread = nullptr;
    bool joined = false;
};

LookupThread& lookup_thread() {
    static LookupThread t;
    return t;
}

bool read_initial(GDBusConnection* bus, const char* key, std::uint32_t& out) {
    GVariant* r = g_dbus_connection_call_sync(
        bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
        "org.freedesktop.portal.Settings", "Read", g_variant_new("(ss)", "org.freedesktop.appearance", key),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 500, nullptr, nullptr);
    if (r == nullptr) return false;
    GVariant* v = nullptr;
    g_variant_get(r, "(v)", &v);
    g_variant_unref(r);
    return uint32_value(v, out);
}

gpointer look_up(gpointer) {
    auto* found = new Lookup;
    found->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (found->bus == nullptr) return found;
    std::uint32_t scheme = 0;
    if (!read_initial(found->bus, "color-scheme", scheme)) return found;
    found->appearance.color_scheme = scheme;
    found->answered = true;
    std::uint32_t contrast = 0;
    if (read_initial(found->bus, "contrast", contrast)) found->appearance.high_contrast = contrast == 1;
    return found;
}

}  // namespace

bool decide_dark_theme(const PortalAppearance* portal, std::string_view gtk_theme_name) {
    if (portal != nullptr) {
        if (portal->high_contrast) return false;
        if (portal->color_scheme == 1) return true;
        if (portal->color_scheme == 2) return false;
    }
    // GTK's own rule: a theme whose name ends in "-dark" is dark; a
    // high-contrast theme is light.
    std::string name(gtk_theme_name);
    for (char& c : name) c = static_cast<char>(g_ascii_tolower(c));
    if (name.find("highcontrast") != std::string::npos) return false;
    return name.size() >= 5 && name.compare(name.size() - 5, 5, "-dark") == 0;
}

void start_theme_following() {
    ThemeState& s = state();
    GtkSettings* settings = gtk_settings_get_default();
    if (settings) {
        gchar* name = nullptr;
        g_object_get(settings, "gtk-theme-name", &name, nullptr);
        s.initial_theme_name = name ? name : "";
        g_free(name);
        // GTK_THEME ("Name:dark") overrides the setting for this process.
        if (const char* env = g_getenv("GTK_THEME")) {
            std::string t = env;
            std::size_t colon = t.find(':');
            if (colon != std::string::npos) t = t.substr(0, colon) + "-" + t.substr(colon + 1);
            s.initial_theme_name = t;
        }
        g_signal_connect(settings, "notify::gtk-theme-name",
                         G_CALLBACK(+[](GObject* obj, GParamSpec*, gpointer) {
                             gchar* n = nullptr;
                             g_object_get(obj, "gtk-theme-name", &n, nullptr);
                             state().initial_theme_name = n ? n : "";
                             g_free(n);
                             apply();
                         }),
                         nullptr);
    }
    apply();
}

void begin_theme_lookup() {
    LookupThread& t = lookup_thread();
    if (t.thread == nullptr) t.thread = g_thread_new("theme", look_up, nullptr);
}

void settle_theme() {
    LookupThread& t = lookup_thread();
    if (t.thread == nullptr || t.joined) return;
    t.joined = true;
    std::unique_ptr<Lookup> found(static_cast<Lookup*>(g_thread_join(t.thread)));
    ThemeState& s = state();
    if (found->answered) {
        s.appearance = found->appearance;
        s.portal_known = true;
    }
    apply();
    if (found->bus == nullptr) return;
    g_dbus_proxy_new(found->bus,
                     static_cast<GDBusProxyFlags>(G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES |
                                                  G_DBUS_PROXY_FLAGS_DO_NOT_AUTO_START),
                     nullptr, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                     "org.freedesktop.portal.Settings", nullptr, on_portal_proxy, nullptr);
    g_object_unref(found->bus);
}

}  // namespace tolvane::shell
