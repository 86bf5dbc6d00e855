#pragma once
// A command context for tests: the real shared states and run time, a fake window shell that
// records events and answers dialogs from a script, and a main-thread queue the test drains.
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/app_context.hpp"
#include "app/dispatcher.hpp"
#include "app/platform.hpp"
#include "app/runtime.hpp"
#include "app/shared_states.hpp"

namespace velmora::testing {

class FakePlatform final : public app::Platform {
public:
    struct Event {
        std::string name;
        Json payload;             // sorted, for lookups by key
        std::string payload_text; // compact, keys in the order the payload was built
        app::EventTarget target;
    };

    void emit_event(std::string_view event, OrderedJson payload, app::EventTarget target) override;
    Result<std::vector<std::filesystem::path>> pick_files(app::FileFilter const& filter, app::Selection selection) override;
    Result<std::vector<std::filesystem::path>> pick_folders(app::Selection selection) override;
    Status open_url(std::string const& url) override;
    void focus_main_window() override;

    // What the next dialogs answer (empty list = cancelled).
    void answer_dialogs_with(std::vector<std::filesystem::path> paths);

    std::vector<Event> events();
    std::vector<std::string> opened_urls();
    std::optional<app::FileFilter> last_file_filter();
    int focus_count();

private:
    std::mutex m_mutex;
    std::vector<Event> m_events;
    std::vector<std::string> m_opened;
    std::vector<std::filesystem::path> m_dialog_answer;
    std::optional<app::FileFilter> m_last_filter;
    int m_focus_count = 0;
};

// Runs closures posted "to the main thread" when the test drains them.
class MainQueue {
public:
    void post(std::function<void()> task);
    // Runs queued closures until `done` holds or the timeout passes; false on timeout. The limit is
    // for one reply: a command's time depends on the machine's load (a 180-megapixel export took
    // over 60 s on a loaded 2-core machine), and a hung command fails its test within minutes.
    bool drain_until(std::function<bool()> const& done, int timeout_ms = reply_limit_ms);
    static constexpr int reply_limit_ms = 5 * 60 * 1000;

private:
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_tasks;
};

struct FakeApp {
    FakePlatform platform;
    app::SharedStates states;
    app::Runtime runtime;
    MainQueue main_queue;
    app::AppContext context { states.local_files, states.export_state, states.auth, states.mcp, platform, runtime };
    app::Dispatcher dispatcher;

    FakeApp();

    // Calls a command as the page would and waits for its reply (keys sorted, for lookups).
    Result<Json> call(std::string_view name, Json args = Json::object());
    // As call, but the reply as the compact JSON text the page receives, keys in reply order.
    Result<std::string> call_text(std::string_view name, Json args = Json::object());
};

} // namespace velmora::testing
