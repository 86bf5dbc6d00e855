// Folder scan benchmark: scans a generated photo tree of N and of 10N image files through the
// library's own scan, and in the same run lists the same trees with `find`, then prints
//   - project/find: how far the scan is from the cost of merely listing the regular files
//     (`find T -type f`, names only: no stat per file) -- the floor of a walk that reads no
//     sizes, for reference;
//   - project/find+size: against `find T -type f -printf '%s %p\n'`, which like the scan must
//     learn each file's length, so it does the same kind of system calls -- goal <= 1.2 at
//     N = 100,000;
//   - 10N/N: how the scan's time grows with the tree (between 10 and 12 when nothing is quadratic).
// Both `find` runs include starting the process, which dominates at small N.
// Times are the median of several warm runs; the first run of each warms the cache.
//
//   bench_local_files [N]      (default N = 2000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench_timing.hpp"
#include "local_files/local_file_store.hpp"
#include "local_files/scan_folder.hpp"
#include "photo_corpus.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace velmora;

constexpr int runs = 7;

// The generated trees hold tens of thousands of files; they go on every exit, failures included.
fs::path work_folder;
void remove_work_folder()
{
    std::error_code ignored;
    if (!work_folder.empty())
        fs::remove_all(work_folder, ignored);
}

template <typename F>
double median_ms(F&& run)
{
    run(); // warm the cache and the allocator
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back(1000 * bench::timed(run));
    return bench::median(times);
}

enum class FindPrints {
    Names,
    NamesAndSizes,
};

// Lists every regular file under `root` with find(1), output discarded; returns its exit status.
int run_find(fs::path const& root, FindPrints prints)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string program = "find";
    std::string type_flag = "-type";
    std::string type = "f";
    std::string root_text = root.string();
    std::string printf_flag = "-printf";
    std::string format = "%s %p\n";
    char* names_only[] = { program.data(), root_text.data(), type_flag.data(), type.data(), nullptr };
    char* with_sizes[] = { program.data(), root_text.data(), type_flag.data(), type.data(), printf_flag.data(), format.data(), nullptr };
    char** argv = prints == FindPrints::Names ? names_only : with_sizes;
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, "find", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Generates the corpus in a child process: its many small allocations would otherwise leave this
// process's heap fragmented and slow down the scans measured after it.
bench::CorpusCounts generate_in_child(fs::path const& corpus_root, std::size_t photos)
{
    int channel[2];
    if (::pipe(channel) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        try {
            auto counts = bench::generate_photo_corpus(corpus_root, photos);
            // Written back before timing, so the kernel's flushing of it does not land in the runs.
            ::sync();
            auto written = ::write(channel[1], &counts, sizeof counts);
            ::_exit(written == sizeof counts ? 0 : 1);
        } catch (std::exception const& error) {
            std::fprintf(stderr, "generating the corpus: %s\n", error.what());
        }
        ::_exit(1);
    }
    ::close(channel[1]);
    bench::CorpusCounts counts;
    auto got = ::read(channel[0], &counts, sizeof counts);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (child < 0 || got != sizeof counts || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "generating the corpus failed\n");
        std::exit(1);
    }
    return counts;
}

struct Measured {
    double project_ms = 0;
    double find_ms = 0;
    double find_sizes_ms = 0;
};

Measured measure(fs::path const& corpus_root, std::size_t photos)
{
    auto counts = generate_in_child(corpus_root, photos);
    auto tree = corpus_root / "tree";
    local_files::ImportSourceRecord source;
    source.id = "bench";
    source.name = "tree";
    source.kind = local_files::ImportSourceKind::Folder;
    source.root = tree;
    source.recursive = true;

    // A fresh library for each run, as at start-up, so every file gets a new id. Each store is
    // made and destroyed outside the timed part: the program never tears its library down.
    std::size_t items = 0;
    Measured measured;
    std::vector<double> times;
    for (int run = 0; run <= runs; ++run) {
        auto store = std::make_unique<local_files::LocalFileStore>();
        store->sources.with_lock([&](auto& sources) { sources[source.id] = source; }).value();
        auto start = std::chrono::steady_clock::now();
        auto scanned = local_files::scan_folder_source(*store, source);
        auto elapsed = 1000 * bench::seconds_since(start);
        if (!scanned) {
            std::fprintf(stderr, "scan failed: %s\n", scanned.error().c_str());
            std::exit(1);
        }
        items = scanned->items.size();
        if (run > 0) // the first run warms the cache
            times.push_back(elapsed);
    }
    measured.project_ms = bench::median(times);

    auto find_over_tree = [&](FindPrints prints) {
        return median_ms([&] {
            if (run_find(tree, prints) != 0) {
                std::fprintf(stderr, "find failed\n");
                std::exit(1);
            }
        });
    };
    measured.find_ms = find_over_tree(FindPrints::Names);
    measured.find_sizes_ms = find_over_tree(FindPrints::NamesAndSizes);
    std::printf("N=%-7zu %6zu entries, %4zu folders, %6zu items (corpus holds %zu)\n", photos, counts.entries, counts.folders,
        items, counts.items);
    std::printf("   project %8.2f ms   find %8.2f ms   find+size %8.2f ms   project/find %.2f   project/find+size %.2f\n",
        measured.project_ms, measured.find_ms, measured.find_sizes_ms, measured.project_ms / measured.find_ms,
        measured.project_ms / measured.find_sizes_ms);
    if (items != counts.items) {
        std::fprintf(stderr, "the scan found %zu items, the corpus holds %zu\n", items, counts.items);
        std::exit(1);
    }
    return measured;
}

} // namespace

int main(int argc, char** argv)
{
    std::size_t photos = 2000;
    if (argc > 1) {
        photos = std::strtoull(argv[1], nullptr, 10);
        if (photos == 0) {
            std::fprintf(stderr, "usage: %s [N]\n", argv[0]);
            return 2;
        }
    }
    auto pattern = (fs::temp_directory_path() / "velmora-scan-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    fs::path const work = pattern;
    work_folder = work;
    std::atexit(remove_work_folder);

    auto small = measure(work / "n", photos);
    auto large = measure(work / "10n", photos * 10);
    std::printf("growth 10N/N: project %.2f, find %.2f, find+size %.2f (about 10 when linear)\n",
        large.project_ms / small.project_ms, large.find_ms / small.find_ms, large.find_sizes_ms / small.find_sizes_ms);
    std::printf("goal: project/find+size <= 1.2 (warm cache); 10N/N between 10 and 12; project/find is for reference\n");
    return 0;
}
