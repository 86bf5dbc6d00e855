#pragma once
// ExifTool kept running between requests (its "-stay_open" mode), so a metadata job does not pay
// for starting the program each time. A few processes are started on first use and kept for the
// program's life, and no longer: they end with it even when it is killed. Each request borrows
// one, sends its argument list followed by a numbered "-execute", and reads standard output up to
// the matching "{readyN}" line and standard error up to a numbered line echoed after the command,
// which also carries the command's exit status. The reply is the same `ProcessOutput` a one-shot
// run of the same arguments gives.
//
// A process that has died is started afresh on the next request; one that dies during a request
// fails that request as a one-shot run killed the same way would. A request that runs past the
// answer limit, or prints more than the output limit, kills its process and fails with a text
// saying so. Requests the argument file
// cannot carry unchanged (an argument with a line break, leading white space, ...), requests
// that keep only part of the output, and any request when the process cannot be started go to a
// one-shot run. Quitting ends idle processes at once and busy ones like any other run.
// Any thread.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "metadata/exiftool_runner.hpp"

namespace velmora::metadata {

// True when `argument` reaches ExifTool unchanged as one line of an argument file.
[[nodiscard]] bool fits_argument_file(std::string const& argument);

class ExifToolServer final : public ExifTool {
public:
    struct Options {
        std::size_t processes = 2;
        std::chrono::milliseconds answer_limit = RunLimits {}.answer_limit;
        std::uint64_t output_limit = RunLimits {}.output_limit;
    };

    ExifToolServer(std::filesystem::path program, Options options, RunningChildren& children = exiftool_children());
    ~ExifToolServer() override;
    ExifToolServer(ExifToolServer const&) = delete;
    ExifToolServer& operator=(ExifToolServer const&) = delete;

    [[nodiscard]] Result<ProcessOutput> run(std::vector<std::string> const& arguments, std::size_t keep_output_bytes = keep_all_output) override;
    [[nodiscard]] Result<ProcessOutput> run_within(std::vector<std::string> const& arguments, std::chrono::milliseconds limit) override;
    [[nodiscard]] std::size_t parallel_runs() const override { return std::max<std::size_t>(1, m_options.processes); }

    // The ids of the processes running now (idle or busy); for tests.
    [[nodiscard]] std::vector<pid_t> process_ids();

    struct Process;

private:
    [[nodiscard]] Result<ProcessOutput> run_request(std::vector<std::string> const& arguments, std::size_t keep_output_bytes,
        std::chrono::milliseconds answer_limit);
    [[nodiscard]] std::unique_ptr<Process> borrow();
    // Returns a slot (empty when its process ended) and forgets `used` as busy.
    void give_back(std::unique_ptr<Process> process, pid_t used);

    std::filesystem::path m_program;
    Options m_options;
    RunningChildren* m_children;
    ExifToolProcess m_one_shot;

    std::mutex m_mutex;
    std::condition_variable m_returned;
    std::vector<std::unique_ptr<Process>> m_idle; // null entries: no process started yet
    std::vector<pid_t> m_busy;
};

// The shared server for `program`, made on first use and kept for the program's life.
[[nodiscard]] ExifTool& shared_exiftool_server(std::filesystem::path const& program);

} // namespace velmora::metadata
