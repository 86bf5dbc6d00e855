#pragma once
// Running ExifTool as a child process. The program is started from an argument vector (never
// through a shell), with standard input on /dev/null; standard output and standard error are
// drained together so a chatty run can never block on a full pipe. A run is bounded in time and
// in what it may print: past either bound its process is killed and the run fails with a text
// saying why, so a hung or flooding program holds neither a request nor the memory for ever.
//
// `ExifTool` is the seam between the metadata work and the process: the work asks it to run one
// argument list and gets the raw outcome back. `ExifToolProcess` is the real one; tests point it at
// a scripted stand-in. Any thread; several runs may go on at once (each owns its pipes).
//
// Every run is known to a `RunningChildren` list, so quitting can end a run that hangs: each child
// leads a process group of its own, which is signalled as a whole.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <mutex>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

#include "common/result.hpp"

namespace velmora::metadata {

// What one finished run left behind.
struct ProcessOutput {
    // The exit status as text when the program did not exit normally ("signal 9"), else the number.
    std::string status_text;
    bool succeeded = false; // exited with status 0
    int exit_code = -1;     // the exit status, or -1 when ended by a signal
    std::string standard_output;
    // Every byte written to standard output, also those beyond the kept ones.
    std::uint64_t standard_output_length = 0;
    std::string standard_error;
};

inline constexpr std::size_t keep_all_output = std::numeric_limits<std::size_t>::max();

// The bounds of one run.
struct RunLimits {
    // Long enough for the slowest real work (a batch over slow disks), short of for ever.
    std::chrono::milliseconds answer_limit { 120'000 };
    // Both outputs together: far above the largest real output (a 25 MiB DNG preview, the JSON
    // of a batch of 40 files), far below what would endanger the program.
    std::uint64_t output_limit = 128ULL << 20;
};

// "ExifTool did not answer within 2 s; it was stopped and will be started afresh".
[[nodiscard]] std::string no_answer_text(std::chrono::milliseconds limit);
// "ExifTool printed more than 128 MiB for one request; it was stopped".
[[nodiscard]] std::string too_much_output_text(std::uint64_t limit);

class ExifTool {
public:
    virtual ~ExifTool() = default;

    // Runs the program once with `arguments` (each one argument, bytes passed unchanged) and waits
    // for it to end. Keeps at most about `keep_output_bytes` of standard output (whole read
    // chunks, so up to one chunk more) but counts all of it. Fails only when the program cannot
    // be started: "Failed to run ExifTool: " + the system's text, or + "the app is quitting".
    [[nodiscard]] virtual Result<ProcessOutput> run(std::vector<std::string> const& arguments, std::size_t keep_output_bytes = keep_all_output) = 0;

    // As `run`, with an answer limit of `limit` for this run instead of the usual one (a run that
    // must fail fast, such as one image's step of an export). A stand-in without limits of its
    // own runs it as `run`.
    [[nodiscard]] virtual Result<ProcessOutput> run_within(std::vector<std::string> const& arguments, std::chrono::milliseconds limit)
    {
        (void)limit;
        return run(arguments);
    }

    // How many runs gain from going on at once from several threads: the size of a pool of
    // long-lived processes. 1 (the default) means runs are best made one after another.
    [[nodiscard]] virtual std::size_t parallel_runs() const { return 1; }
};

// The children started by ExifToolProcess runs that have not ended yet. Any thread.
class RunningChildren {
public:
    struct StopTimes {
        std::chrono::milliseconds grace { 2000 };        // to finish on their own
        std::chrono::milliseconds after_terminate { 1000 }; // after SIGTERM, before SIGKILL
    };

    // From now on refuses new runs; gives the running ones `grace` to end, then terminates each
    // child's process group, and kills what is left after `after_terminate`. Returns when every
    // run has ended, or right after the kill.
    void stop(StopTimes times);

    // Registers a started child, unless stopping has begun: then the child's group is killed
    // at once and false is returned.
    [[nodiscard]] bool add(pid_t child);
    // The child has exited but is not reaped yet, so its id cannot have been reused by anyone.
    void remove(pid_t child);
    [[nodiscard]] bool stopping();

    // A long-lived child between two requests is idle: quitting ends it at once instead of
    // waiting for it. `begin_use` marks it busy, or refuses once stopping has begun; `end_use`
    // marks it idle again, or ends it and drops it from the list when stopping has begun (the
    // program is quitting, so the id is never signalled again).
    [[nodiscard]] bool begin_use(pid_t child);
    void end_use(pid_t child);

private:
    void signal_all(int signal);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::set<pid_t> m_children;
    std::set<pid_t> m_idle;
    bool m_stopping = false;
};

// The list every ExifToolProcess uses unless it is given another; quitting stops it.
RunningChildren& exiftool_children();

class ExifToolProcess final : public ExifTool {
public:
    // `program` is a path, or a bare name looked up on the search path.
    explicit ExifToolProcess(std::filesystem::path program, RunningChildren& children = exiftool_children(), RunLimits limits = {});

    [[nodiscard]] Result<ProcessOutput> run(std::vector<std::string> const& arguments, std::size_t keep_output_bytes = keep_all_output) override;
    [[nodiscard]] Result<ProcessOutput> run_within(std::vector<std::string> const& arguments, std::chrono::milliseconds limit) override;

    [[nodiscard]] std::filesystem::path const& program() const { return m_program; }

private:
    [[nodiscard]] Result<ProcessOutput> run_bounded(std::vector<std::string> const& arguments, std::size_t keep_output_bytes, RunLimits limits);

    std::filesystem::path m_program;
    RunningChildren* m_children;
    RunLimits m_limits;
};

// Starts `program` with `arguments` in a process group of its own, standard input from
// `input_fd` (or /dev/null when negative) and the outputs on the given descriptors; the child
// keeps descriptors 0-2 only. Fails with "Failed to run ExifTool: " + the system's text.
[[nodiscard]] Result<pid_t> spawn_exiftool(std::filesystem::path const& program, std::vector<std::string> const& arguments, int input_fd, int output_fd, int error_fd);

// The same for a child that would otherwise outlive this program: ExifTool in its "-stay_open"
// mode keeps waiting for arguments after its input closes, so when this program ends, even
// killed, the kernel kills the child too.
[[nodiscard]] Result<pid_t> spawn_exiftool_ending_with_program(std::filesystem::path const& program, std::vector<std::string> const& arguments, int input_fd, int output_fd, int error_fd);

// Fills the status fields of `output` from a wait status.
void record_status(int wait_status, ProcessOutput& output);

// One run whose standard output is wanted as text: output converted to valid UTF-8 (U+FFFD for
// each ill-formed sequence). A non-zero exit fails with ExifTool's trimmed error output, or
// "ExifTool failed with status " + status when that is blank.
[[nodiscard]] Result<std::string> run_exiftool(ExifTool& exiftool, std::vector<std::string> const& arguments);

// The failure text of a run that did not succeed (see run_exiftool).
[[nodiscard]] std::string failure_text(ProcessOutput const& output);

} // namespace velmora::metadata
