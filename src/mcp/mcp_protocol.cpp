/*
 * Drives one MCP session: each line is parsed, the JSON-RPC envelope is checked, and the message
 * is split into a request (with an id), a notification, or a client answer that is ignored.
 * Requests move m_phase from AwaitingInitialize to AwaitingInitialized, and the initialized
 * notification moves it to Ready. Tool calls are stored in m_calls under their compact id text and
 * counted in m_running, then handed to the provider with a callback; finish_tool_call removes the
 * call, answers it unless it was cancelled, and wakes wait_for_calls. m_mutex guards the phase,
 * the calls and the count, while writes take their own m_write_mutex.
 */
#include "mcp/mcp_protocol.hpp"

#include <algorithm>
#include <iterator>

namespace velmora::mcp::protocol {
namespace {

// Standard JSON-RPC 2.0 error codes.
constexpr int parse_error = -32700;
constexpr int invalid_request = -32600;
constexpr int method_not_found = -32601;
constexpr int invalid_params = -32602;

bool is_blank(std::string_view line)
{
    // An empty line also counts as blank, because all_of holds on an empty range; CR-terminated
    // and empty lines are skipped instead of being answered as parse errors.
    return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

// Only strings and integers count as ids; null, fractional numbers, objects and arrays are
// rejected.
bool is_valid_id(Json const& id) { return id.is_string() || id.is_number_integer(); }

// The id of a message when it carries a usable one, else null (as JSON-RPC answers then).
Json id_of(Json const& message)
{
    if (message.is_object()) {
        if (auto id = message.find("id"); id != message.end() && is_valid_id(*id))
            return *id;
    }
    return nullptr;
}

std::string negotiated_version(Json const& requested)
{
    if (requested.is_string()) {
        auto const& text = requested.get_ref<std::string const&>();
        for (auto const* version : handshake_versions) {
            if (text == version)
                return text;
        }
    }
    // Any unknown or non-string request gets the last entry of handshake_versions, the newest one.
    return std::end(handshake_versions)[-1];
}

bool is_implementation(Json const& value)
{
    if (!value.is_object())
        return false;
    auto name = value.find("name");
    auto version = value.find("version");
    return name != value.end() && name->is_string() && version != value.end() && version->is_string();
}

} // namespace

// The flag is set and the action is taken under the lock, but the action runs after the lock is
// released, so it may call back into this object without deadlocking; a second cancel returns at
// once and runs nothing.
void Cancellation::cancel()
{
    std::function<void()> action;
    {
        std::scoped_lock lock(m_mutex);
        if (m_cancelled)
            return;
        m_cancelled = true;
        action = std::move(m_action);
    }
    if (action)
        action();
}

bool Cancellation::cancelled()
{
    std::scoped_lock lock(m_mutex);
    return m_cancelled;
}

// Before cancellation, this replaces any earlier action. After it, the action runs at once on the
// caller's thread, outside the lock.
void Cancellation::on_cancel(std::function<void()> action)
{
    {
        std::scoped_lock lock(m_mutex);
        if (!m_cancelled) {
            m_action = std::move(action);
            return;
        }
    }
    action();
}

Session::Session(Implementation server, ToolProvider& tools, WriteMessage write)
    : m_server(std::move(server)), m_tools(tools), m_write(std::move(write))
{
}

Status Session::receive(std::string_view line)
{
    if (is_blank(line))
        return {};
    auto message = parse_json_strict(line);
    if (message)
        return handle(*message);
    // A repeated key makes the message ambiguous; it is refused, naming the request when the
    // rest of the message can be read.
    auto lenient = parse_json(line);
    if (!lenient) {
        send_error(nullptr, parse_error, "Parse error");
        return handshake_broken("the client sent a message that is not JSON");
    }
    // message.error() is the strict parser's text, and id_of reads the id from the leniently
    // parsed message.
    send_error(id_of(*lenient), invalid_request, "Invalid Request: " + message.error());
    return handshake_broken("the client sent an ambiguous message");
}

Status Session::receive_oversized()
{
    send_error(nullptr, invalid_request, "Invalid Request: message larger than " + std::to_string(max_message_bytes) + " bytes");
    return handshake_broken("the client sent an oversized message");
}

// Only a session still awaiting initialize fails. Once initialize has been accepted, a bad message
// is answered and the session goes on.
Status Session::handshake_broken(std::string why)
{
    std::scoped_lock lock(m_mutex);
    if (m_phase != Phase::AwaitingInitialize)
        return {};
    return fail("MCP session not initialised: " + why);
}

Status Session::handle(Json const& message)
{
    if (!message.is_object()) {
        send_error(nullptr, invalid_request, message.is_array() ? "Invalid Request: batches are not supported" : "Invalid Request");
        return handshake_broken("the client sent an invalid message");
    }
    auto version = message.find("jsonrpc");
    auto method = message.find("method");
    auto id = message.find("id");
    bool const has_id = id != message.end();
    // Envelope rules: jsonrpc must be exactly "2.0", an id, when present, must be a string or an
    // integer, and a method, when present, must be a string.
    if (version == message.end() || *version != "2.0" || (has_id && !is_valid_id(*id))
        || (method != message.end() && !method->is_string())) {
        send_error(id_of(message), invalid_request, "Invalid Request");
        return handshake_broken("the client sent an invalid message");
    }
    // Without a method, only a message with an id and a result or error passes, as a client
    // answer.
    if (method == message.end()) {
        // An answer to a request of ours; this server sends none, so there is nothing to match.
        if (has_id && (message.contains("result") || message.contains("error")))
            return {};
        send_error(id_of(message), invalid_request, "Invalid Request");
        return handshake_broken("the client sent an invalid message");
    }
    Json params = Json::object();
    if (auto found = message.find("params"); found != message.end()) {
        if (!found->is_object()) {
            // Notifications are never answered, so bad params without an id only count against the
            // handshake.
            if (has_id)
                send_error(*id, invalid_params, "Invalid params: params must be an object");
            return handshake_broken("the client sent invalid parameters");
        }
        params = *found;
    }
    auto const& name = method->get_ref<std::string const&>();
    // A message with no id is a notification.
    if (!has_id) {
        handle_notification(name, params);
        return {};
    }
    return handle_request(*id, name, params);
}

Status Session::handle_request(Json const& id, std::string const& method, Json const& params)
{
    // ping and server/discover are answered in every phase, before the phase is read.
    if (method == "ping") {
        send_result(id, Json::object());
        return {};
    }
    if (method == "server/discover") {
        auto versions = Json::array();
        for (auto const* version : handshake_versions)
            versions.push_back(version);
        // The discovery-only version is listed after the handshake versions, so initialize never
        // negotiates it.
        versions.push_back(discovery_only_version);
        auto description = server_description();
        description["supportedVersions"] = std::move(versions);
        send_result(id, std::move(description));
        return {};
    }
    Phase phase;
    {
        std::scoped_lock lock(m_mutex);
        phase = m_phase;
    }
    if (method == "initialize") {
        // A repeated initialize is refused without ending the session.
        if (phase != Phase::AwaitingInitialize) {
            send_error(id, invalid_request, "Invalid Request: the session is already initialised");
            return {};
        }
        auto requested = params.find("protocolVersion");
        auto capabilities = params.find("capabilities");
        auto client = params.find("clientInfo");
        if (requested == params.end() || !requested->is_string() || capabilities == params.end() || !capabilities->is_object()
            || client == params.end() || !is_implementation(*client)) {
            send_error(id, invalid_params, "Invalid params: initialize needs protocolVersion, capabilities and clientInfo");
            return handshake_broken("the initialize request was invalid");
        }
        {
            std::scoped_lock lock(m_mutex);
            m_client_info = *client;
            // Ready is reached only through notifications/initialized; in AwaitingInitialized,
            // tools/list and tools/call are already accepted.
            m_phase = Phase::AwaitingInitialized;
        }
        auto description = server_description();
        description["protocolVersion"] = negotiated_version(*requested);
        send_result(id, std::move(description));
        return {};
    }
    // Any other request before initialize is answered and then ends the session.
    if (phase == Phase::AwaitingInitialize) {
        send_error(id, invalid_request, "Invalid Request: the session is not initialised");
        return handshake_broken("the first request was " + method + ", not initialize");
    }
    if (method == "tools/list") {
        send_result(id, Json { { "tools", m_tools.tools() } });
        return {};
    }
    if (method == "tools/call") {
        start_tool_call(id, params);
        return {};
    }
    send_error(id, method_not_found, "Method not found");
    return {};
}

void Session::handle_notification(std::string const& method, Json const& params)
{
    if (method == "notifications/initialized") {
        std::scoped_lock lock(m_mutex);
        // An initialized notification in any other phase is ignored.
        if (m_phase == Phase::AwaitingInitialized)
            m_phase = Phase::Ready;
        return;
    }
    if (method == "notifications/cancelled") {
        auto request = params.find("requestId");
        if (request == params.end() || !is_valid_id(*request))
            return;
        std::shared_ptr<Call> call;
        {
            std::scoped_lock lock(m_mutex);
            // Ids match as compact JSON text, so the string "1" and the number 1 are different
            // calls.
            auto found = m_calls.find(dump_json(*request));
            if (found == m_calls.end())
                return;
            call = found->second;
            // Erasing the entry here means finish_tool_call finds nothing and sends no answer;
            // cancel runs after the lock is released, so its action may take m_mutex.
            m_calls.erase(found);
        }
        call->cancellation->cancel();
    }
    // Every other notification needs no answer and changes nothing here.
}

void Session::start_tool_call(Json const& id, Json const& params)
{
    auto name = params.find("name");
    if (name == params.end() || !name->is_string()) {
        send_error(id, invalid_params, "Invalid params: tools/call needs a tool name");
        return;
    }
    std::optional<Json> arguments;
    // An explicit null for arguments is treated as absent.
    if (auto found = params.find("arguments"); found != params.end() && !found->is_null())
        arguments = *found;
    auto call = std::make_shared<Call>(Call { id, std::make_shared<Cancellation>() });
    {
        std::scoped_lock lock(m_mutex);
        // The call is registered before call_tool, so a cancellation that arrives while the
        // provider starts is still found. A second call with an id that is still running is
        // refused, and the provider never sees it.
        auto [where, added] = m_calls.emplace(dump_json(id), call);
        if (!added) {
            send_error(id, invalid_request, "Invalid Request: a request with this id is still running");
            return;
        }
        // Counts every registered call until its finish, cancelled ones included.
        ++m_running;
    }
    m_tools.call_tool(name->get<std::string>(), std::move(arguments), call->cancellation,
        [this, call](Json result) { finish_tool_call(call, std::move(result)); });
}

void Session::finish_tool_call(std::shared_ptr<Call> const& call, Json result)
{
    bool answer = false;
    {
        std::scoped_lock lock(m_mutex);
        auto found = m_calls.find(dump_json(call->id));
        // The entry must still be present and be this same call; after a cancellation, another
        // call may have taken the same id.
        if (found != m_calls.end() && found->second == call) {
            m_calls.erase(found);
            answer = !call->cancellation->cancelled();
        }
    }
    // A cancelled request gets no answer: the client has stopped waiting for it.
    if (answer)
        send_result(call->id, std::move(result));
    {
        std::scoped_lock lock(m_mutex);
        // Decremented only after the answer is written, so wait_for_calls returns only once every
        // answer is out.
        --m_running;
    }
    m_calls_done.notify_all();
}

void Session::wait_for_calls()
{
    std::unique_lock lock(m_mutex);
    m_calls_done.wait(lock, [this] { return m_running == 0; });
}

Status Session::end_of_input()
{
    // Waits before reading the phase, so tool answers are written even when the session then
    // fails.
    wait_for_calls();
    std::scoped_lock lock(m_mutex);
    if (m_phase == Phase::Ready)
        return {};
    return fail(m_phase == Phase::AwaitingInitialize ? "MCP session not initialised: the client closed its input before initialize"
                                                     : "MCP session not initialised: the client closed its input before confirming initialisation");
}

Json Session::server_description() const
{
    return Json {
        { "capabilities", { { "tools", Json::object() } } },
        { "serverInfo", { { "name", m_server.name }, { "version", m_server.version } } },
    };
}

void Session::send(Json const& message)
{
    // The message is serialised before the write lock is taken, so only the write itself runs one
    // at a time.
    auto text = dump_json(message);
    std::scoped_lock lock(m_write_mutex);
    m_write(text);
}

void Session::send_result(Json const& id, Json result)
{
    send(Json { { "id", id }, { "jsonrpc", "2.0" }, { "result", std::move(result) } });
}

void Session::send_error(Json const& id, int code, std::string message)
{
    send(Json { { "error", { { "code", code }, { "message", std::move(message) } } }, { "id", id }, { "jsonrpc", "2.0" } });
}

} // namespace velmora::mcp::protocol
