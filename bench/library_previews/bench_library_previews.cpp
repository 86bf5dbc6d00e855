// Previews of a big folder in the real app, side by side with a plain page. N generated
// 24-megapixel JPEGs (default 200) are picked as a folder in the signed-in library under Xvfb.
// The baseline is a plain page script in the same web view that fetches the same files' bytes
// from a local web server and decodes each to the same tile size, one at a time. Both are timed in
// turn, so that a load that changes during the run weighs on both alike: the first screen (24
// tiles) as baseline, app, baseline, app, each app a fresh one picking the folder (medians), and,
// once the last app's grid has been scrolled end to end (every tile showing its decoded preview),
// every file's preview read both ways, file by file (`read_blob_data`, Base64 to bytes and the
// decode to tile size, against the fetch and the same decode). Prints the app's time, the
// baseline's and their ratio for both (goal: at most 1.5x each), one preview's steps on both
// paths, the peak memory of the web process (VmHWM; goal: at most 600 MB with 2,000 photos), `cat`
// of the same files, and the machine's load during each part.
//
//   bench_library_previews [--in-turn=N] [files=200] [screenshot.png]
//
// With --in-turn, N of the files (spread evenly over the folder) are read both ways in turn rather
// than every file: reading both ways takes as long again as the grid. With a screenshot path it
// also saves the screen at the end (ImageMagick's `import`).
// Needs the test hooks build, an X display of at least 1760 x 1320 (xvfb-run -s '-screen 0
// 1920x1440x24'), xdotool, node with web/node_modules (the stand-in), vips and
// gnome-keyring-daemon. The stand-in and the file server take free ports and
// the app is told the stand-in's origins at run time, so it runs beside the app and other test runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "bench_timing.hpp"
#include "e2e/app_driver.hpp"
#include "e2e/stand_in_session.hpp"
#include "support/photo_fixtures.hpp"
#include "support/shell_command.hpp"

namespace {

using namespace velmora;
using testing::RunningApp;
using testing::run_shell;
using testing::shell_quoted;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The tiles of a first screen, as the goal counts them, and a window size whose grid shows at
// least that many (six columns of four rows); the X screen must be at least as large.
constexpr int first_screen_tiles = 24;
constexpr int window_width = 1760;
constexpr int window_height = 1320;
// Rounds of the first screen's baseline and app in turn.
constexpr int first_screen_rounds = 2;

std::string load_average()
{
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen + " (" + std::to_string(std::thread::hardware_concurrency()) + " cores)";
}

// The lowest and highest one-minute load average seen while a part of the run went on.
struct LoadSpan {
    double low = 1e9;
    double high = -1;

    void sample()
    {
        std::ifstream file("/proc/loadavg");
        double one = -1;
        file >> one;
        low = std::min(low, one);
        high = std::max(high, one);
    }
    void merge(LoadSpan const& other)
    {
        low = std::min(low, other.low);
        high = std::max(high, other.high);
    }
    std::string text() const
    {
        char line[64];
        std::snprintf(line, sizeof line, "%.1f to %.1f", low, high);
        return line;
    }
};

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
// preview (each one that does is remembered in `window.__benchSeen`, its file name, the image's
// text, in `window.__benchNames` by item id), and, when they all do
// and `scroll` is set, a move one screen further.
std::string look_at_grid(bool scroll)
{
    return std::string(R"js(
const list = document.querySelector('[aria-label="Local images"]');
if (!list) return { onScreen: 0, complete: false, seen: 0, atEnd: false };
const box = list.getBoundingClientRect();
const seen = (window.__benchSeen ??= new Set());
const names = (window.__benchNames ??= {});
let onScreen = 0;
let complete = true;
for (const tile of list.querySelectorAll('[data-media-id]')) {
  const rect = tile.getBoundingClientRect();
  if (rect.bottom <= box.top || rect.top >= box.bottom) continue;
  onScreen += 1;
  const image = tile.querySelector('img');
  if (image && image.complete && image.naturalWidth > 0) {
    seen.add(tile.dataset.mediaId);
    names[tile.dataset.mediaId] = image.alt;
  }
  else complete = false;
}
const atEnd = list.scrollTop + list.clientHeight >= list.scrollHeight - 2;
if ()js")
        + (scroll ? "true" : "false") + R"js( && onScreen > 0 && complete && !atEnd) list.scrollTop += list.clientHeight;
return { onScreen, complete: onScreen > 0 && complete, seen: seen.size, atEnd };
)js";
}

// Serves the files of one folder over HTTP on 127.0.0.1 (a free port), to any origin, as a plain
// page would get them from a local web server. One connection at a time; stops with the object.
class FileServer {
public:
    explicit FileServer(fs::path folder) : m_folder(std::move(folder))
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(m_fd, 16) != 0)
            throw std::runtime_error("the file server could not listen");
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_origin = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
        m_thread = std::thread([this] { serve(); });
    }
    ~FileServer()
    {
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_thread.join();
    }
    std::string const& origin() const { return m_origin; }

