#include "mcp/mcp_state.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/random.hpp"
#include "common/text.hpp"
#include "mcp/bridge_folder.hpp"
#include "mcp/bridge_log.hpp"
#include "mcp/messages.hpp"

namespace velmora::mcp {
namespace {

// Writes the whole text to a new file that only this user can read; never replaces a file. The
// text goes to a temporary sibling first and is renamed into place once it is on the disk, so an
// assistant that reads the file (or a crash at any moment) finds the whole record or no file.
Status create_connection_file(BridgeFolder const& folder, std::string const& name, std::string_view text)
{
    auto os_error = [](std::string const& what) { return fail(what + ": " + std::generic_category().message(errno)); };
    auto const temporary = name + ".tmp-" + std::to_string(::getpid());
    // A leftover of an earlier process with our pid is stale; O_EXCL below then guarantees the
    // file is ours.
    if (::unlinkat(folder.fd(), temporary.c_str(), 0) != 0 && errno != ENOENT)
        return os_error("cannot remove " + temporary);
    int fd = ::openat(folder.fd(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return os_error("cannot create " + (folder.path() / temporary).string());
    Status written;
    // The mode given at creation is narrowed by the umask; the file must be readable by its owner.
    if (::fchmod(fd, 0600) != 0)
        written = os_error("cannot set the mode of " + temporary);
    while (written && !text.empty()) {
        auto count = ::write(fd, text.data(), text.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            written = os_error("cannot write " + temporary);
            break;
        }
        text.remove_prefix(static_cast<std::size_t>(count));
    }
    if (written && ::fsync(fd) != 0)
        written = os_error("cannot write " + temporary);
    if (::close(fd) != 0 && written)
        written = os_error("cannot write " + temporary);
    if (written && ::renameat2(folder.fd(), temporary.c_str(), folder.fd(), name.c_str(), RENAME_NOREPLACE) != 0)
        written = os_error("cannot create " + (folder.path() / name).string());
    if (!written) {
        ::unlinkat(folder.fd(), temporary.c_str(), 0);
        return written;
    }
    // Make the rename itself durable; the file is complete either way.
    ::fsync(folder.fd());
    return written;
}

Result<Connection> make_connection()
{
    auto folder_path = bridge_folder_path();
    if (!folder_path)
        return fail(messages::data_unavailable);
    auto folder = open_bridge_folder(*folder_path);
    if (!folder) {
        bridge_log(folder.error().cause);
        return fail(folder.error().step == FolderStep::Create ? messages::cannot_create_directory : messages::cannot_protect_directory);
    }
    auto file_id = random_uuid_v4();
    auto first = random_uuid_v4();
    auto second = random_uuid_v4();
    if (!file_id || !first || !second) {
        bridge_log("no random identifiers: " + (file_id ? first ? second.error() : first.error() : file_id.error()));
        return fail(messages::cannot_create_connection);
    }
    auto const file_name = *file_id + ".json";
    Connection connection {
        to_valid_utf8((folder->path() / socket_file_name).string()),
        *first + *second,
        folder->path() / file_name,
    };
    if (!is_valid_utf8(connection.file.string())) {
        bridge_log("the connection file's path is not valid UTF-8");
        return fail(messages::cannot_create_connection);
    }
    OrderedJson record;
    record["endpoint"] = connection.endpoint;
    record["secret"] = connection.secret;
    record["file"] = connection.file.string();
    if (auto saved = create_connection_file(*folder, file_name, dump_json(record)); !saved) {
        bridge_log(saved.error());
        return fail(messages::cannot_save_connection);
    }
    return connection;
}

} // namespace

bool is_current_secret(Bridge const& bridge, std::string_view secret)
{
    if (!bridge.connection)
        return false;
    auto const& expected = bridge.connection->secret;
    return secret.size() == expected.size() && CRYPTO_memcmp(secret.data(), expected.data(), expected.size()) == 0;
}

Status authorize(Bridge const& bridge, std::string_view secret)
{
    if (!bridge.connection)
        return fail(messages::connection_disabled);
    if (!is_current_secret(bridge, secret) || !bridge.account)
        return fail(messages::connection_revoked);
    return {};
}

// The connection ends in memory at once, so every later request is refused from here on; its file
// goes after the lock is let go, as a slow disk must not hold up the main thread's bridge commands.
std::optional<std::filesystem::path> revoke(Bridge& bridge)
{
    std::optional<std::filesystem::path> file;
    if (bridge.connection) {
        file = std::move(bridge.connection->file);
        bridge.connection.reset();
    }
    // Dropping the senders closes every channel: each waiting request ends as revoked.
    bridge.pending.clear();
    return file;
}

void remove_connection_file(std::optional<std::filesystem::path> const& file)
{
    if (!file)
        return;
    std::error_code ignored;
    std::filesystem::remove(*file, ignored);
}

void account_changed(McpState& state, std::optional<std::string> account_id)
{
    try {
        std::optional<std::filesystem::path> revoked_file;
        (void)state.bridge.with_lock([&](Bridge& bridge) {
            if (bridge.account == account_id)
                return;
            revoked_file = revoke(bridge);
            bridge.account = std::move(account_id);
        });
        remove_connection_file(revoked_file);
    } catch (...) {
        // The lock is poisoned now and reports it to every later user; the sign-in goes on.
        bridge_log("could not record the account change");
    }
}

Result<std::filesystem::path> running_executable()
{
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return fail(messages::executable_unavailable);
    return path;
}

Result<Json> enable_connection(McpState& state, ExecutablePath const& executable)
{
    std::optional<std::filesystem::path> revoked_file;
    auto enabled = with_bridge(state, [&](Bridge& bridge) -> Status {
        if (!bridge.account)
            return fail(messages::sign_in_first);
        revoked_file = revoke(bridge);
        auto connection = make_connection();
        if (!connection)
            return std::unexpected(connection.error());
        bridge.connection = std::move(*connection);
        return {};
    });
    remove_connection_file(revoked_file);
    if (!enabled)
        return std::unexpected(enabled.error());
    if (!*enabled)
        return std::unexpected(enabled->error());
    return connection_status(state, executable);
}

Status disable_connection(McpState& state)
{
    std::optional<std::filesystem::path> revoked_file;
    auto disabled = with_bridge(state, [&](Bridge& bridge) { revoked_file = revoke(bridge); });
    remove_connection_file(revoked_file);
    return disabled;
}

Result<Json> connection_status(McpState& state, ExecutablePath const& executable)
{
    auto file = with_bridge(state, [](Bridge& bridge) -> std::optional<std::filesystem::path> {
        if (!bridge.connection)
            return std::nullopt;
        return bridge.connection->file;
    });
    if (!file)
        return std::unexpected(file.error());
    if (!*file)
        return Json { { "config", nullptr }, { "enabled", false } };
    auto command = executable();
    // The interface receives the paths as JSON texts, which cannot hold bytes that are not UTF-8.
    if (!command || !is_valid_utf8(command->string()))
        return fail(messages::executable_unavailable);
    Json server {
        { "args", Json::array({ "--mcp", "--connection", (*file)->string() }) },
        { "command", command->string() },
    };
    return Json {
        { "config", { { "mcpServers", { { "velmora-desktop", std::move(server) } } } } },
        { "enabled", true },
    };
}

} // namespace velmora::mcp
