#include "export/dng_orientation.hpp"

#include <array>
#include <cstdint>
#include <fstream>

namespace velmora::exports {
namespace {

constexpr std::uint16_t orientation_tag = 0x0112;
constexpr std::uint16_t short_type = 3;

} // namespace

int dng_orientation(std::filesystem::path const& dng)
{
    std::ifstream in(dng, std::ios::binary);
    std::array<unsigned char, 8> header {};
    if (!in.read(reinterpret_cast<char*>(header.data()), header.size()))
        return 1;
    bool little = header[0] == 'I' && header[1] == 'I';
    bool big = header[0] == 'M' && header[1] == 'M';
    if (!little && !big)
        return 1;
    auto u16 = [&](unsigned char const* p) {
        return static_cast<std::uint16_t>(little ? p[0] | p[1] << 8 : p[0] << 8 | p[1]);
    };
    auto u32 = [&](unsigned char const* p) {
        return little ? std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24
                      : std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
    };
    if (u16(&header[2]) != 42)
        return 1;
    in.seekg(u32(&header[4]));
    std::array<unsigned char, 2> count_bytes {};
    if (!in.read(reinterpret_cast<char*>(count_bytes.data()), 2))
        return 1;
    auto count = u16(count_bytes.data());
    for (std::uint16_t i = 0; i < count; ++i) {
        std::array<unsigned char, 12> entry {};
        if (!in.read(reinterpret_cast<char*>(entry.data()), entry.size()))
            return 1;
        if (u16(&entry[0]) == orientation_tag && u16(&entry[2]) == short_type) {
            int value = u16(&entry[8]);
            return value >= 1 && value <= 8 ? value : 1;
        }
    }
    return 1;
}

} // namespace velmora::exports
