#include "mcp/bridge_server.hpp"

#include <asio/co_spawn.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <cerrno>
#include <cstring>
#include <exception>
#include <list>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "common/random.hpp"
#include "common/text.hpp"
#include "mcp/bridge_folder.hpp"
#include "mcp/bridge_log.hpp"
#include "mcp/messages.hpp"
#include "mcp/socket_lines.hpp"
#include "mcp/async_support.hpp"

namespace velmora::mcp {
namespace {

using Socket = LocalSocket;
using Acceptor = asio::local::stream_protocol::acceptor;

class ReadingConnection;

// What the connections share with the accept loop. Only the io context's one thread touches it.
struct ServerContext {
    ServerContext(McpState& state, app::Platform& platform, BridgeServerLimits limits, asio::any_io_executor executor)
        : state(state)
        , platform(platform)
        , limits(limits)
        , room(executor, asio::steady_timer::time_point::max())
    {
    }

    McpState& state;
    app::Platform& platform;
    BridgeServerLimits limits;
    std::size_t held = 0;
    // The held connections still reading their request line, oldest first.
    std::list<ReadingConnection*> reading;
    // Waited on by the accept loop while every connection is taken; cancelled when one ends.
    asio::steady_timer room;
};

// A connection counted as held for as long as it is served.
class HeldConnection {
public:
    explicit HeldConnection(ServerContext& context) : m_context(context) { ++m_context.held; }
    HeldConnection(HeldConnection const&) = delete;
    HeldConnection& operator=(HeldConnection const&) = delete;
    ~HeldConnection()
    {
        --m_context.held;
        m_context.room.cancel();
    }

private:
    ServerContext& m_context;
};

// A connection listed among those reading their request for as long as its read goes on.
class ReadingConnection {
public:
    ReadingConnection(ServerContext& context, Socket& socket)
        : m_context(context)
        , m_socket(socket)
        , m_entry(context.reading.insert(context.reading.end(), this))
    {
    }
    ReadingConnection(ReadingConnection const&) = delete;
    ReadingConnection& operator=(ReadingConnection const&) = delete;
    ~ReadingConnection()
    {
        if (m_listed)
            m_context.reading.erase(m_entry);
    }

