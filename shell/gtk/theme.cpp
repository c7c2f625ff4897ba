// Light or dark: the desktop portal's colour-scheme preference when there is
// a portal, otherwise GTK's own theme; applied through GTK's dark-theme
// preference, which the web views' prefers-color-scheme follows. High
// contrast always means light.
#include <gio/gio.h>
#include <gtk/gtk.h>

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

void read_value(const char* ns, const char* key, GVariant* v) {
    // The portal wraps values in one or two variants depending on version.
    while (v && g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
        GVariant* inner = g_variant_get_variant(v);
        g_variant_unref(v);
        v = inner;
    }
    if (v == nullptr) return;
    ThemeState& s = state();
    if (g_strcmp0(ns, "org.freedesktop.appearance") == 0 && g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) {
        if (g_strcmp0(key, "color-scheme") == 0) {
            s.appearance.color_scheme = g_variant_get_uint32(v);
            s.portal_known = true;
        } else if (g_strcmp0(key, "contrast") == 0) {
            s.appearance.high_contrast = g_variant_get_uint32(v) == 1;
        }
    }
    g_variant_unref(v);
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

void on_portal_owner(GObject* proxy, GParamSpec*, gpointer) {
    gchar* owner = g_dbus_proxy_get_name_owner(G_DBUS_PROXY(proxy));
    if (owner == nullptr) return;
    g_free(owner);
    for (const char* key : {"color-scheme", "contrast"})
        g_dbus_proxy_call(G_DBUS_PROXY(proxy), "Read",
                          g_variant_new("(ss)", "org.freedesktop.appearance", key),
                          G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, on_read_done, g_strdup(key));
}

// Only a portal that already runs is asked at start: starting one would
// hold up the program's start, and until one appears GTK's own theme rule
// applies.
void read_initial(GDBusProxy* proxy, const char* key) {
    GError* error = nullptr;
    GVariant* r =
        g_dbus_proxy_call_sync(proxy, "Read", g_variant_new("(ss)", "org.freedesktop.appearance", key),
                               G_DBUS_CALL_FLAGS_NO_AUTO_START, 500, nullptr, &error);
    if (r == nullptr) {
        g_clear_error(&error);
        return;
    }
    GVariant* v = nullptr;
    g_variant_get(r, "(v)", &v);
    read_value("org.freedesktop.appearance", key, v);
    g_variant_unref(r);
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
    GError* error = nullptr;
    s.portal = g_dbus_proxy_new_for_bus_sync(
        G_BUS_TYPE_SESSION,
        static_cast<GDBusProxyFlags>(G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES |
                                     G_DBUS_PROXY_FLAGS_DO_NOT_AUTO_START),
        nullptr, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
        "org.freedesktop.portal.Settings", nullptr, &error);
    if (s.portal != nullptr) {
        read_initial(s.portal, "color-scheme");
        read_initial(s.portal, "contrast");
        g_signal_connect(s.portal, "g-signal", G_CALLBACK(on_portal_signal), nullptr);
        g_signal_connect(s.portal, "notify::g-name-owner", G_CALLBACK(on_portal_owner), nullptr);
    }
    g_clear_error(&error);
    apply();
}

}  // namespace tolvane::shell