private:
    void serve()
    {
        while (true) {
            int client = ::accept(m_fd, nullptr, nullptr);
            if (client < 0)
                return;
            std::string request;
            char chunk[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                auto got = ::read(client, chunk, sizeof chunk);
                if (got <= 0)
                    break;
                request.append(chunk, static_cast<std::size_t>(got));
            }
            auto start = request.find(' ') + 1;
            auto name = request.substr(start, request.find(' ', start) - start);
            auto body = name.find("..") == std::string::npos ? read_all(m_folder / name.substr(1)) : std::string();
            std::string head = std::string(body.empty() ? "HTTP/1.1 404 Not Found" : "HTTP/1.1 200 OK")
                + "\r\nContent-Type: image/jpeg\r\nAccess-Control-Allow-Origin: *\r\nCache-Control: no-store\r\nConnection: close\r\n"
                  "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
            (void)!::write(client, head.data(), head.size());
            for (std::size_t sent = 0; sent < body.size();) {
                auto wrote = ::write(client, body.data() + sent, body.size() - sent);
                if (wrote <= 0)
                    break;
                sent += static_cast<std::size_t>(wrote);
            }
            ::close(client);
        }
    }

    fs::path m_folder;
    int m_fd = -1;
    std::string m_origin;
    std::thread m_thread;
};

// Page script: `copyOf(blob)` decodes a 6000 x 4000 photo once, straight to the tile size (the
// longest edge the app's tiles use), and draws and encodes it as a small JPEG, as the app does
// with its preview bytes; it resolves to the milliseconds of the decode and of the encode.
// `appPreview(id)` is the app's path for one item (the native read, Base64 to bytes as the page
// does it, the copy) and `baselinePreview(name)` the baseline's for one file (the fetch, the
// copy); each resolves to its steps' milliseconds and its whole time.
constexpr char const* tile_copy_script = R"js(
const edge = Math.round(320 * Math.min(2, devicePixelRatio || 1));
async function copyOf(blob) {
  const width = edge;
  const height = Math.round(edge * 4000 / 6000);
  const started = performance.now();
  const bitmap = await createImageBitmap(blob, { imageOrientation: 'from-image', resizeWidth: width, resizeHeight: height, resizeQuality: 'high' });
  const decoded = performance.now();
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext('2d');
  context.imageSmoothingQuality = 'high';
  context.drawImage(bitmap, 0, 0, width, height);
  bitmap.close();
  const copy = await new Promise((resolve) => canvas.toBlob(resolve, 'image/jpeg', 0.85));
  canvas.width = 0;
  canvas.height = 0;
  if (!copy) throw new Error('no copy');
  return [decoded - started, performance.now() - decoded];
}
function bytesOf(text) {
  if (typeof Uint8Array.fromBase64 === 'function') return Uint8Array.fromBase64(text);
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let index = 0; index < binary.length; index += 1) bytes[index] = binary.charCodeAt(index);
  return bytes;
}
async function appPreview(id) {
  const started = performance.now();
  const reply = await window.__VELMORA__.invoke('read_blob_data', { imageId: id });
  const held = performance.now();
  const bytes = bytesOf(reply.data);
  const decoded = performance.now();
  const [decode, encode] = await copyOf(new Blob([bytes], { type: 'image/jpeg' }));
  return { request: held - started, base64: decoded - held, decode, encode, app: performance.now() - started };
}
async function baselinePreview(name) {
  const started = performance.now();
  const blob = await (await fetch(origin + '/' + name, { cache: 'no-store' })).blob();
  const fetched = performance.now();
  const [decode, encode] = await copyOf(blob);
  return { fetch: fetched - started, baselineDecode: decode, baselineEncode: encode, baseline: performance.now() - started };
}
)js";

