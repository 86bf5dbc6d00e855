/*
 * Routes a page call to its command's body. Sync bodies run inline and reply at once. The rest are
 * wrapped in a task for the run time's thread, the blocking pool or a named serial queue, which
 * runs the body and posts the reply back through m_post_to_main. Each body goes through run_body,
 * so escaped exceptions become failure texts and what the body kept travels with its result.
 */
#include "app/dispatcher.hpp"

#include <exception>
#include <memory>
#include <vector>

#include "app/app_context.hpp"
#include "app/runtime.hpp"

namespace velmora::app {
namespace {

struct BodyOutcome {
    CommandResult result;
    // What the body keeps until its reply has been handed on.
    std::vector<std::shared_ptr<void>> kept;
};

// An exception's what() follows the prefix: "Export task failed: " and "disk full" give "Export
// task failed: disk full".
CommandResult run_guarded(CommandSpec const& spec, Json const& args, AppContext& app, std::string_view failure_prefix)
{
    try {
        return spec.body(args, app);
    } catch (std::exception const& error) {
        return fail(std::string(failure_prefix) + error.what());
    } catch (...) {
        return fail(std::string(failure_prefix) + "unexpected failure");
    }
}

BodyOutcome run_body(CommandSpec const& spec, Json const& args, AppContext& app, std::string_view failure_prefix)
{
    // This is made on the body's own thread before the body runs, because keep_until_replied
    // reaches it only through that thread's gatherer. take() empties it before its destructor
    // restores the outer one.
    KeptUntilReplied kept;
    auto result = run_guarded(spec, args, app, failure_prefix);
    return BodyOutcome { std::move(result), kept.take() };
}

} // namespace

Dispatcher::Dispatcher(std::vector<CommandSpec> table, AppContext& app, MainThreadPoster post_to_main)
    : m_table(std::move(table))
    , m_app(app)
    , m_post_to_main(std::move(post_to_main))
{
    // The keys view the names inside m_table's specs. When a name repeats, emplace keeps the first
    // spec.
    for (auto const& spec : m_table)
        m_by_name.emplace(spec.name, &spec);
}

bool Dispatcher::knows(std::string_view name) const { return m_by_name.contains(name); }

void Dispatcher::dispatch(std::string_view name, Json args, Reply reply)
{
    auto found = m_by_name.find(name);
    if (found == m_by_name.end()) {
        reply(fail("Command " + std::string(name) + " not found"));
        return;
    }
    CommandSpec const& spec = *found->second;
    if (spec.execution == ExecutionClass::Sync) {
        auto outcome = run_body(spec, args, m_app, "Command failed: ");
        reply(std::move(outcome.result));
        return;
    }

    // The reply is shared so that a task the pool or run time refuses can still be answered.
    auto shared_reply = std::make_shared<Reply>(std::move(reply));
    auto task = [this, &spec, args = std::move(args), shared_reply] {
        auto outcome = run_body(spec, args, m_app, spec.task_failure);
        // What the body kept goes with its result and is let go once the reply has been made.
        m_post_to_main([shared_reply, outcome = std::make_shared<BodyOutcome>(std::move(outcome))]() mutable {
            (*shared_reply)(std::move(outcome->result));
            // Lets go of the kept memory right after the reply is made, on the main thread.
            outcome.reset();
        });
    };
    if (spec.execution == ExecutionClass::Runtime) {
        m_app.runtime.post(std::move(task));
        return;
    }
    bool queued = spec.serial_lane.empty() ? m_app.runtime.blocking().post(std::move(task))
                                           : m_app.runtime.serial_queue(spec.serial_lane).post(std::move(task));
    if (!queued)
        (*shared_reply)(fail(std::string(spec.task_failure) + "the blocking pool is shutting down"));
}

} // namespace velmora::app
