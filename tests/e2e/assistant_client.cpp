/*
 * Runs a Node SDK client (tsx running sdk_client.mts) as a child process and exchanges
 * newline-delimited JSON with it over two pipes: orders go to its standard input, and answers come
 * back on its standard output. start builds the argv and the environment, forks, and then requires
 * a greeting line whose "ready" is true. Each call gets the next id from m_next_id. answer keeps
 * reading lines until the wanted id arrives, parking answers to other ids in m_early_answers, so
 * calls sent with send_call can be collected in any order. The destructor closes the input first
 * so the client can end on its own, and then reaps it.
 */
#include "e2e/assistant_client.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "e2e/app_driver.hpp"

extern char** environ;

namespace velmora::testing {
namespace {

// Node, tsx and the SDK take a few seconds to come up on a loaded machine.
constexpr int start_timeout_ms = 60000;

// Polls every 50 ms for up to 10 seconds (200 polls) for the child to end by itself, then kills
// and reaps it. A pid of 0 or -1 (a failed fork) is skipped.
void end_process(int pid)
{
    if (pid <= 0)
        return;
    for (int waited = 0; waited < 10000; waited += 50) {
        if (::waitpid(pid, nullptr, WNOHANG) != 0)
            return;
        sleep_ms(50);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

} // namespace

Result<std::unique_ptr<AssistantClient>> AssistantClient::start(
    std::string const& command, std::vector<std::string> const& args, std::map<std::string, std::string> const& env)
{
    // tsx runs sdk_client.mts with the web folder and the command as its first arguments, followed
    // by the caller's args.
    std::vector<std::string> argv_texts { VELMORA_WEB_FOLDER "/node_modules/.bin/tsx", VELMORA_E2E_FOLDER "/sdk_client.mts",
        VELMORA_WEB_FOLDER, command };
    argv_texts.insert(argv_texts.end(), args.begin(), args.end());
    if (::access(argv_texts[0].c_str(), X_OK) != 0)
        return fail("no " + argv_texts[0] + ": run `npm ci` in web/");

    // Everything the child needs is built before fork: after it only async-signal-safe calls run.
    std::map<std::string, std::string> variables;
    // Merges the inherited environment with env, where a name in env replaces the inherited value.
    // The map hands the variables to the child sorted by name.
    for (char** entry = environ; *entry; ++entry) {
        std::string text(*entry);
        auto equals = text.find('=');
        if (equals != std::string::npos)
            variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (auto const& [name, value] : env)
        variables[name] = value;
    std::vector<std::string> env_texts;
    for (auto const& [name, value] : variables)
        env_texts.push_back(name + "=" + value);
    std::vector<char*> argv;
    for (auto& text : argv_texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& text : env_texts)
        envp.push_back(text.data());
    envp.push_back(nullptr);

    // Both pipes are close-on-exec, so after execve the child keeps only the dup2'ed copies on 0
    // and 1. Its standard error stays inherited.
    int to_child[2];
    int from_child[2];
    if (::pipe2(to_child, O_CLOEXEC) != 0)
        return fail("pipe failed");
    if (::pipe2(from_child, O_CLOEXEC) != 0) {
        ::close(to_child[0]);
        ::close(to_child[1]);
        return fail("pipe failed");
    }
    int pid = ::fork();
    if (pid == 0) {
        ::dup2(to_child[0], 0);
        ::dup2(from_child[1], 1);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    // The client takes the pipe ends before pid is checked, so a failed fork still closes them in
    // the destructor.
    std::unique_ptr<AssistantClient> client(new AssistantClient());
    client->m_pid = pid;
    client->m_input_fd = to_child[1];
    client->m_output_fd = from_child[0];
    if (pid < 0)
        return fail("fork failed");

    // If execve failed, the child exits with 127 and its output closes, so the greeting fails with
    // "the SDK client ended".
    auto greeting = client->read_line(start_timeout_ms);
    if (!greeting)
        return fail("the SDK client did not start: " + greeting.error());
    if (!greeting->value("ready", false))
        return fail("the SDK client could not connect: " + dump_json(*greeting));
    client->m_greeting = std::move(*greeting);
    return client;
}

AssistantClient::~AssistantClient()
{
    // Closing its input ends the client, which closes the session and with it the server.
    if (m_input_fd >= 0)
        ::close(m_input_fd);
    end_process(m_pid);
    if (m_output_fd >= 0)
        ::close(m_output_fd);
}

Status AssistantClient::send(Json const& order)
{
    auto line = dump_json(order) + "\n";
    std::string_view rest = line;
    // Loops over partial writes and retries on EINTR. A write that returns zero or fails for any
    // other reason ends the send as an error.
    while (!rest.empty()) {
        auto written = ::write(m_input_fd, rest.data(), rest.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return fail("the SDK client stopped reading");
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

Result<Json> AssistantClient::read_line(int timeout_ms)
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (true) {
        // A full line already in the buffer is returned before any poll. Bytes after the newline
        // stay in m_buffer for the next call.
        if (auto end = m_buffer.find('\n'); end != std::string::npos) {
            auto line = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            return parse_json(line);
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd waiting { m_output_fd, POLLIN, 0 };
        // The time left is recomputed each round, so several partial reads share one deadline. A
        // poll error counts the same as a timeout.
        if (left <= 0 || ::poll(&waiting, 1, static_cast<int>(left)) <= 0)
            return fail("no answer from the SDK client in time");
        char chunk[4096];
        auto got = ::read(m_output_fd, chunk, sizeof chunk);
        if (got <= 0)
            return fail("the SDK client ended");
        m_buffer.append(chunk, static_cast<std::size_t>(got));
    }
}

Result<int> AssistantClient::send_call(std::string const& tool, Json const& arguments)
{
    int id = m_next_id++;
    if (auto sent = send(Json { { "arguments", arguments }, { "id", id }, { "tool", tool } }); !sent)
        return std::unexpected(sent.error());
    return id;
}

Result<Json> AssistantClient::answer(int id, int timeout_ms)
{
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // Lines for other ids are parked. For example, with calls 3 and 4 pending, answer(4) that
    // reads 3 first stores it, and a later answer(3) returns it without reading.
    while (!m_early_answers.contains(id)) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        auto line = read_line(static_cast<int>(std::max<long long>(left, 0)));
        if (!line)
            return line;
        // Any line without an integer id ends the wait as an error that carries the line.
        if (!line->contains("id") || !(*line)["id"].is_number_integer())
            return fail("the SDK client said: " + dump_json(*line));
        int answered = (*line)["id"].get<int>();
        m_early_answers[answered] = std::move(*line);
    }
    auto answer = std::move(m_early_answers[id]);
    m_early_answers.erase(id);
    // A string "error" comes back as its text, and any other error value as JSON. Otherwise the
    // answer's "result" is returned when present, else the whole line.
    if (answer.contains("error"))
        return fail(answer["error"].is_string() ? answer["error"].get<std::string>() : dump_json(answer["error"]));
    return answer.contains("result") ? answer["result"] : answer;
}

Result<Json> AssistantClient::call(std::string const& tool, Json const& arguments)
{
    auto id = send_call(tool, arguments);
    if (!id)
        return std::unexpected(id.error());
    return answer(*id);
}

Result<Json> AssistantClient::close()
{
    // close draws from the same id counter and goes through the same answer path as a tool call.
    int id = m_next_id++;
    if (auto sent = send(Json { { "close", true }, { "id", id } }); !sent)
        return std::unexpected(sent.error());
    return answer(id);
}

// Describes a tool result for a test message: the first content item's text for an isError result,
// otherwise why there is no error text.
std::string tool_error_text(Result<Json> const& result)
{
    if (!result)
        return "client error: " + result.error();
    if (!result->value("isError", false))
        return "not an error result: " + dump_json(*result);
    return (*result)["content"][0].value("text", "");
}

} // namespace velmora::testing
