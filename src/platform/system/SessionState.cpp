// The system bus through GDBus (GLib's D-Bus, already in the process with the media framework).
// The connection's own thread reads the bus; the change signals it hands to a main context of
// ours, which the frame thread runs without waiting, so the states are only ever touched there.

#include "platform/system/SessionState.h"

#include <gio/gio.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace platform {

namespace {

constexpr int callTimeoutMs = 1000;
constexpr const char* upowerName = "org.freedesktop.UPower";
constexpr const char* upowerPath = "/org/freedesktop/UPower";
constexpr const char* logindName = "org.freedesktop.login1";
constexpr const char* sessionInterface = "org.freedesktop.login1.Session";

GDBusConnection* bus = nullptr;
GMainContext* context = nullptr;
guint upowerSignal = 0, sessionSignal = 0;
char* sessionPath = nullptr;
bool battery = false;
bool locked = false;

// A boolean property, read with one call; false when the service or the property is not there.
bool readFlag(const char* name, const char* path, const char* interface, const char* property)
{
    GVariant* reply = g_dbus_connection_call_sync(bus, name, path, "org.freedesktop.DBus.Properties", "Get",
                                                  g_variant_new("(ss)", interface, property), G_VARIANT_TYPE("(v)"),
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, callTimeoutMs, nullptr, nullptr);
    if (!reply)
        return false;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    const bool flag = value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    if (value)
        g_variant_unref(value);
    g_variant_unref(reply);
    return flag;
}

// The object path a call of logind's manager answers with; none when it fails.
char* sessionFrom(const char* method, GVariant* arguments)
{
    GVariant* reply = g_dbus_connection_call_sync(bus, logindName, "/org/freedesktop/login1",
                                                  "org.freedesktop.login1.Manager", method, arguments,
                                                  G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                  callTimeoutMs, nullptr, nullptr);
    if (!reply)
        return nullptr;
    char* path = nullptr;
    g_variant_get(reply, "(o)", &path);
    g_variant_unref(reply);
    return path;
}

// This process's session: the one logind counts it in, else the one XDG_SESSION_ID names (a
// process started by the user's service manager belongs to none).
char* findSession()
{
    if (char* path = sessionFrom("GetSessionByPID", g_variant_new("(u)", guint32(getpid()))))
        return path;
    const char* id = std::getenv("XDG_SESSION_ID");
    if (id && *id)
        return sessionFrom("GetSession", g_variant_new("(s)", id));
    return nullptr;
}

// A PropertiesChanged signal: the flag's new value when the signal carries it, else read anew
// (a property that was only invalidated).
void takeChange(GVariant* parameters, const char* property, bool& flag, const char* name, const char* path,
                const char* interface)
{
    const char* changedInterface = nullptr;
    GVariant* changed = nullptr;
    GVariant* invalidated = nullptr;
    g_variant_get(parameters, "(&s@a{sv}@as)", &changedInterface, &changed, &invalidated);
    if (std::strcmp(changedInterface, interface) == 0) {
        gboolean value = FALSE;
        if (g_variant_lookup(changed, property, "b", &value)) {
            flag = value;
        } else {
            const gchar** names = g_variant_get_strv(invalidated, nullptr);
            for (const gchar** n = names; n && *n; ++n)
                if (std::strcmp(*n, property) == 0)
                    flag = readFlag(name, path, interface, property);
            g_free(names);
        }
    }
    g_variant_unref(changed);
    g_variant_unref(invalidated);
}

void upowerChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                   gpointer)
{
    takeChange(parameters, "OnBattery", battery, upowerName, upowerPath, upowerName);
}

void sessionChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                    gpointer)
{
    takeChange(parameters, "LockedHint", locked, logindName, sessionPath, sessionInterface);
}

guint subscribe(const char* name, const char* path, const char* interface, GDBusSignalCallback callback)
{
    return g_dbus_connection_signal_subscribe(bus, name, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                                              path, interface, G_DBUS_SIGNAL_FLAGS_NONE, callback, nullptr, nullptr);
}

} // namespace

bool watchSessionState()
{
    unwatchSessionState();
    GError* error = nullptr;
    // A connection of our own: the signals it passes on then go to our context alone.
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (address)
        bus = g_dbus_connection_new_for_address_sync(
            address, GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
    g_free(address);
    g_clear_error(&error);
    if (!bus)
        return false;
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    context = g_main_context_new();
    // The signals are delivered to the context that is the thread's default when subscribing:
    // ours, which only pumpSessionState runs. Subscribing before reading misses no change.
    g_main_context_push_thread_default(context);
    upowerSignal = subscribe(upowerName, upowerPath, upowerName, upowerChanged);
    sessionPath = findSession();
    if (sessionPath)
        sessionSignal = subscribe(logindName, sessionPath, sessionInterface, sessionChanged);
    g_main_context_pop_thread_default(context);
    battery = readFlag(upowerName, upowerPath, upowerName, "OnBattery");
    locked = sessionPath && readFlag(logindName, sessionPath, sessionInterface, "LockedHint");
    return true;
}

void pumpSessionState()
{
    if (!context)
        return;
    while (g_main_context_iteration(context, FALSE)) {
    }
}

bool onBattery()
{
    return battery;
}

bool sessionLocked()
{
    return locked;
}

void unwatchSessionState()
{
    if (bus) {
        if (upowerSignal)
            g_dbus_connection_signal_unsubscribe(bus, upowerSignal);
        if (sessionSignal)
            g_dbus_connection_signal_unsubscribe(bus, sessionSignal);
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
    }
    if (context) {
        pumpSessionState(); // what the unsubscriptions left to free
        g_main_context_unref(context);
    }
    g_free(sessionPath);
    bus = nullptr;
    context = nullptr;
    sessionPath = nullptr;
    upowerSignal = sessionSignal = 0;
    battery = locked = false;
}

} // namespace platform
