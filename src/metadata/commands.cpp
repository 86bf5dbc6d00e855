#include "metadata/commands.hpp"

namespace velmora::metadata {

std::vector<app::CommandSpec> command_specs()
{
    using app::ExecutionClass;
    auto pending = [](std::string_view name) { return [name](Json const&, app::AppContext&) { return app::command_not_available(name); }; };
    return {
        { "read_blob_data", ExecutionClass::Blocking, pending("read_blob_data") },
        { "read_exif", ExecutionClass::Blocking, pending("read_exif") },
        { "read_exif_batch", ExecutionClass::Blocking, pending("read_exif_batch") },
        { "write_exif", ExecutionClass::Blocking, pending("write_exif") },
    };
}

} // namespace velmora::metadata
