#include "app/command_table.hpp"

#include "app/args.hpp"
#include "auth/commands.hpp"
#include "export/commands.hpp"
#include "local_files/commands.hpp"
#include "mcp/commands.hpp"
#include "metadata/commands.hpp"

namespace velmora::app {
namespace {

// The page tells us when it releases an image's object URL. Nothing is cached natively for it,
// so the argument is read (to keep the command's contract) and dropped.
CommandResult revoke_image_blob_url(Json const& args, AppContext&)
{
    auto image_id = CommandArgs("revoke_image_blob_url", args).string("imageId");
    if (!image_id)
        return fail(image_id.error());
    return OrderedJson(nullptr);
}

CommandResult revoke_all_image_blob_urls(Json const&, AppContext&) { return OrderedJson(nullptr); }

} // namespace

std::vector<CommandSpec> command_table()
{
    std::vector<CommandSpec> table;
    for (auto&& slice : { auth::command_specs(), local_files::command_specs(), metadata::command_specs(),
             exports::command_specs(), mcp::command_specs() })
        table.insert(table.end(), slice.begin(), slice.end());
    table.push_back({ "revoke_image_blob_url", ExecutionClass::Sync, revoke_image_blob_url });
    table.push_back({ "revoke_all_image_blob_urls", ExecutionClass::Sync, revoke_all_image_blob_urls });
    return table;
}

} // namespace velmora::app