// Starts `body` (an async function's body, after tile_copy_script and `origin`) in the page and
// waits for its result: a script's answer may take no longer than the control socket waits, so
// the result lands in window.__benchResult and is polled, the machine's load sampled meanwhile.
// A thrown error fails the run.
Json run_in_page(RunningApp& app, std::string const& origin, std::string const& body, std::string const& what, LoadSpan& load)
{
    auto script = "window.__benchResult = null; (async () => { const origin = " + dump_json(Json(origin)) + ";\n" + tile_copy_script + body
        + "\n})().then((result) => { window.__benchResult = { result }; }, (error) => { window.__benchResult = { error: String(error) }; });\nreturn true;";
    load.sample();
    if (auto started = app.eval(script); !started)
        throw std::runtime_error(what + " did not start: " + started.error());
    while (true) {
        testing::sleep_ms(250);
        load.sample();
        auto outcome = app.eval("return window.__benchResult;");
        if (!outcome)
            throw std::runtime_error(what + " failed: " + outcome.error());
        if (outcome->is_object() && outcome->contains("error"))
            throw std::runtime_error(what + " failed: " + (*outcome)["error"].get<std::string>());
        if (outcome->is_object())
            return (*outcome)["result"];
    }
}

// The baseline for the first `count` files, fetched from the local server one at a time and each
// decoded once to the tile size: its time in seconds.
double run_baseline(RunningApp& app, std::string const& origin, int count, LoadSpan& load)
{
    auto body = "const count = " + std::to_string(count) + R"js(;
const started = performance.now();
for (let index = 0; index < count; index += 1) await baselinePreview('IMG_' + String(index).padStart(5, '0') + '.jpg');
return (performance.now() - started) / 1000;
)js";
    return run_in_page(app, origin, body, "the baseline", load).get<double>();
}

// One preview's steps, summed over files, in milliseconds.
struct Steps {
    double request = 0, base64 = 0, decode = 0, encode = 0, app = 0;
    double fetch = 0, baseline_decode = 0, baseline_encode = 0, baseline = 0;
    double small = 0;
    int files = 0;
    bool from_base64 = false;

    void add(Json const& file)
    {
        request += file["request"].get<double>();
        base64 += file["base64"].get<double>();
        decode += file["decode"].get<double>();
        encode += file["encode"].get<double>();
        app += file["app"].get<double>();
        fetch += file["fetch"].get<double>();
        baseline_decode += file["baselineDecode"].get<double>();
        baseline_encode += file["baselineEncode"].get<double>();
        baseline += file["baseline"].get<double>();
        small += file["small"].get<double>();
        files += 1;
    }
};

// Both paths for the given files (pairs of item id and file name), in turn file by file: the app's
// (`read_blob_data` until the page holds the reply's value, Base64 to bytes, the decode to tile
// size and the copy's encode) and the baseline's (the fetch of the bytes, the same decode and
// encode), the app's first for even `first_index` + position and the baseline's first otherwise,
// so neither path always follows the other; then the round trip of a command with a small answer.
// Each file's steps in milliseconds.
Json run_in_turn(RunningApp& app, std::string const& origin, Json const& files, int first_index, LoadSpan& load)
{
    auto body = "const files = " + dump_json(files) + "; const firstIndex = " + std::to_string(first_index) + R"js(;
const results = [];
for (const [position, [id, name]] of files.entries()) {
  const appFirst = (firstIndex + position) % 2 === 0;
  const first = appFirst ? await appPreview(id) : await baselinePreview(name);
  const second = appFirst ? await baselinePreview(name) : await appPreview(id);
  const started = performance.now();
  await window.__VELMORA__.invoke('list_import_sources', {});
  results.push({ ...first, ...second, small: performance.now() - started });
}
return { results, fromBase64: typeof Uint8Array.fromBase64 === 'function' };
)js";
    return run_in_page(app, origin, body, "the previews in turn", load);
}

