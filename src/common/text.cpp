/*
 * Pure byte-level text helpers built on one UTF-8 decoder, utf8_sequence_length, which accepts
 * only well-formed sequences: no overlong forms, no surrogates and nothing above U+10FFFF.
 * is_valid_utf8, to_valid_utf8 and escape_invalid_utf8 each walk their input one sequence at a
 * time with it. They differ only in what they do with an ill-formed byte: stop, replace it with
 * U+FFFD, or write it as %XX. cut_to_whole_characters uses the validity check to decide whether it
 * may back up over continuation bytes.
 */
#include "common/text.hpp"

#include <algorithm>

#include <cstdint>
#include <cstring>
#include <system_error>

namespace velmora {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Length of the well-formed UTF-8 sequence at the start of `bytes`, or 0 when it is ill-formed.
std::size_t utf8_sequence_length(std::string_view bytes)
{
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    // A byte past the end counts as no continuation, so a sequence cut short by the end of the
    // input is ill-formed instead of being read out of bounds.
    auto continuation = [&](std::size_t i) { return i < bytes.size() && (byte(i) & 0xC0) == 0x80; };
    std::uint8_t lead = byte(0);
    if (lead < 0x80)
        return 1;
    // C0 and C1 are left out because every two-byte sequence they lead is overlong.
    if (lead >= 0xC2 && lead <= 0xDF)
        return continuation(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!continuation(1) || !continuation(2))
            return 0;
        if (lead == 0xE0 && byte(1) < 0xA0)
            return 0; // overlong
        if (lead == 0xED && byte(1) > 0x9F)
            return 0; // surrogate
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!continuation(1) || !continuation(2) || !continuation(3))
            return 0;
        if (lead == 0xF0 && byte(1) < 0x90)
            return 0; // overlong
        if (lead == 0xF4 && byte(1) > 0x8F)
            return 0; // beyond U+10FFFF
        return 4;
    }
    return 0;
}

} // namespace

std::string_view trim(std::string_view text)
{
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    return text;
}

bool is_valid_utf8(std::string_view bytes)
{
    // Most texts checked are file names in plain ASCII: skip that part eight bytes at a time,
    // then byte by byte up to the first byte that is not ASCII.
    while (bytes.size() >= sizeof(std::uint64_t)) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes.data(), sizeof word);
        // A word with no high bit set in any of its eight bytes is all ASCII; memcpy reads it
        // without any alignment demand.
        if ((word & 0x8080'8080'8080'8080ULL) != 0)
            break;
        bytes.remove_prefix(sizeof word);
    }
    auto ascii = std::ranges::find_if(bytes, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    bytes.remove_prefix(static_cast<std::size_t>(ascii - bytes.begin()));
    while (!bytes.empty()) {
        auto length = utf8_sequence_length(bytes);
        if (length == 0)
            return false;
        bytes.remove_prefix(length);
    }
    return true;
}

std::string_view cut_to_whole_characters(std::string_view text, std::size_t max_bytes)
{
    if (text.size() <= max_bytes)
        return text;
    std::size_t end = max_bytes;
    if (is_valid_utf8(text)) {
        // text[end] exists because text is longer than max_bytes. Backing up over continuation
        // bytes ends the cut before a split character: for "a" then "é" (C3 A9) with max_bytes 2,
        // end goes from 2 to 1 and the result is "a".
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
    }
    return text.substr(0, end);
}

std::string to_valid_utf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        auto length = utf8_sequence_length(bytes);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            bytes.remove_prefix(1);
        } else {
            out.append(bytes.substr(0, length));
            bytes.remove_prefix(length);
        }
    }
    return out;
}

std::string escape_invalid_utf8(std::string_view bytes)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        auto length = utf8_sequence_length(bytes);
        // "%" is escaped too, so "%25" in the output can only stand for a literal "%", and two
        // different inputs never give the same text.
        if (length == 0 || bytes.front() == '%') {
            auto byte = static_cast<std::uint8_t>(bytes.front());
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
            length = 1;
        } else {
            out.append(bytes.substr(0, length));
        }
        bytes.remove_prefix(length);
    }
    return out;
}

std::string system_error_text(int error) { return std::generic_category().message(error); }

} // namespace velmora
