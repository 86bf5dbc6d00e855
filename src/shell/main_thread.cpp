/*
 * Queues closures on the default main context and runs each there, logging any exception; after
 * stop_main_thread_posts, new closures are dropped.
 */
#include "shell/main_thread.hpp"

#include <atomic>
#include <exception>
#include <glib.h>
#include <iostream>

namespace velmora::shell {
namespace {

std::atomic<bool> g_accepting { true };

gboolean run_posted(gpointer data)
{
    try {
        (*static_cast<std::function<void()>*>(data))();
    } catch (std::exception const& error) {
        std::cerr << "[desktop] main-thread task failed: " << error.what() << "\n";
    } catch (...) {
        std::cerr << "[desktop] main-thread task failed\n";
    }
    return G_SOURCE_REMOVE;
}

// GLib calls this when the source is destroyed, whether or not it ran, so each closure is freed
// once.
void drop_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

} // namespace

void post_to_main(std::function<void()> task)
{
    if (!g_accepting.load())
        return;
    auto* owned = new std::function<void()>(std::move(task));
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_posted, owned, drop_posted);
}

void stop_main_thread_posts() { g_accepting.store(false); }

} // namespace velmora::shell