// The first `count` tiles of the grid, in grid order, all show a decoded preview.
std::string first_tiles_decoded(int count)
{
    return "const tiles = [...document.querySelectorAll('[aria-label=\"Local images\"] [data-media-id]')].slice(0, " + std::to_string(count)
        + "); return tiles.length === " + std::to_string(count)
        + " && tiles.every((tile) => { const image = tile.querySelector('img'); return !!image && image.complete && image.naturalWidth > 0; });";
}

double time_cat(fs::path const& folder)
{
    auto start = Clock::now();
    auto read = run_shell("cat " + shell_quoted(folder.string()) + "/*.jpg > /dev/null");
    if (read.status != 0)
        throw std::runtime_error("cat failed");
    return bench::seconds_since(start);
}


// The app started against the stand-in, told to answer the folder dialog with `folder`, its
// window sized so that the grid's first screen holds 24 tiles, the library ready to pick.
testing::StandInCase open_library(fs::path const& folder)
{
    auto opening = testing::start_stand_in_case();
    if (!opening)
        throw std::runtime_error(opening.error());
    auto& app = *opening->app;
    if (auto answered = app.request(Json { { "op", "answer_dialogs" }, { "paths", Json::array({ folder.string() }) } }); !answered)
        throw std::runtime_error(answered.error());
    if (!testing::wait_for_script(app, "return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Select folders' && !b.disabled);", 20000))
        throw std::runtime_error("no Select folders button: " + app.standard_error());
    // The window is sized to its screen's work area at start; the first screen must hold 24 tiles.
    auto title = app.state().value("title", std::string());
    auto sized = app.run_tool({ "xdotool", "search", "--onlyvisible", "--name", "^" + title + "$", "windowsize", "--sync", "%@",
        std::to_string(window_width), std::to_string(window_height) });
    if (sized.status != 0 || !testing::wait_for_script(app, "return Math.abs(window.innerWidth - " + std::to_string(window_width) + ") <= 32;", 10000))
        throw std::runtime_error("could not make the window " + std::to_string(window_width) + " x " + std::to_string(window_height)
            + " (run under xvfb-run -s '-screen 0 1920x1440x24'): " + sized.standard_error);
    return std::move(*opening);
}

// The grid watched from the folder's pick: seconds after it (negative when not seen).
struct GridWatch {
    double tiles_at = -1;
    double first_tiles_at = -1;
    double first_screen_at = -1;
    double every_tile_at = -1;
    int on_first_screen = 0;
    int seen = 0;
    LoadSpan load;
};

// Picks the folder and watches the grid until its first `first_screen_tiles` tiles show their
// previews, or, with `to_the_end`, scrolls it a screen at a time until every tile has shown one.
GridWatch pick_and_watch(RunningApp& app, int count, bool to_the_end, double give_up_after)
{
    GridWatch watch;
    watch.load.sample();
    auto picked = Clock::now();
    if (auto clicked = app.eval(click_button("Select folders")); !clicked || *clicked != Json(true))
        throw std::runtime_error("could not click Select folders");
    int const first_count = std::min(count, first_screen_tiles);
    while (bench::seconds_since(picked) < give_up_after) {
        auto look = app.eval(look_at_grid(to_the_end && watch.first_screen_at >= 0));
        if (!look)
            throw std::runtime_error(look.error());
        double now = bench::seconds_since(picked);
        watch.load.sample();
        watch.seen = (*look)["seen"].get<int>();
        if (watch.tiles_at < 0 && (*look)["onScreen"].get<int>() > 0)
            watch.tiles_at = now;
        if (watch.first_tiles_at < 0) {
            auto decoded = app.eval(first_tiles_decoded(first_count));
            if (decoded && *decoded == Json(true))
                watch.first_tiles_at = bench::seconds_since(picked);
        }
        if (watch.first_screen_at < 0 && (*look)["complete"] == Json(true)) {
            watch.first_screen_at = now;
            watch.on_first_screen = (*look)["onScreen"].get<int>();
        }
        if (!to_the_end && watch.first_tiles_at >= 0 && watch.first_screen_at >= 0)
            break;
        if (watch.seen >= count) {
            watch.every_tile_at = now;
            break;
        }
        testing::sleep_ms(100);
    }
    return watch;
}