    // Ends the read at once: the connection is answered as one that sent no complete request.
    void make_room()
    {
        m_context.reading.erase(m_entry);
        m_listed = false;
        std::error_code ignored;
        m_socket.cancel(ignored);
    }

private:
    ServerContext& m_context;
    Socket& m_socket;
    std::list<ReadingConnection*>::iterator m_entry;
    bool m_listed = true;
};

// Logs what escapes a detached coroutine; nothing may end the run time's thread.
void log_failure(std::exception_ptr failure, char const* where)
{
    if (!failure)
        return;
    try {
        std::rethrow_exception(failure);
    } catch (std::exception const& error) {
        bridge_log(std::string(where) + " failed: " + error.what());
    } catch (...) {
        bridge_log(std::string(where) + " failed");
    }
}

asio::awaitable<Result<Json>> answer_for(Socket& socket, ServerContext& context)
{
    std::optional<LineRead> read;
    {
        ReadingConnection reading(context, socket);
        read = co_await within(context.limits.read_limit, read_line(socket, max_request_line));
    }
    if (!read || read->ending != LineRead::Ending::LineFeed)
        co_return fail(messages::incomplete_request);
    auto envelope = read_envelope(read->line);
    if (!envelope)
        co_return fail(messages::invalid_request);
    if (auto valid = validate(envelope->request); !valid)
        co_return std::unexpected(valid.error());
    co_return co_await dispatch_request(context.state, context.platform, std::move(*envelope), context.limits);
}

asio::awaitable<bool> write_all(Socket& socket, std::string const& bytes)
{
    auto [error, count] = co_await asio::async_write(socket, asio::buffer(bytes), as_result);
    co_return !error && count == bytes.size();
}

asio::awaitable<void> serve_connection(Socket socket, std::shared_ptr<ServerContext> context)
{
    HeldConnection held(*context);
    Json answer;
    try {
        auto result = co_await answer_for(socket, *context);
        answer = result ? std::move(*result) : Json { { "error", result.error() } };
    } catch (std::exception const& error) {
        bridge_log(std::string("a desktop request failed: ") + error.what());
        answer = Json { { "error", messages::request_failed } };
    }
    // A client that stops reading must not hold the connection for ever; a failed write is
    // ignored, as the client then has gone.
    (void)co_await within(context->limits.read_limit, write_all(socket, dump_json(answer) + "\n"));
    std::error_code ignored;
    socket.shutdown(Socket::shutdown_both, ignored);
    socket.close(ignored);
}

enum class AcceptFailure {
    TryAgain,
    BackOff,
    Fatal,
};

AcceptFailure classify_accept_failure(int error)
{
    switch (error) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EINTR:
    case ECONNABORTED:
    case EPROTO:
        return AcceptFailure::TryAgain;
    // Out of descriptors or memory: a moment later, once other connections closed, accepting
    // works again, so the listener must not give up for the rest of the run.
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
        return AcceptFailure::BackOff;
    default:
        return AcceptFailure::Fatal;
    }
}

asio::awaitable<void> accept_loop(Acceptor acceptor, std::shared_ptr<ServerContext> context)
{
    auto executor = co_await asio::this_coro::executor;
    asio::steady_timer pause(executor);
    while (true) {
        if (context->held >= context->limits.max_connections) {
            // Every connection is taken: the one that has waited longest for its request line
            // gives way, or, when all are past reading, the next to end does.
            if (!context->reading.empty())
                context->reading.front()->make_room();
            context->room.expires_at(asio::steady_timer::time_point::max());
            (void)co_await context->room.async_wait(as_result);
            continue;
        }
        auto [waited] = co_await acceptor.async_wait(Acceptor::wait_read, as_result);
        if (waited) {
            bridge_log("the bridge stopped accepting connections: " + waited.message());
            break;
        }
        // Accepted sockets are close-on-exec from the start, so no helper program inherits one.
        int fd = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            int error = errno;
            auto kind = classify_accept_failure(error);
            if (kind == AcceptFailure::TryAgain)
                continue;
            if (kind == AcceptFailure::BackOff) {
                bridge_log("accepting a bridge connection failed, trying again shortly: " + system_error_text(error));
                pause.expires_after(context->limits.accept_backoff);
                (void)co_await pause.async_wait(as_result);
                continue;
            }
            bridge_log("the bridge stopped accepting connections: " + system_error_text(error));
            break;
        }
        Socket socket(executor);
        std::error_code assigned;
        socket.assign(asio::local::stream_protocol(), fd, assigned);
        if (assigned) {
            ::close(fd);
            bridge_log("a bridge connection could not be served: " + assigned.message());
            continue;
        }
        asio::co_spawn(executor, serve_connection(std::move(socket), context),
            [](std::exception_ptr failure) { log_failure(failure, "a bridge connection"); });
    }
    std::error_code ignored;
    acceptor.close(ignored);
}

// A listening local socket at `path`, close-on-exec and non-blocking, its file at mode 0600.
Result<int> listen_at(std::string const& path)
{
    if (path.size() > max_socket_path) {
        return fail("The bridge socket path is too long for a local socket (" + std::to_string(path.size())
            + " bytes, at most " + std::to_string(max_socket_path) + "): " + path);
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return fail(system_error_text(errno));
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    if (::bind(fd, reinterpret_cast<sockaddr const*>(&address), sizeof(address)) != 0
        || ::chmod(path.c_str(), 0600) != 0
        || ::listen(fd, SOMAXCONN) != 0) {
        int error = errno;
        ::close(fd);
        return fail(system_error_text(error));
    }
    return fd;
}

} // namespace

Status start_bridge_server(McpState& state, app::Runtime& runtime, app::Platform& platform)
{
    return start_bridge_server(state, runtime.io(), platform, BridgeServerLimits {});
}

