/*
 * Draws bytes from OpenSSL's RAND_bytes and formats them as lower-case hexadecimal text. When the
 * generator reports failure, the caller gets an error and no text.
 */
#include "common/random.hpp"

#include <array>
#include <cstdio>
#include <openssl/rand.h>
#include <vector>

namespace velmora {

Result<std::string> random_uuid_v4()
{
    std::array<unsigned char, 16> bytes {};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        return fail("the system's random generator failed");
    // Sets the version nibble to 4 and the top two bits of byte 8 to binary 10. For example, a
    // byte 6 of 0xA7 becomes 0x47.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    // 32 hex digits plus 4 hyphens make 36 characters; the 37th holds the terminator that snprintf
    // writes.
    char text[37];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
        bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10], bytes[11],
        bytes[12], bytes[13], bytes[14], bytes[15]);
    return std::string(text, 36);
}

Result<std::string> random_hex(std::size_t bytes)
{
    std::vector<unsigned char> drawn(bytes);
    if (RAND_bytes(drawn.data(), static_cast<int>(drawn.size())) != 1)
        return fail("the system's random generator failed");
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes * 2);
    for (unsigned char byte : drawn) {
        // The high nibble comes first, so byte 0x3c becomes "3c".
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

} // namespace velmora
