#pragma once
// The local library's state: import sources, image ids and the paths they name.
// Created empty when the windowed application starts and alive until it exits.

namespace velmora::local_files {

class LocalFileStore {
};

} // namespace velmora::local_files
