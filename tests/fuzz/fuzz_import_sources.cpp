// "import-sources.json" edited by hand, read as the library reads it at its first use in a run.
#include "common/app_dirs.hpp"
#include "fuzz_support.hpp"
#include "local_files/import_sources.hpp"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    (void)fuzzing::private_folder();
    static auto const file = local_files::import_sources_path();
    if (!file)
        std::abort();
    fuzzing::write_file(*file, data, size);
    local_files::LocalFileStore store;
    auto sources = local_files::list_import_sources(store);
    if (sources) {
        for (auto const& source : *sources)
            (void)local_files::import_source_to_json(source);
    }
    return 0;
}
