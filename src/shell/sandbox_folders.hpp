#pragma once
// Folders the web process's sandbox binds, made before the web context starts. WebKit binds the
// folder of the accessibility bus's socket into the sandbox of its D-Bus proxy, and that bind
// must exist: when the address WebKit finds is stale (the folder was removed, as with a cleared
// cache folder on a system without a runtime folder, or an accessibility bus of a session that
// has gone), the sandbox cannot start and WebKit aborts the whole program. An empty folder in its
// place lets the sandbox start; the page then runs without the accessibility bus. Main thread,
// after GTK is initialised.
#include <filesystem>
#include <optional>
#include <string_view>

namespace velmora::shell {

// The folder of the socket of a "unix:path=" D-Bus address (the first of a list), or nothing for
// other kinds of address (abstract sockets, TCP).
[[nodiscard]] std::optional<std::filesystem::path> socket_folder_of(std::string_view bus_address);

// Creates the accessibility bus socket's folder when it is missing. The address is looked up
// where WebKit looks: AT_SPI_BUS_ADDRESS, the X root window's AT_SPI_BUS property, then the
// accessibility bus launcher when it already runs on the session bus (it is not started for
// this). Failures are logged; the program goes on.
void create_sandbox_folders();

} // namespace velmora::shell
