#pragma once
// What a native command is: a name, where it runs, and a body from JSON arguments to a JSON
// result or an error sentence. The registry (command_table.cpp) lists all of them; each concern
// implements its bodies in its own commands.cpp.
//
// A result keeps its keys in the order the body built them, because the page shows and compares
// reply records as they come. A body that returns a sorted `Json` converts implicitly and keeps
// the sorted order (the assistant bridge's objects rely on that).
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"

namespace velmora::app {

struct AppContext;

using CommandResult = Result<OrderedJson>;
using CommandBody = std::function<CommandResult(Json const& args, AppContext& app)>;

enum class ExecutionClass {
    // On the main thread, replying before the next event is handled. Must stay short.
    Sync,
    // On the pool for blocking work (dialogs, scans, image work, ExifTool).
    Blocking,
    // On the task run time's own thread (a few quick file operations).
    Runtime,
};

struct CommandSpec {
    std::string_view name;
    ExecutionClass execution;
    CommandBody body;
    // Prefix of the error when the body cannot be run to completion off the main thread, followed
    // by the cause ("Export task failed: ...").
    std::string_view task_failure = "Command task failed: ";
    // Blocking commands that name the same lane run one at a time, in the order the page called
    // them (a sign-out's clear never overtakes the store before it). Empty: no order.
    std::string_view serial_lane = {};
};

// Keeps `held` until the reply of the command whose body calls this has been handed on (made into
// the page's answer), not only until the body returns: memory the reply still holds stays counted
// while its text is made (an upload's share of the decode budget). Called outside a command's
// body, `held` is let go at once.
void keep_until_replied(std::shared_ptr<void> held);

// Gathers, while it lives, what the command body running on this thread keeps until its reply:
// the dispatcher's, around one body at a time.
class KeptUntilReplied {
public:
    KeptUntilReplied();
    ~KeptUntilReplied();
    KeptUntilReplied(KeptUntilReplied const&) = delete;
    KeptUntilReplied& operator=(KeptUntilReplied const&) = delete;

    [[nodiscard]] std::vector<std::shared_ptr<void>> take() { return std::move(m_kept); }

private:
    friend void keep_until_replied(std::shared_ptr<void> held);
    std::vector<std::shared_ptr<void>> m_kept;
    KeptUntilReplied* m_outer;
};

// The result of commands that have nothing else to say.
inline OrderedJson command_ok() { return OrderedJson { { "ok", true } }; }

} // namespace velmora::app

