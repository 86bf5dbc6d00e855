// ExifTool's JSON output, as the metadata reads get it: one file's tags, and a batch of items
// with a sidecar, from a stand-in that prints the input.
#include "fuzz_support.hpp"
#include "metadata/exiftool_runner.hpp"
#include "metadata/read_metadata.hpp"

using namespace velmora;

namespace {

class PrintingExifTool final : public metadata::ExifTool {
public:
    std::string_view output;
    Result<metadata::ProcessOutput> run(std::vector<std::string> const&, std::size_t) override
    {
        metadata::ProcessOutput result;
        result.status_text = "0";
        result.succeeded = true;
        result.exit_code = 0;
        result.standard_output = std::string(output);
        result.standard_output_length = output.size();
        return result;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    PrintingExifTool exiftool;
    exiftool.output = fuzzing::as_text(data, size);
    (void)metadata::read_file_metadata(exiftool, "/photos/a.jpg");
    std::vector<metadata::BatchItem> const items {
        { "a", "/photos/a.jpg", { "/photos/a.xmp" } },
        { "b", "/photos/b.dng", {} },
    };
    (void)metadata::read_batch_metadata(exiftool, items);
    return 0;
}
