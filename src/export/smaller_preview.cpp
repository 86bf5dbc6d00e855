#include "export/smaller_preview.hpp"

#include "export/render_image.hpp"

namespace velmora::exports {

Result<std::string> smaller_preview(std::filesystem::path const& path, std::uint32_t longest_edge)
{
    auto rendered = render_image({ path, path.stem().string(), path }, longest_edge, Orientation::Upright);
    if (!rendered)
        return fail(rendered.error());
    return rendered_bytes(*rendered);
}

} // namespace velmora::exports
