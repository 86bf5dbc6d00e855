/*
 * Finds the ExifTool program for this process and wraps the long-lived server that runs it.
 * resolve_exiftool_path tries the shipped copy under the executable's resource folder, then the
 * development folder fixed at build time, then the bare name "exiftool" when the environment
 * allows it. locate_exiftool repeats this search on every call and returns an adapter that
 * forwards runs to shared_exiftool_server for the path found. Only x86-64 and AArch64 builds
 * compile.
 */
#include "metadata/exiftool_location.hpp"

#include <cstdlib>
#include <system_error>

#include "metadata/exiftool_server.hpp"
#include "metadata/messages.hpp"

#ifndef VELMORA_DEVELOPMENT_RESOURCE_DIR
#error "VELMORA_DEVELOPMENT_RESOURCE_DIR must name the development resource folder"
#endif

namespace velmora::metadata {
namespace {

#if defined(__x86_64__)
constexpr char const* platform_folder = "linux-x86_64";
#elif defined(__aarch64__)
constexpr char const* platform_folder = "linux-aarch64";
#else
#error "no ExifTool platform folder for this architecture"
#endif

// Hands each operation the long-lived ExifTool of the program found, which outlives it.
class SharedExifTool final : public ExifTool {
public:
    // Holds only a pointer and owns nothing, so the server must outlive the adapter.
    explicit SharedExifTool(ExifTool& server) : m_server(&server) {}
    Result<ProcessOutput> run(std::vector<std::string> const& arguments, std::size_t keep_output_bytes) override
    {
        return m_server->run(arguments, keep_output_bytes);
    }
    Result<ProcessOutput> run_within(std::vector<std::string> const& arguments, std::chrono::milliseconds limit) override
    {
        return m_server->run_within(arguments, limit);
    }
    std::size_t parallel_runs() const override { return m_server->parallel_runs(); }

private:
    ExifTool* m_server;
};

bool is_existing_file(std::filesystem::path const& path)
{
    std::error_code error;
    // Any filesystem error counts as not present, so an unreadable candidate is skipped instead of
    // failing the search.
    return std::filesystem::is_regular_file(path, error); // follows links
}

} // namespace

std::filesystem::path shipped_exiftool_relative_path()
{
    // On x86-64 this gives bin/exiftool/linux-x86_64/exiftool.
    return std::filesystem::path("bin") / "exiftool" / platform_folder / "exiftool";
}

std::optional<std::filesystem::path> program_resource_dir()
{
    std::error_code error;
    // On Linux, /proc/self/exe names the running executable; when it cannot be read there is no
    // resource folder, and the shipped copy is not tried.
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !executable.has_parent_path())
        return std::nullopt;
    return executable.parent_path() / "resources";
}

Result<std::filesystem::path> resolve_exiftool_path(ExifToolSearch const& search)
{
    if (search.resource_dir) {
        auto shipped = *search.resource_dir / shipped_exiftool_relative_path();
        if (is_existing_file(shipped))
            return shipped;
    }
    auto development = search.development_resource_dir / shipped_exiftool_relative_path();
    // The development path is built first but used only when a folder was configured; an empty
    // folder would leave just the relative bin/exiftool/... path.
    if (!search.development_resource_dir.empty() && is_existing_file(development))
        return development;
    // Exactly "1": a stray " 1" or "true" must not quietly switch to whatever is on the path.
    if (search.allow_system && *search.allow_system == "1")
        return std::filesystem::path("exiftool");
    return fail(messages::exiftool_missing);
}

ExifToolSearch exiftool_search_of_this_process()
{
    ExifToolSearch search;
    search.resource_dir = program_resource_dir();
    search.development_resource_dir = VELMORA_DEVELOPMENT_RESOURCE_DIR;
    // The raw value is kept as it is; resolve_exiftool_path decides whether it is exactly "1".
    if (char const* value = std::getenv("VL_DESKTOP_ALLOW_SYSTEM_EXIFTOOL"))
        search.allow_system = std::string(value);
    return search;
}

Result<std::unique_ptr<ExifTool>> locate_exiftool()
{
    auto program = resolve_exiftool_path(exiftool_search_of_this_process());
    if (!program)
        return std::unexpected(program.error());
    // Each call creates a fresh adapter that forwards to whatever server shared_exiftool_server
    // returns for the resolved path.
    return std::make_unique<SharedExifTool>(shared_exiftool_server(*program));
}

} // namespace velmora::metadata
