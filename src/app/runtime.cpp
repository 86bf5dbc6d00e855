/*
 * Runs tasks on an Asio io_context thread and on a pool of workers that grows on demand, each task
 * wrapped so an exception is logged and the thread goes on. The pool's workers share one
 * mutex-guarded queue, with counts of idle and running workers that post and finish read. A serial
 * queue keeps at most one drain task on the pool, and that drain runs the queue's tasks in order.
 */
#include "app/runtime.hpp"

#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <exception>
#include <iostream>

namespace velmora::app {
namespace {

void run_guarded(std::function<void()> const& task, char const* where)
{
    try {
        task();
    } catch (std::exception const& error) {
        std::cerr << "[desktop] task on the " << where << " failed: " << error.what() << "\n";
    } catch (...) {
        std::cerr << "[desktop] task on the " << where << " failed\n";
    }
}

} // namespace

BlockingPool::BlockingPool(std::size_t max_threads)
    : m_max_threads(max_threads)
{
}

// Workers exit only on an empty queue, so tasks still queued run before the join returns.
BlockingPool::~BlockingPool()
{
    {
        std::scoped_lock lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (auto& thread : m_threads)
        thread.join();
}

bool BlockingPool::post(std::function<void()> task)
{
    std::scoped_lock lock(m_mutex);
    if (m_stopping)
        return false;
    m_tasks.push_back(std::move(task));
    // Example: with one idle worker and one queued task, no thread is added and the notify wakes
    // that worker; a second queued task adds one.
    if (m_idle < m_tasks.size() && m_threads.size() < m_max_threads) {
        try {
            m_threads.emplace_back([this] { work(); });
        } catch (std::system_error const&) {
            // No new thread: the task waits for a busy worker instead.
        }
    }
    m_wake.notify_one();
    return true;
}

bool BlockingPool::finish(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(m_mutex);
    m_stopping = true;
    m_wake.notify_all();
    // Only waits; the threads stay until the destructor joins them.
    return m_task_done.wait_until(lock, deadline, [this] { return m_tasks.empty() && m_running == 0; });
}

void BlockingPool::work()
{
    std::unique_lock lock(m_mutex);
    while (true) {
        ++m_idle;
        m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
        --m_idle;
        if (m_tasks.empty())
            return;
        auto task = std::move(m_tasks.front());
        m_tasks.pop_front();
        ++m_running;
        lock.unlock();
        run_guarded(task, "blocking pool");
        // The task's captures go before the pool counts it as done.
        task = nullptr;
        lock.lock();
        --m_running;
        m_task_done.notify_all();
    }
}

bool SerialQueue::post(std::function<void()> task)
{
    // Held while the drain is handed to the pool, so no task is queued behind a drain that the
    // pool refused.
    std::scoped_lock lock(m_mutex);
    // A set flag means a drain is pending or running and will find this task, since it checks the
    // queue under the same mutex.
    if (!m_draining) {
        if (!m_pool.post([this] { drain(); }))
            return false;
        m_draining = true;
    }
    m_tasks.push_back(std::move(task));
    return true;
}

void SerialQueue::drain()
{
    while (true) {
        std::function<void()> task;
        {
            std::scoped_lock lock(m_mutex);
            if (m_tasks.empty()) {
                // Cleared while still locked, so the next post schedules a fresh drain.
                m_draining = false;
                return;
            }
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        // Each task in its own guard: one that fails must not strand the tasks behind it.
        run_guarded(task, "blocking pool");
    }
}

Runtime::Runtime()
    : m_thread([this] {
        // Without the guard, run would return when idle; after a throwing handler, the loop enters
        // run again.
        auto keep_running = asio::make_work_guard(m_io);
        while (true) {
            try {
                m_io.run();
                return;
            } catch (std::exception const& error) {
                std::cerr << "[desktop] run time handler failed: " << error.what() << "\n";
            } catch (...) {
                std::cerr << "[desktop] run time handler failed\n";
            }
        }
    })
{
}

Runtime::~Runtime()
{
    // Members go after this body in reverse order, so the pool joins its workers before the lanes
    // are freed.
    m_io.stop();
    m_thread.join();
}

void Runtime::post(std::function<void()> task)
{
    asio::post(m_io, [task = std::move(task)] { run_guarded(task, "run time"); });
}

SerialQueue& Runtime::serial_queue(std::string_view lane)
{
    // Transparent comparison lets the string_view look up directly; queues are held by pointer, so
    // returned references survive map growth.
    std::scoped_lock lock(m_lanes_mutex);
    auto found = m_lanes.find(lane);
    if (found == m_lanes.end())
        found = m_lanes.emplace(std::string(lane), std::make_unique<SerialQueue>(m_blocking)).first;
    return *found->second;
}

} // namespace velmora::app
