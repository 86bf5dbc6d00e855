/*
 * Finds the accessibility bus address where WebKit looks for it and, when that address names a
 * unix socket whose folder is missing, makes the folder with mode 0700. The lookup tries the
 * environment variable, then the X root window property, then a launcher already on the session
 * bus. Each source gives up with an empty string, so the next one is tried.
 */
#include "shell/sandbox_folders.hpp"

#include <algorithm>
#include <cstdlib>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <iostream>
#include <string>

namespace velmora::shell {
namespace {

// Bounds the D-Bus call, so a launcher that never answers delays startup by at most two seconds.
constexpr int launcher_timeout_ms = 2000;

std::string address_from_x_root_window()
{
    GdkWindow* root = gdk_get_default_root_window();
    if (!root)
        return {};
    GdkAtom type = GDK_NONE;
    gint format = 0;
    gint length = 0;
    guchar* data = nullptr;
    std::string address;
    // Only an 8-bit property that came back with data is used; the data is freed whatever the
    // outcome.
    if (gdk_property_get(root, gdk_atom_intern_static_string("AT_SPI_BUS"), gdk_atom_intern_static_string("STRING"), 0, 4096, FALSE,
            &type, &format, &length, &data)
        && data && format == 8 && length > 0)
        address.assign(reinterpret_cast<char const*>(data), static_cast<std::size_t>(length));
    g_free(data);
    return address;
}

std::string address_from_running_launcher()
{
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return {};
    // NO_AUTO_START keeps the launcher from being started just for this; no launcher or a timeout
    // gives a null answer, hence an empty address.
    GVariant* answer = g_dbus_connection_call_sync(bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
        G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, launcher_timeout_ms, nullptr, nullptr);
    std::string address;
    if (answer) {
        char const* text = nullptr;
        g_variant_get(answer, "(&s)", &text);
        address = text ? text : "";
        g_variant_unref(answer);
    }
    g_object_unref(bus);
    return address;
}

std::string accessibility_bus_address()
{
    if (char const* variable = std::getenv("AT_SPI_BUS_ADDRESS"); variable && *variable)
        return variable;
    if (auto address = address_from_x_root_window(); !address.empty())
        return address;
    return address_from_running_launcher();
}

} // namespace

std::optional<std::filesystem::path> socket_folder_of(std::string_view bus_address)
{
    // For "unix:path=/tmp/a/bus,guid=x;tcp:..." only the part before ';' is read, and the path
    // entry gives the folder "/tmp/a".
    auto first = bus_address.substr(0, bus_address.find(';'));
    if (!first.starts_with("unix:"))
        return std::nullopt;
    auto keys = first.substr(5);
    while (!keys.empty()) {
        auto entry = keys.substr(0, keys.find(','));
        // The min keeps the last entry, which has no trailing comma, from removing past the end.
        keys.remove_prefix(std::min(keys.size(), entry.size() + 1));
        if (!entry.starts_with("path="))
            continue;
        // D-Bus escapes bytes outside its plain set as %XX.
        std::string escaped(entry.substr(5));
        char* raw = g_uri_unescape_string(escaped.c_str(), nullptr);
        if (!raw)
            return std::nullopt;
        std::filesystem::path socket(raw);
        g_free(raw);
        // Relative paths and sockets directly under the root are refused, so the root folder is
        // never chosen.
        if (!socket.is_absolute() || !socket.has_parent_path() || socket.parent_path() == socket.root_path())
            return std::nullopt;
        return socket.parent_path();
    }
    return std::nullopt;
}

void create_sandbox_folders()
{
    auto folder = socket_folder_of(accessibility_bus_address());
    if (!folder)
        return;
    std::error_code error;
    // A folder that exists, or one whose existence cannot be checked, is left alone.
    if (std::filesystem::exists(*folder, error) || error)
        return;
    if (g_mkdir_with_parents(folder->c_str(), 0700) != 0) {
        std::cerr << "[desktop] the accessibility bus folder " << *folder << " is missing and could not be made\n";
        return;
    }
    std::cerr << "[desktop] made the missing accessibility bus folder " << *folder << " for the page's sandbox\n";
}

} // namespace velmora::shell
