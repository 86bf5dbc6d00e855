#pragma once
// Export records and annotation approvals, kept in "export-state.json".
// Created empty when the windowed application starts and alive until it exits.

namespace velmora::exports {

class ExportStateStore {
};

} // namespace velmora::exports
