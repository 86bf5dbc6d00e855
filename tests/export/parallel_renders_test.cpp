// Renders on several threads at once, as an export (one render a core), previews and uploads make
// them. libvips reaches liborc's run-time compiler through two entry points, one that compiles a
// program and one that frees it; liborc 0.4.33 hands out and frees the code memory behind them
// without holding its own lock. libvips compiles under a lock of its own but frees without one, so
// a free beside a compile or another free can crash the process or run another program's code.
// This test program defines both entry points itself, in front of liborc's, and counts the
// threads inside them at one moment before passing the call on.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <dlfcn.h>
#include <latch>
#include <mutex>
#include <orc/orc.h>
#include <string>
#include <thread>
#include <vector>

#include "export/render_image.hpp"
#include "support/photo_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace {

struct OrcCalls {
    std::mutex mutex;
    std::condition_variable entered;
    int inside = 0;
    int most_inside = 0;
    // Set while the first free to come should wait for a second thread to come in beside it.
    bool waiting_for_company = false;
};

OrcCalls& orc_calls()
{
    static OrcCalls calls;
    return calls;
}

// The first free after `expect_company` holds on until another thread is inside liborc too, so
// that renders which can meet there meet in every run, not only when their timing happens to line
// up. Only a free waits: libvips compiles holding its lock, which the other renders wait for. A
// free that finds no company in time stops the waiting for good.
void expect_company()
{
    std::scoped_lock lock(orc_calls().mutex);
    orc_calls().waiting_for_company = true;
}

enum class Company { AwaitedHere, NotAwaited };

template <typename Call>
auto counted(Company company, Call&& call)
{
    auto& calls = orc_calls();
    {
        std::unique_lock lock(calls.mutex);
        calls.most_inside = std::max(calls.most_inside, ++calls.inside);
        calls.entered.notify_all();
        if (company == Company::AwaitedHere && calls.waiting_for_company) {
            calls.entered.wait_for(lock, std::chrono::seconds(5), [&] { return calls.inside > 1; });
            calls.waiting_for_company = false;
        }
    }
    struct Leave {
        OrcCalls& calls;
        ~Leave()
        {
            std::scoped_lock lock(calls.mutex);
            --calls.inside;
        }
    } leave { calls };
    return call();
}

template <typename Function>
Function next_definition(char const* name)
{
    auto* found = reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
    if (found == nullptr)
        std::abort();
    return found;
}

} // namespace

extern "C" OrcCompileResult orc_program_compile(OrcProgram* program)
{
    static auto const liborc = next_definition<OrcCompileResult (*)(OrcProgram*)>("orc_program_compile");
    return counted(Company::NotAwaited, [&] { return liborc(program); });
}

extern "C" void orc_program_free(OrcProgram* program)
{
    static auto const liborc = next_definition<void (*)(OrcProgram*)>("orc_program_free");
    counted(Company::AwaitedHere, [&] { liborc(program); });
}

namespace velmora::exports {
namespace {

// Small photos, resized the ways an export, an upload and a preview resize them; each thread
// renders every one several times, and each output must be the one a render alone made.
TEST(ParallelRenders, NoTwoThreadsAreEverInsideLibOrcAtOnceAndEachOutputIsTheLoneRendersOwn)
{
    ::velmora::testing::TempDir temporary;
    // Photos are opened by the path the library resolved, through no link.
    auto const dir = std::filesystem::canonical(temporary.path());
    struct Case {
        char const* name;
        int width;
        int height;
        std::uint32_t max_edge;
        RenderOptions options;
    };
    Case const cases[] = {
        { "export.jpg", 77, 51, 40, {} },
        { "upload.jpg", 60, 72, 33, { .orientation = Orientation::Upright } },
        { "preview.jpg", 50, 64, 21, { .purpose = Purpose::Preview } },
    };
    std::vector<std::string> alone;
    for (auto const& c : cases) {
        ::velmora::testing::make_jpeg(dir / c.name, c.width, c.height);
        auto rendered = render_image({ dir / c.name, "photo", dir / c.name }, c.max_edge, c.options);
        ASSERT_TRUE(rendered) << c.name << ": " << rendered.error();
        alone.push_back(rendered->bytes);
    }

    expect_company();
    constexpr int threads_at_once = 6;
    constexpr int rounds = 4;
    std::latch start(threads_at_once);
    std::vector<std::vector<std::string>> outputs(threads_at_once);
    std::vector<std::thread> threads;
    for (int thread = 0; thread < threads_at_once; ++thread) {
        threads.emplace_back([&, thread] {
            start.arrive_and_wait();
            for (int round = 0; round < rounds; ++round) {
                for (auto const& c : cases) {
                    auto rendered = render_image({ dir / c.name, "photo", dir / c.name }, c.max_edge, c.options);
                    outputs[thread].push_back(rendered ? rendered->bytes : "failed: " + rendered.error());
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();

    {
        std::scoped_lock lock(orc_calls().mutex);
        EXPECT_LE(orc_calls().most_inside, 1) << "threads inside liborc's compiler at one moment";
    }
    for (int thread = 0; thread < threads_at_once; ++thread) {
        ASSERT_EQ(outputs[thread].size(), rounds * std::size(cases));
        for (std::size_t i = 0; i < outputs[thread].size(); ++i) {
            SCOPED_TRACE(cases[i % std::size(cases)].name);
            EXPECT_EQ(outputs[thread][i], alone[i % std::size(cases)]);
        }
    }
}

} // namespace
} // namespace velmora::exports
