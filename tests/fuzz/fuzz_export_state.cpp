// "export-state.json" edited by hand, loaded as every export command loads it; what loads is
// written back and must load again to the same state.
#include <cstdlib>

#include "export/export_state.hpp"
#include "fuzz_support.hpp"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto file = fuzzing::private_folder() / "export-state.json";
    fuzzing::write_file(file, data, size);
    auto state = exports::load_export_state(file);
    if (!state)
        return 0;
    if (!exports::save_export_state(file, *state))
        std::abort();
    auto again = exports::load_export_state(file);
    if (!again || again->records != state->records || again->confirmed_annotations != state->confirmed_annotations
        || again->last_destination_root != state->last_destination_root)
        std::abort();
    return 0;
}
