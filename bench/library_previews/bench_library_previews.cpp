// Previews of a big folder in the real app: N generated 24-megapixel JPEGs (default 2,000)
// are picked as a folder in the signed-in library under Xvfb, and the grid is scrolled end to
// end, one screen at a time, moving on once every tile on screen shows its decoded preview.
// Prints the time to a full first screen, the time until every tile has shown a preview and the
// peak memory of the web process (VmHWM), against the time `cat` needs to read the same files
// in the same run (once before the app reads them and once after), with the machine's load.
//
//   bench_library_previews [files=2000] [screenshot.png]
//
// With a screenshot path it also saves the screen at the end (ImageMagick's `import`).
// Needs the test hooks build, an X display (xvfb-run), node with web/node_modules (the
// stand-in), vips and gnome-keyring-daemon. The stand-in takes free ports and the app is told
// its origins at run time, so it runs beside the app and other test runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "e2e/app_driver.hpp"
#include "e2e/stand_in_session.hpp"
#include "support/shell_command.hpp"

namespace {

using namespace velmora;
using testing::RunningApp;
using testing::run_shell;
using testing::shell_quoted;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string load_average()
{
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen + " (" + std::to_string(std::thread::hardware_concurrency()) + " cores)";
}

// A line of /proc/<pid>/status in kB ("VmHWM"), 0 when unreadable.
long status_kb(int pid, std::string const& key)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind(key + ":", 0) == 0)
            return std::atol(line.c_str() + key.size() + 1);
    }
    return 0;
}

std::string read_all(fs::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

struct ProcessInfo {
    int pid;
    int parent;
    std::string name;
};

std::vector<ProcessInfo> processes()
{
    std::vector<ProcessInfo> found;
    std::error_code error;
    for (auto const& entry : fs::directory_iterator("/proc", error)) {
        auto name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit))
            continue;
        auto stat = read_all(entry.path() / "stat");
        auto open = stat.find('(');
        auto close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        int parent = 0;
        rest >> state >> parent;
        found.push_back({ std::atoi(name.c_str()), parent, stat.substr(open + 1, close - open - 1) });
    }
    return found;
}

// The app's processes: the one whose environment names this app's control socket, and every
// process below it, by name.
std::vector<ProcessInfo> app_processes(RunningApp const& app)
{
    auto all = processes();
    auto marker = "VELMORA_TEST_CONTROL=" + (app.folder() / "control.sock").string();
    std::set<int> ours;
    for (auto const& process : all) {
        auto environ = read_all("/proc/" + std::to_string(process.pid) + "/environ");
        if (process.name.rfind("velmora", 0) == 0 && environ.find(marker) != std::string::npos)
            ours.insert(process.pid);
    }
    for (bool grew = true; grew;) {
        grew = false;
        for (auto const& process : all) {
            if (ours.contains(process.parent) && ours.insert(process.pid).second)
                grew = true;
        }
    }
    std::vector<ProcessInfo> result;
    for (auto const& process : all) {
        if (ours.contains(process.pid))
            result.push_back(process);
    }
    return result;
}

long peak_kb(std::vector<ProcessInfo> const& list, std::string const& prefix)
{
    long peak = 0;
    for (auto const& process : list) {
        if (process.name.rfind(prefix, 0) == 0)
            peak = std::max(peak, status_kb(process.pid, "VmHWM"));
    }
    return peak;
}

// Clicks the first enabled button with this text; false while there is none.
std::string click_button(std::string const& text)
{
    return "const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === "
        + dump_json(Json(text)) + " && !b.disabled); if (!button) return false; button.click(); return true;";
}

// One look at the grid: which tiles intersect its box, whether all of them show a decoded
// preview (each one that does is remembered in `window.__benchSeen`), and, when they all do
// and `scroll` is set, a move one screen further.
std::string look_at_grid(bool scroll)
{
    return std::string(R"js(
const list = document.querySelector('[aria-label="Local images"]');
if (!list) return { onScreen: 0, complete: false, seen: 0, atEnd: false };
const box = list.getBoundingClientRect();
const seen = (window.__benchSeen ??= new Set());
let onScreen = 0;
let complete = true;
for (const tile of list.querySelectorAll('[data-media-id]')) {
  const rect = tile.getBoundingClientRect();
  if (rect.bottom <= box.top || rect.top >= box.bottom) continue;
  onScreen += 1;
  const image = tile.querySelector('img');
  if (image && image.complete && image.naturalWidth > 0) seen.add(tile.dataset.mediaId);
  else complete = false;
}
const atEnd = list.scrollTop + list.clientHeight >= list.scrollHeight - 2;
if ()js")
        + (scroll ? "true" : "false") + R"js( && onScreen > 0 && complete && !atEnd) list.scrollTop += list.clientHeight;
return { onScreen, complete: onScreen > 0 && complete, seen: seen.size, atEnd };
)js";
}

// `count` different 6000 x 4000 JPEGs would take long to encode; a few distinct ones (noise of
// different strength, about the size of camera JPEGs) are encoded in parallel and copied to
// `count` files, each read in full by both sides.
void make_photos(fs::path const& folder, int count)
{
    int const distinct = std::min(count, 8);
    auto bases = folder.parent_path() / "bases";
    fs::create_directories(bases);
    std::string script = "set -e; cd " + shell_quoted(bases.string()) + "; for i in $(seq 0 " + std::to_string(distinct - 1)
        + "); do (vips gaussnoise n$i.v 6000 4000 --mean 120 --sigma $((6 + 2 * i)) && vips colourspace n$i.v c$i.v srgb"
          " && vips jpegsave c$i.v base$i.jpg --Q 90 && rm n$i.v c$i.v) & if [ $((i % 4)) = 3 ]; then wait; fi; done; wait";
    auto made = run_shell(script);
    if (made.status != 0)
        throw std::runtime_error("vips failed: " + made.text);
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%05d.jpg", i);
        fs::copy_file(bases / ("base" + std::to_string(i % distinct) + ".jpg"), folder / name);
    }
}

