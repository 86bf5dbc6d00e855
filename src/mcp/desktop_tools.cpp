/*
 * Serves the desktop tools on the MCP side: it lists the three tools with their schemas and
 * carries each tool call to the windowed application. A call is read and validated with the same
 * functions the socket server uses, and the connection file supplies its endpoint and secret. The
 * call is then posted to the io context, where at most `max_calls_at_once` exchanges run and up to
 * `max_waiting_calls` wait in arrival order; any call beyond that is answered busy. Each exchange
 * opens its own socket and trades one line each way within the time limit, and `tool_result`
 * shapes the outcome.
 */
#include "mcp/desktop_tools.hpp"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/write.hpp>
#include <sys/socket.h>
#include <unistd.h>

#include "common/read_file.hpp"
#include "mcp/async_support.hpp"
#include "mcp/bridge_folder.hpp"
#include "mcp/messages.hpp"
#include "mcp/socket_lines.hpp"

namespace velmora::mcp {
namespace {

// A connection file is a few hundred bytes; anything far larger is not one.
constexpr std::uintmax_t max_connection_file = 64 * 1024;

// Every tool is declared non-destructive, idempotent and closed-world, and only the read-only hint
// differs between them. The schema forbids extra properties and carries `required` only when the
// list is not empty; get_desktop_context has no `required`.
Json tool(char const* name, char const* description, bool read_only, Json properties, Json required)
{
    Json schema { { "additionalProperties", false }, { "properties", std::move(properties) }, { "type", "object" } };
    if (!required.empty())
        schema["required"] = std::move(required);
    return Json {
        { "annotations",
            { { "destructiveHint", false }, { "idempotentHint", true }, { "openWorldHint", false }, { "readOnlyHint", read_only } } },
        { "description", description },
        { "inputSchema", std::move(schema) },
        { "name", name },
    };
}

// One request line out, one answer line in, over a fresh connection to the windowed application.
asio::awaitable<Result<Json>> exchange(std::string endpoint, std::string request_line)
{
    LocalSocket socket(co_await asio::this_coro::executor);
    // An endpoint longer than `max_socket_path` is reported as not running, without any attempt to
    // connect.
    if (endpoint.size() > max_socket_path)
        co_return fail(messages::not_running);
    // Opened here rather than by the connect, which would leave it inheritable by a child.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        co_return fail(messages::not_running);
    std::error_code assigned;
    socket.assign(asio::local::stream_protocol(), fd, assigned);
    if (assigned) {
        ::close(fd);
        co_return fail(messages::not_running);
    }
    auto [connect_error] = co_await socket.async_connect(asio::local::stream_protocol::endpoint(endpoint), as_result);
    if (connect_error)
        co_return fail(messages::not_running);
    auto [write_error, written] = co_await asio::async_write(socket, asio::buffer(request_line), as_result);
    if (write_error)
        co_return fail(write_error.message());
    auto read = co_await read_line(socket, max_answer_line);
    // Apart from a failed read, any ending other than a line feed is reported as an incomplete
    // answer.
    if (read.ending == LineRead::Ending::Failed)
        co_return fail(read.error.message());
    if (read.ending != LineRead::Ending::LineFeed)
        co_return fail(messages::incomplete_response);
    auto answer = parse_json(read.line);
    if (!answer)
        co_return std::unexpected(answer.error());
    co_return std::move(*answer);
}

asio::awaitable<Result<Json>> exchange_within(std::chrono::milliseconds limit, std::string endpoint, std::string request_line)
{
    // When `within` yields no value, the call reads as timed out. Otherwise the exchange's own
    // result, failures included, passes through.
    auto answer = co_await within(limit, exchange(std::move(endpoint), std::move(request_line)));
    if (!answer)
        co_return fail(messages::request_timed_out);
    co_return std::move(*answer);
}

} // namespace

Json desktop_tool_list()
{
    // The schema does not tie `id` to `kind`; `validate` checks that pairing and the id
    // characters. The maxItems of 100 matches the limit on ids.
    auto kinds = Json::array({ "board", "story", "library", "selects", "in-work", "archive" });
    return Json::array({
        tool("get_desktop_context",
            "Read the current desktop account, view, saved revision, selection and pending-edit status. Compare accountId with the "
            "hosted get_account_context before using cloud tools.",
            true, Json::object(), Json::array()),
        tool("open_desktop_item",
            "Open an owned board or story, or a desktop view. Does not edit saved content. Requires the running desktop to "
            "acknowledge navigation.",
            false, Json { { "id", { { "type", "string" } } }, { "kind", { { "enum", kinds } } } }, Json::array({ "kind" })),
        tool("set_desktop_selection",
            "Select content in the currently open editor. Read get_desktop_context first and use its contextRevision. Does not edit "
            "saved content.",
            false,
            Json {
                { "expectedContextRevision", { { "minimum", 0 }, { "type", "integer" } } },
                { "ids", { { "items", { { "type", "string" } } }, { "maxItems", 100 }, { "type", "array" } } },
            },
            Json::array({ "ids", "expectedContextRevision" })),
    });
}

// All three keys must be text, while other keys are not refused. A missing or unreadable file
// gives connection_file_unavailable, and a malformed one gives invalid_connection.
Result<Connection> read_connection_file(std::filesystem::path const& file)
{
    // A link, a FIFO or a device in its place is refused before anything waits on it or reads it.
    auto opened = open_regular_file(file);
    if (!opened)
        return fail(messages::connection_file_unavailable);
    if (opened->size() > max_connection_file)
        return fail(messages::invalid_connection);
    auto read = opened->read_contents(max_connection_file);
    if (!read)
        return fail(messages::connection_file_unavailable);
    auto const& text = *read;
    auto record = parse_json_strict(text);
    if (!record || !record->is_object())
        return fail(messages::invalid_connection);
    for (auto const* key : { "endpoint", "secret", "file" }) {
        auto found = record->find(key);
        if (found == record->end() || !found->is_string())
            return fail(messages::invalid_connection);
    }
    return Connection {
        (*record)["endpoint"].get<std::string>(),
        (*record)["secret"].get<std::string>(),
        std::filesystem::path((*record)["file"].get<std::string>()),
    };
}

// An object answer with an "error" key becomes a failure: {"error":"Busy"} gives isError true with
// the text Busy, and a non-text error gives request_failed. Any other answer is sent as compact
// JSON text, and only an object is added as structured content, so [1,2] travels as the text [1,2]
// alone.
Json tool_result(Result<Json> const& answer)
{
    auto failure = [](std::string const& text) {
        return Json { { "content", Json::array({ { { "text", text }, { "type", "text" } } }) }, { "isError", true } };
    };
    if (!answer)
        return failure(answer.error());
    if (answer->is_object()) {
        if (auto error = answer->find("error"); error != answer->end())
            return failure(error->is_string() ? error->get<std::string>() : messages::request_failed);
    }
    Json result {
        { "content", Json::array({ { { "text", dump_json(*answer) }, { "type", "text" } } }) },
        { "isError", false },
    };
    // Structured content is an object by the protocol's definition; other answers travel as text.
    if (answer->is_object())
        result["structuredContent"] = *answer;
    return result;
}

// One tool call from its arrival to its answer. `finish` is called exactly once.
struct DesktopTools::Call {
    DesktopRequest request;
    Connection connection;
    std::function<void(Json result)> finish;
    std::shared_ptr<asio::cancellation_signal> signal = std::make_shared<asio::cancellation_signal>();
    bool started = false;
    bool finished = false;

