#pragma once
// Dispatch of one command call from the page: find the command, run its body where its class
// says, and reply once, on the main thread. Bodies report failures as texts; an exception that
// escapes a body is caught here and reported, never allowed to stop the program.
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "app/command.hpp"

namespace velmora::app {

using MainThreadPoster = std::function<void(std::function<void()>)>;
using Reply = std::function<void(CommandResult)>;

class Dispatcher {
public:
    // `post_to_main` runs a closure on the main thread (the shell's event loop; a queue in tests).
    Dispatcher(std::vector<CommandSpec> table, AppContext& app, MainThreadPoster post_to_main);

    // Main thread only. `reply` is called exactly once, on the main thread; for Sync commands
    // before dispatch returns.
    void dispatch(std::string_view name, Json args, Reply reply);

    [[nodiscard]] bool knows(std::string_view name) const;

private:
    std::vector<CommandSpec> m_table;
    std::unordered_map<std::string_view, CommandSpec const*> m_by_name;
    AppContext& m_app;
    MainThreadPoster m_post_to_main;
};

} // namespace velmora::app