// The first screen is timed in two rounds, so the median here is the mean of the two in the middle,
// not the upper one that `bench::median` takes.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    auto middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

int run(int count, int in_turn, std::string const& screenshot)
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
    testing::make_camera_jpegs(folder, count, std::min(count, 8));
    std::uintmax_t bytes = 0;
    for (auto const& entry : fs::directory_iterator(folder))
        bytes += entry.file_size();
    std::printf("generated %d 6000x4000 JPEGs, %.1f MB each on average, in %.1f s\n", count, bytes / 1e6 / count, bench::seconds_since(generating));
    double const cat_before = time_cat(folder);
    FileServer files(folder);
    int const first_count = std::min(count, first_screen_tiles);
    // Generous: on a machine at a load of 45 on 8 cores a 24-megapixel preview took about 25 s.
    double const give_up_after = 120.0 + 60.0 * count;

    // The first screen, baseline and app in turn: each round a fresh app (its first pick of the
    // folder is what a user sees), the baseline for the first files in its page before the pick.
    // The last round's app goes on to every tile and to the previews in turn below.
    std::vector<double> baseline_firsts, app_firsts;
    std::optional<testing::StandInCase> opened;
    GridWatch grid;
    for (int round = 1; round <= first_screen_rounds; ++round) {
        opened.reset();
        opened.emplace(open_library(folder));
        auto& app = *opened->app;
        LoadSpan baseline_load;
        baseline_firsts.push_back(run_baseline(app, files.origin(), first_count, baseline_load));
        std::printf("first screen, round %d: baseline %d files %.2f s (load %s)\n", round, first_count, baseline_firsts.back(),
            baseline_load.text().c_str());
        bool const last_round = round == first_screen_rounds;
        grid = pick_and_watch(app, count, last_round, give_up_after);
        if (grid.first_tiles_at < 0)
            throw std::runtime_error("the first " + std::to_string(first_count) + " tiles never showed their previews (the first screen held "
                + std::to_string(grid.on_first_screen) + " tiles)");
        app_firsts.push_back(grid.first_tiles_at);
        std::printf("first screen, round %d: app first %d tiles decoded %.2f s after the pick, tiles shown (folder scanned) %.2f s (load %s)\n",
            round, first_count, grid.first_tiles_at, grid.tiles_at, grid.load.text().c_str());
    }
    auto& app = *opened->app;
    if (grid.every_tile_at < 0) {
        std::printf("every tile shown a preview        NOT REACHED in %.0f s (%d of %d seen)\n", give_up_after, grid.seen, count);
        return 1;
    }
    // Read before the previews in turn, so that the peaks are the grid's own.
    auto ours = app_processes(app);
    long const web_peak = peak_kb(ours, "WebKitWebProces");
    long const network_peak = peak_kb(ours, "WebKitNetworkPr");
    long const ui_peak = peak_kb(ours, "velmora");
    std::printf("every tile shown a preview        %8.2f s  (%.1f ms per photo, grid scrolled end to end, load %s)\n", grid.every_tile_at,
        1000 * grid.every_tile_at / count, grid.load.text().c_str());

    // Per preview: the files read both ways in turn, after the first file read both ways untimed
    // (each path's own warm-up: the file server's first connection, the first fetch).
    auto named = app.eval("return Object.entries(window.__benchNames ?? {}).sort((a, b) => (a[1] < b[1] ? -1 : a[1] > b[1] ? 1 : 0));");
    if (!named || !named->is_array() || static_cast<int>(named->size()) != count)
        throw std::runtime_error("the grid did not name every file");
    LoadSpan turn_load;
    run_in_turn(app, files.origin(), Json::array({ (*named)[0] }), 0, turn_load);
    turn_load = {};
    Steps steps;
    int const block = 10;
    for (int start = 0; start < in_turn; start += block) {
        LoadSpan block_load;
        Json slice = Json::array();
        for (int index = start; index < std::min(in_turn, start + block); ++index)
            slice.push_back((*named)[static_cast<std::size_t>(index) * count / in_turn]);
        auto outcome = run_in_turn(app, files.origin(), slice, start, block_load);
        for (auto const& file : outcome["results"])
            steps.add(file);
        steps.from_base64 = outcome["fromBase64"] == Json(true);
        turn_load.merge(block_load);
        std::printf("previews in turn: %d of %d, app %.0f ms, baseline %.0f ms a photo so far (load %s)\n", steps.files, in_turn,
            steps.app / steps.files, steps.baseline / steps.files, block_load.text().c_str());
    }
    if (!screenshot.empty()) {
        auto shot = app.run_tool({ "import", "-window", "root", screenshot });
        std::printf("screenshot: %s (%s)\n", screenshot.c_str(), shot.status == 0 ? "saved" : "failed");
    }
    app.quit();
    opened.reset();
    double const cat_after = time_cat(folder);

    double const app_first = median(app_firsts);
    double const baseline_first = median(baseline_firsts);
    std::printf("first %d tiles decoded            %8.2f s (median of %d); baseline %.2f s for %d files (median of %d); ratio %.2fx (goal <= 1.5x)\n",
        first_screen_tiles, app_first, first_screen_rounds, baseline_first, first_count, first_screen_rounds, app_first / baseline_first);
    std::printf("full first screen (%3d previews)  %8.2f s (last round)\n", grid.on_first_screen, grid.first_screen_at);
    std::printf("per preview, in turn, %d files    app %.1f ms, baseline %.1f ms a photo; ratio %.2fx (goal <= 1.5x; load %s)\n", steps.files,
        steps.app / steps.files, steps.baseline / steps.files, steps.app / steps.baseline, turn_load.text().c_str());
    auto mean = [&](double sum) { return sum / steps.files; };
    std::printf("one preview, mean of %d files (ms): app: request to reply value %.0f, Base64 to bytes %.0f%s, decode %.0f, encode %.0f;"
                " baseline: fetch %.0f, decode %.0f, encode %.0f; a small command's round trip %.0f\n",
        steps.files, mean(steps.request), mean(steps.base64), steps.from_base64 ? "" : " (atob)", mean(steps.decode), mean(steps.encode),
        mean(steps.fetch), mean(steps.baseline_decode), mean(steps.baseline_encode), mean(steps.small));
    std::printf("cat of the same files             %8.2f s before the app, %.2f s after\n", cat_before, cat_after);
    std::printf("ratio every tile / cat (before)   %8.1fx\n", grid.every_tile_at / cat_before);
    std::printf("peak memory (VmHWM), %d photos    web process %.0f MB (goal <= 600 MB with 2,000), network process %.0f MB, UI process %.0f MB\n",
        count, web_peak / 1024.0, network_peak / 1024.0, ui_peak / 1024.0);
    std::printf("load at end: %s\n", load_average().c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Line by line, so a long run shows its progress when its output goes to a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    int in_turn = 0;
    if (!arguments.empty() && arguments.front().rfind("--in-turn=", 0) == 0) {
        in_turn = std::atoi(arguments.front().c_str() + 10);
        arguments.erase(arguments.begin());
    }
    int const count = !arguments.empty() ? std::atoi(arguments[0].c_str()) : 200;
    std::string const screenshot = arguments.size() > 1 ? arguments[1] : "";
    if (count <= 0 || in_turn < 0) {
        std::fprintf(stderr, "usage: bench_library_previews [--in-turn=N] [files=200] [screenshot.png]\n");
        return 2;
    }
    try {
        return run(count, in_turn == 0 ? count : std::min(in_turn, count), screenshot);
    } catch (std::exception const& error) {
        std::fprintf(stderr, "bench failed: %s\n", error.what());
        return 1;
    }
}
