/*
 * Implements the test doubles behind FakeApp. FakePlatform records what commands do to the window
 * shell and answers dialogs from a scripted list, each member under one mutex so command threads
 * and the test can both reach it. MainQueue holds the closures the dispatcher posts for the main
 * thread, and the test runs them itself in drain_until. FakeApp wires the dispatcher to post into
 * that queue, and call and call_text dispatch a command, then drain the queue until its reply
 * arrives or the reply limit passes.
 */
#include "support/fake_app.hpp"

#include <chrono>
#include <thread>

#include "app/command_table.hpp"
#include "app/notices.hpp"

namespace velmora::testing {

void FakePlatform::emit_event(std::string_view event, OrderedJson payload, app::EventTarget target)
{
    // Dumped before the payload is moved into the sorted Json, so the text keeps the order in
    // which the keys were built.
    auto text = dump_json(payload);
    std::scoped_lock lock(m_mutex);
    m_events.push_back({ std::string(event), Json(std::move(payload)), std::move(text), target });
}

Result<std::vector<std::filesystem::path>> FakePlatform::pick_files(app::FileFilter const& filter, app::Selection)
{
    std::scoped_lock lock(m_mutex);
    m_last_filter = filter;
    return m_dialog_answer;
}

Result<std::vector<std::filesystem::path>> FakePlatform::pick_folders(app::Selection)
{
    std::scoped_lock lock(m_mutex);
    return m_dialog_answer;
}

Status FakePlatform::open_url(std::string const& url)
{
    std::scoped_lock lock(m_mutex);
    m_opened.push_back(url);
    return {};
}

void FakePlatform::focus_main_window()
{
    std::scoped_lock lock(m_mutex);
    ++m_focus_count;
}

void FakePlatform::answer_dialogs_with(std::vector<std::filesystem::path> paths)
{
    std::scoped_lock lock(m_mutex);
    m_dialog_answer = std::move(paths);
}

std::vector<FakePlatform::Event> FakePlatform::events()
{
    std::scoped_lock lock(m_mutex);
    return m_events;
}

std::vector<std::string> FakePlatform::opened_urls()
{
    std::scoped_lock lock(m_mutex);
    return m_opened;
}

std::optional<app::FileFilter> FakePlatform::last_file_filter()
{
    std::scoped_lock lock(m_mutex);
    return m_last_filter;
}

int FakePlatform::focus_count()
{
    std::scoped_lock lock(m_mutex);
    return m_focus_count;
}

void MainQueue::post(std::function<void()> task)
{
    std::scoped_lock lock(m_mutex);
    m_tasks.push_back(std::move(task));
}

bool MainQueue::drain_until(std::function<bool()> const& done, int timeout_ms)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        std::function<void()> task;
        {
            std::scoped_lock lock(m_mutex);
            if (!m_tasks.empty()) {
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
        }
        if (task) {
            // The task runs outside the lock, so it can post further tasks without deadlocking on
            // the mutex; the loop then checks done again before taking the next one.
            task();
            continue;
        }
        // The deadline is checked only when the queue is empty, so a steady stream of tasks keeps
        // draining past it.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

FakeApp::FakeApp()
    : dispatcher(app::command_table(), context, [this](std::function<void()> task) { main_queue.post(std::move(task)); })
{
    app::send_notices_to_page(context);
}

namespace {

app::CommandResult call_and_wait(FakeApp& app, std::string_view name, Json args)
{
    std::optional<app::CommandResult> reply;
    app.dispatcher.dispatch(name, std::move(args), [&](app::CommandResult result) { reply = std::move(result); });
    // On timeout the error names the command and the limit in seconds, 300 for the default five
    // minutes.
    if (!app.main_queue.drain_until([&] { return reply.has_value(); }))
        return fail("test: no reply from " + std::string(name) + " within " + std::to_string(MainQueue::reply_limit_ms / 1000) + " s");
    return *reply;
}

} // namespace

Result<Json> FakeApp::call(std::string_view name, Json args)
{
    auto reply = call_and_wait(*this, name, std::move(args));
    if (!reply)
        return fail(reply.error());
    return Json(std::move(*reply));
}

Result<std::string> FakeApp::call_text(std::string_view name, Json args)
{
    auto reply = call_and_wait(*this, name, std::move(args));
    if (!reply)
        return fail(reply.error());
    return dump_json(*reply);
}

} // namespace velmora::testing
