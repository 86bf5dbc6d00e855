/*
 * Makes small upright JPEG previews through the export renderer. Both entry points build an
 * ExportSource and hand it to render_preview, which renders with the preview purpose under the
 * given budget and stop token, then pairs the resulting bytes with the size the renderer reports
 * as shown.
 */
#include "export/smaller_preview.hpp"

#include "export/dng_orientation.hpp"
#include "export/render_image.hpp"

namespace velmora::exports {
namespace {

Result<metadata::SmallerJpeg> render_preview(ExportSource const& source, std::uint32_t longest_edge, std::stop_token stop,
    local_files::DecodeBudget& budget)
{
    auto rendered = render_image(source, longest_edge,
        { .orientation = Orientation::Upright, .purpose = Purpose::Preview, .budget = &budget, .stop = std::move(stop) });
    if (!rendered)
        return fail(rendered.error());
    // A separate step that can fail on its own after a successful render.
    auto bytes = rendered_bytes(*rendered);
    if (!bytes)
        return fail(bytes.error());
    return metadata::SmallerJpeg { std::move(*bytes), rendered->source_shown };
}

} // namespace

Result<metadata::SmallerJpeg> smaller_preview(std::filesystem::path const& path, std::uint32_t longest_edge, std::stop_token stop,
    local_files::DecodeBudget& budget)
{
    // The one path serves as the source's primary file and as where its pixels are read.
    return render_preview({ path, path.stem().string(), path }, longest_edge, std::move(stop), budget);
}

Result<metadata::SmallerJpeg> smaller_dng_preview(std::filesystem::path const& dng, std::string jpeg, std::uint32_t longest_edge, std::stop_token stop,
    local_files::DecodeBudget& budget)
{
    // The preview's orientation is read from the DNG so the upright turn follows the DNG's own.
    ExportSource const source { dng, dng.stem().string(), PreviewBytes { std::move(jpeg), dng_orientation(dng) } };
    return render_preview(source, longest_edge, std::move(stop), budget);
}

} // namespace velmora::exports
