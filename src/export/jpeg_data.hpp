#pragma once
// Whether a JPEG's data is whole, decided by a decode of its own. libjpeg only warns when data is
// missing or damaged (and fills the rest with grey), and libvips, which fails a read on any
// warning when asked to, harmless ones included, keeps the warning's text in one buffer for the
// whole process: another thread's decode can put its text there or take ours. This reads the
// file once more with libjpeg itself, at an eighth of its size, and names the first warning that
// means the pixels are not the photo's. Any thread; nothing is shared between calls.
#include "common/result.hpp"
#include "local_files/image_size.hpp"

namespace velmora::exports {

// Reads every scan of the JPEG that `read` gives. Fails with libjpeg's own text when the data
// ends early or is damaged ("Corrupt JPEG data: premature end of data segment", "Premature end
// of JPEG file", a bad Huffman or arithmetic code, a missing restart marker, an inconsistent
// progression) or when libjpeg cannot read the file at all; warnings that leave the picture whole
// (bytes left between segments, an unknown JFIF revision) pass.
[[nodiscard]] Status check_jpeg_data(local_files::ReadAt const& read);

} // namespace velmora::exports
