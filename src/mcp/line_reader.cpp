/*
 * Splits fed chunks at line feeds, carrying a partial line across calls in m_pending until its
 * line feed arrives or it would cross the cap; from then on, bytes are dropped until the next line
 * feed.
 */
#include "mcp/line_reader.hpp"

namespace velmora::mcp {

LineReader::LineReader(std::size_t max_line_bytes, std::function<void(std::string_view)> on_line, std::function<void()> on_oversized)
    : m_max(max_line_bytes), m_on_line(std::move(on_line)), m_on_oversized(std::move(on_oversized))
{
}

void LineReader::feed(std::string_view bytes)
{
    while (!bytes.empty()) {
        auto end = bytes.find('\n');
        auto piece = bytes.substr(0, end);
        if (!m_skipping) {
            // The check comes before the append, so with a cap of 4 the chunks "ab" and then "cde"
            // trip it on the second one (2 + 3 > 4), and no more than 4 bytes are ever held.
            if (m_pending.size() + piece.size() > m_max) {
                m_pending.clear();
                m_skipping = true;
                m_on_oversized();
            } else {
                m_pending.append(piece);
            }
        }
        if (end == std::string_view::npos)
            return;
        if (!m_skipping) {
            std::string line;
            line.swap(m_pending);
            m_on_line(line);
        }
        // Any line feed, kept or skipped, ends the current line, so the next line starts
        // unskipped.
        m_skipping = false;
        bytes.remove_prefix(end + 1);
    }
}

void LineReader::finish()
{
    if (!m_skipping && !m_pending.empty()) {
        std::string line;
        line.swap(m_pending);
        m_on_line(line);
    }
    m_pending.clear();
    m_skipping = false;
}

} // namespace velmora::mcp
