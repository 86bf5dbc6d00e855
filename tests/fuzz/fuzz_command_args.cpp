// A command's arguments from the page: the request text is parsed as the page bridge parses it,
// then read with the argument readers under the keys the commands use, and with each record
// reader the commands hand their "input" or "record" to.
#include "app/args.hpp"
#include "auth/session.hpp"
#include "common/json.hpp"
#include "export/export_images.hpp"
#include "export/export_state.hpp"
#include "fuzz_support.hpp"
#include "mcp/desktop_request.hpp"
#include "metadata/write_metadata.hpp"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    auto request = parse_json(fuzzing::as_text(data, size));
    if (!request || !request->is_object())
        return 0;
    Json args = request->contains("args") ? (*request)["args"] : Json::object();
    app::CommandArgs reader("fuzzed_command", args);
    for (auto const* key : { "path", "sourceId", "id", "imageId" })
        (void)reader.string(key);
    (void)reader.optional_string("mediaId");
    (void)reader.boolean("confirmed");
    (void)reader.string_list("imageIds");
    (void)reader.value("result");
    (void)reader.record<exports::ExportImagesInput>("input", exports::export_images_input_from_json);
    (void)reader.record<exports::ExportRecord>("record", exports::export_record_from_json);
    (void)reader.record<metadata::WriteMetadataInput>("input", metadata::parse_write_metadata_input);
    (void)reader.record<auth::SetAuthJwtInput>("input", auth::parse_set_auth_jwt_input);
    (void)reader.optional_record<mcp::DesktopRequest>("request", mcp::read_request);
    (void)app::describe_json_value(args);
    return 0;
}