    void answer(Result<Json> const& answer)
    {
        if (finished)
            return;
        finished = true;
        finish(tool_result(answer));
    }
};

DesktopTools::DesktopTools(std::filesystem::path connection_file, asio::io_context& io, std::chrono::milliseconds limit)
    : m_connection_file(std::move(connection_file)), m_io(io), m_limit(limit)
{
}

DesktopTools::~DesktopTools() = default;

Json DesktopTools::tools() const { return desktop_tool_list(); }

// Reading, validating and reading the connection file happen on the calling thread, and their
// failures are answered at once through `finish`. Absent arguments are read as {}. A reading
// failure gives one fixed message, while a validation failure passes its own text on.
void DesktopTools::call_tool(std::string name, std::optional<Json> arguments, std::shared_ptr<protocol::Cancellation> cancellation,
    std::function<void(Json result)> finish)
{
    try {
        Json call_value { { "arguments", arguments ? std::move(*arguments) : Json::object() }, { "method", std::move(name) } };
        auto request = read_request(call_value);
        if (!request)
            return finish(tool_result(fail(messages::invalid_tool_arguments)));
        if (auto valid = validate(*request); !valid)
            return finish(tool_result(std::unexpected(valid.error())));
        auto connection = read_connection_file(m_connection_file);
        if (!connection)
            return finish(tool_result(std::unexpected(connection.error())));

        auto call = std::make_shared<Call>(Call { std::move(*request), std::move(*connection), std::move(finish) });
        // A call is only ever touched on the io context's thread: admitted, started, cancelled.
        cancellation->on_cancel([this, call] {
            asio::post(m_io, [this, call] {
                // The terminal signal reaches the coroutine through the slot bound at `co_spawn`.
                // Its completion handler then answers and releases the running slot.
                if (call->started) {
                    call->signal->emit(asio::cancellation_type::terminal);
                    return;
                }
                // Still waiting for its turn: it leaves the line and its answer is dropped.
                std::erase(m_waiting, call);
                call->answer(fail(messages::request_failed));
            });
        });
        // Admission is posted rather than run here, so that `m_running` and `m_waiting` are only
        // changed on the io context's thread.
        asio::post(m_io, [this, call] { admit(call); });
    } catch (std::exception const&) {
        finish(tool_result(fail(messages::request_failed)));
    }
}

void DesktopTools::admit(std::shared_ptr<Call> const& call)
{
    // A call cancelled before its admission ran has already been answered, and it is neither
    // started nor queued.
    if (call->finished)
        return;
    if (m_running < max_calls_at_once)
        return start(call);
    if (m_waiting.size() < max_waiting_calls) {
        m_waiting.push_back(call);
        return;
    }
    call->answer(fail(messages::busy));
}

void DesktopTools::start(std::shared_ptr<Call> const& call)
{
    // Set before spawning, so that a cancellation from here on emits the signal instead of
    // searching the queue.
    call->started = true;
    ++m_running;
    try {
        asio::co_spawn(m_io, exchange_within(m_limit, call->connection.endpoint, envelope_line(call->request, call->connection.secret)),
            asio::bind_cancellation_slot(call->signal->slot(), [this, call](std::exception_ptr failure, Result<Json> answer) {
                // `ended` runs even when the answer is dropped because the call was cancelled, so
                // the slot is given back either way.
                if (failure)
                    answer = fail(messages::request_failed);
                call->answer(answer);
                ended();
            }));
    } catch (std::exception const&) {
        call->answer(fail(messages::request_failed));
        ended();
    }
}

void DesktopTools::ended()
{
    // Each finished exchange frees one slot and hands it to the longest-waiting call. Calls
    // cancelled while waiting were already taken out of the queue.
    --m_running;
    while (!m_waiting.empty() && m_running < max_calls_at_once) {
        auto next = std::move(m_waiting.front());
        m_waiting.pop_front();
        start(next);
    }
}

} // namespace velmora::mcp
