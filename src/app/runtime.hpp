#pragma once
// The task run time of the windowed application: one Asio io_context on a thread of its own (the
// assistant bridge's sockets and the few commands that run there) and a pool for blocking work
// (dialogs, folder scans, image work, ExifTool). The pool grows a thread whenever every worker is
// busy, so an open dialog or a long ExifTool run never starves the next command. Every task runs
// inside a last-resort catch: a failing task is logged and the program goes on.
//
// Quitting asks long work to stop (`stop_token()`: an export stops between images) and then waits
// for the pool with a bound (`BlockingPool::finish`), so a task that hangs cannot keep the
// process alive.
#include <asio/io_context.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace velmora::app {

class BlockingPool {
public:
    explicit BlockingPool(std::size_t max_threads = 64);
    ~BlockingPool();
    BlockingPool(BlockingPool const&) = delete;
    BlockingPool& operator=(BlockingPool const&) = delete;

    // Queues a task; returns false when the pool is shutting down and the task was not queued.
    bool post(std::function<void()> task);

    // Takes no more tasks and waits until the queued and running ones have finished, or until
    // `deadline`: true when they all finished (the pool can then be destroyed at once).
    [[nodiscard]] bool finish(std::chrono::steady_clock::time_point deadline);

private:
    void work();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_task_done;
    std::deque<std::function<void()>> m_tasks;
    std::vector<std::thread> m_threads;
    std::size_t m_idle = 0;
    std::size_t m_running = 0;
    std::size_t m_max_threads;
    bool m_stopping = false;
};

// Runs its tasks one at a time, in the order they were posted, on a blocking pool: for work that
// must neither overlap nor overtake itself (the keychain and the session file) and must not run
// on the main thread either. Any thread.
class SerialQueue {
public:
    explicit SerialQueue(BlockingPool& pool) : m_pool(pool) {}
    SerialQueue(SerialQueue const&) = delete;
    SerialQueue& operator=(SerialQueue const&) = delete;

    // Queues a task; returns false when the pool is shutting down and the task was not queued.
    bool post(std::function<void()> task);

private:
    void drain();

    BlockingPool& m_pool;
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_tasks;
    bool m_draining = false;
};

class Runtime {
public:
    Runtime();
    ~Runtime();
    Runtime(Runtime const&) = delete;
    Runtime& operator=(Runtime const&) = delete;

    asio::io_context& io() { return m_io; }
    BlockingPool& blocking() { return m_blocking; }

    // Runs a task on the run time's thread.
    void post(std::function<void()> task);

    // The queue named `lane` on the blocking pool, made on first use; alive as long as the run time.
    SerialQueue& serial_queue(std::string_view lane);

    // Set once the application quits; long tasks look at it between steps.
    [[nodiscard]] std::stop_token stop_token() const { return m_stop.get_token(); }
    void request_stop() { m_stop.request_stop(); }

private:
    std::stop_source m_stop;
    asio::io_context m_io;
    // Declared before the pool, so the pool's threads (which drain these queues) are joined
    // before the queues go.
    std::mutex m_lanes_mutex;
    std::map<std::string, std::unique_ptr<SerialQueue>, std::less<>> m_lanes;
    BlockingPool m_blocking;
    std::thread m_thread;
};

} // namespace velmora::app
