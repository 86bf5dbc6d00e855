#pragma once
// Small helpers for what differs between WebKitGTK API versions, so the logic around them reads
// the same on every version. Main thread. Internal to src/shell.
#include <webkit2/webkit2.h>

namespace velmora::shell {

// The 4.1 API takes a file URI as a download's destination (the 6.0 API a path).
inline void set_download_destination(WebKitDownload* download, GFile*, char const* uri)
{
    webkit_download_set_destination(download, uri);
}

} // namespace velmora::shell