double time_cat(fs::path const& folder)
{
    auto start = Clock::now();
    auto read = run_shell("cat " + shell_quoted(folder.string()) + "/*.jpg > /dev/null");
    if (read.status != 0)
        throw std::runtime_error("cat failed");
    return seconds_since(start);
}

int run(int count, std::string const& screenshot)
{
    if (!testing::display_available()) {
        std::fprintf(stderr, "needs an X display: run under xvfb-run\n");
        return 2;
    }
    if (run_shell("command -v node && command -v gnome-keyring-daemon && command -v vips").status != 0) {
        std::fprintf(stderr, "needs node, gnome-keyring-daemon and vips\n");
        return 2;
    }
    auto corpus = fs::temp_directory_path() / ("velmora-bench-previews-" + std::to_string(::getpid()));
    auto folder = corpus / "Photos";
    fs::create_directories(folder);
    struct Cleanup {
        fs::path path;
        ~Cleanup()
        {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } cleanup { corpus };

    std::printf("load at start: %s\n", load_average().c_str());
    auto generating = Clock::now();
    make_photos(folder, count);
    std::uintmax_t bytes = 0;
    for (auto const& entry : fs::directory_iterator(folder))
        bytes += entry.file_size();
    std::printf("generated %d 6000x4000 JPEGs, %.1f MB each on average, in %.1f s\n", count, bytes / 1e6 / count, seconds_since(generating));
    double const cat_before = time_cat(folder);

    auto stand_in = testing::StandInProcess::start();
    if (!stand_in)
        throw std::runtime_error(stand_in.error());
    auto options = testing::signed_in_app_options(**stand_in);
    auto started = RunningApp::start(options);
    if (!started)
        throw std::runtime_error(started.error());
    auto& app = **started;
    if (auto signed_in = testing::sign_in(app, **stand_in); !signed_in)
        throw std::runtime_error(signed_in.error());
    if (auto answered = app.request(Json { { "op", "answer_dialogs" }, { "paths", Json::array({ folder.string() }) } }); !answered)
        throw std::runtime_error(answered.error());
    if (!testing::wait_for_script(app, "return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Select folders' && !b.disabled);", 20000))
        throw std::runtime_error("no Select folders button: " + app.standard_error());

    auto picked = Clock::now();
    if (auto clicked = app.eval(click_button("Select folders")); !clicked || *clicked != Json(true))
        throw std::runtime_error("could not click Select folders");

    double tiles_at = -1;
    double first_screen_at = -1;
    double every_tile_at = -1;
    int on_first_screen = 0;
    Json last;
    // Generous: on a heavily loaded machine a 24-megapixel preview took about five seconds.
    double const give_up_after = 120.0 + 10.0 * count;
    while (every_tile_at < 0 && seconds_since(picked) < give_up_after) {
        auto look = app.eval(look_at_grid(first_screen_at >= 0));
        if (!look)
            throw std::runtime_error(look.error());
        last = *look;
        double now = seconds_since(picked);
        if (tiles_at < 0 && last["onScreen"].get<int>() > 0)
            tiles_at = now;
        if (first_screen_at < 0 && last["complete"] == Json(true)) {
            first_screen_at = now;
            on_first_screen = last["onScreen"].get<int>();
        }
        if (last["seen"].get<int>() >= count)
            every_tile_at = now;
        else
            testing::sleep_ms(100);
    }
    auto ours = app_processes(app);
    long const web_peak = peak_kb(ours, "WebKitWebProces");
    long const network_peak = peak_kb(ours, "WebKitNetworkPr");
    long const ui_peak = peak_kb(ours, "velmora");
    if (!screenshot.empty()) {
        auto shot = app.run_tool({ "import", "-window", "root", screenshot });
        std::printf("screenshot: %s (%s)\n", screenshot.c_str(), shot.status == 0 ? "saved" : "failed");
    }
    app.quit();
    double const cat_after = time_cat(folder);

    std::printf("tiles shown (folder scanned)      %8.2f s after the pick\n", tiles_at);
    std::printf("full first screen (%3d previews)  %8.2f s\n", on_first_screen, first_screen_at);
    if (every_tile_at < 0)
        std::printf("every tile shown a preview        NOT REACHED in %.0f s (%d of %d seen)\n", give_up_after, last["seen"].get<int>(), count);
    else
        std::printf("every tile shown a preview        %8.2f s  (%.1f ms per photo)\n", every_tile_at, 1000 * every_tile_at / count);
    std::printf("cat of the same files             %8.2f s before the app, %.2f s after\n", cat_before, cat_after);
    if (every_tile_at > 0)
        std::printf("ratio every tile / cat (before)   %8.1fx\n", every_tile_at / cat_before);
    std::printf("peak memory (VmHWM)               web process %.0f MB, network process %.0f MB, UI process %.0f MB\n",
        web_peak / 1024.0, network_peak / 1024.0, ui_peak / 1024.0);
    std::printf("load at end: %s\n", load_average().c_str());
    return every_tile_at < 0 ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Line by line, so a long run shows its progress when its output goes to a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int const count = argc > 1 ? std::atoi(argv[1]) : 2000;
    std::string const screenshot = argc > 2 ? argv[2] : "";
    if (count <= 0) {
        std::fprintf(stderr, "usage: bench_library_previews [files=2000] [screenshot.png]\n");
        return 2;
    }
    try {
        return run(count, screenshot);
    } catch (std::exception const& error) {
        std::fprintf(stderr, "bench failed: %s\n", error.what());
        return 1;
    }
}