Status start_bridge_server(McpState& state, asio::io_context& io, app::Platform& platform, BridgeServerLimits limits)
{
    auto folder_path = bridge_folder_path();
    if (!folder_path)
        return fail(messages::data_unavailable);
    auto folder = open_bridge_folder(*folder_path);
    if (!folder)
        return fail(folder.error().cause);
    // A socket file left by an earlier run would make binding fail; a missing one is fine.
    (void)::unlinkat(folder->fd(), socket_file_name, 0);
    auto fd = listen_at((folder->path() / socket_file_name).string());
    if (!fd)
        return std::unexpected(fd.error());
    Acceptor acceptor(io);
    std::error_code assigned;
    acceptor.assign(asio::local::stream_protocol(), *fd, assigned);
    if (assigned) {
        ::close(*fd);
        return fail(assigned.message());
    }
    auto context = std::make_shared<ServerContext>(state, platform, limits, io.get_executor());
    asio::co_spawn(io, accept_loop(std::move(acceptor), context),
        [](std::exception_ptr failure) { log_failure(failure, "the bridge's accept loop"); });
    return {};
}

asio::awaitable<Result<Json>> dispatch_request(McpState& state, app::Platform& platform, Envelope envelope, BridgeServerLimits limits)
{
    auto request_id = random_uuid_v4();
    if (!request_id) {
        bridge_log("no request id: " + request_id.error());
        co_return fail(messages::interface_unavailable);
    }
    auto [sender, receiver] = make_answer_channel(co_await asio::this_coro::executor);
    auto admitted = with_bridge(state, [&](Bridge& bridge) -> Status {
        if (auto authorized = authorize(bridge, envelope.secret); !authorized)
            return authorized;
        if (bridge.pending.size() >= max_pending_requests)
            return fail(messages::busy);
        bridge.pending.emplace(*request_id, std::move(sender));
        return {};
    });
    if (!admitted)
        co_return std::unexpected(admitted.error());
    if (!*admitted)
        co_return std::unexpected(admitted->error());

    Result<Json> result = fail(messages::interface_unavailable);
    bool sent = false;
    try {
        platform.emit_event("desktop-mcp-request", Json { { "id", *request_id }, { "request", request_to_json(envelope.request) } },
            app::EventTarget::MainWindow);
        sent = true;
    } catch (std::exception const& error) {
        bridge_log(std::string("the request could not reach the interface: ") + error.what());
    } catch (...) {
        bridge_log("the request could not reach the interface");
    }
    if (sent) {
        auto outcome = co_await receiver.wait(limits.answer_limit);
        if (auto* answered = std::get_if<Answered>(&outcome))
            result = std::move(answered->value);
        else if (std::holds_alternative<ChannelClosed>(outcome))
            result = fail(messages::connection_revoked);
        else
            result = fail(messages::not_acknowledged);
    }

    // An answer counts only while the connection that asked is still the enabled one.
    auto still_current = with_bridge(state, [&](Bridge& bridge) {
        bridge.pending.erase(*request_id);
        return is_current_secret(bridge, envelope.secret);
    });
    if (!still_current)
        co_return std::unexpected(still_current.error());
    if (!*still_current)
        co_return fail(messages::connection_revoked);
    co_return result;
}

Result<bool> request_active(McpState& state, std::string_view id)
{
    return with_bridge(state, [&](Bridge& bridge) { return bridge.connection.has_value() && bridge.pending.contains(std::string(id)); });
}

Status respond(McpState& state, std::string_view id, Json const& result)
{
    std::string text;
    try {
        // The strict form: text that is not UTF-8 cannot travel as JSON and is refused here.
        text = result.dump();
    } catch (Json::exception const&) {
        return fail(messages::invalid_result);
    }
    if (text.size() > max_answer_json)
        return fail(messages::result_too_large);
    auto waiting = with_bridge(state, [&](Bridge& bridge) { return bridge.pending.extract(std::string(id)); });
    if (!waiting)
        return std::unexpected(waiting.error());
    if (!waiting->empty())
        waiting->mapped().send(result);
    return {};
}

} // namespace velmora::mcp
