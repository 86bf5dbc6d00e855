#include "photo_corpus.hpp"

#include <array>
#include <cstdint>
#include <fstream>
#include <string>

namespace velmora::bench {
namespace {

namespace fs = std::filesystem;

// The smallest well-formed JPEG worth the name: start of image, an APP0 header, end of image.
constexpr std::array<unsigned char, 22> tiny_jpeg { 0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01,
    0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0xFF, 0xD9 };

void write_file(fs::path const& path, std::string_view bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string_view jpeg_bytes() { return { reinterpret_cast<char const*>(tiny_jpeg.data()), tiny_jpeg.size() }; }

// A fixed linear congruential sequence, so layouts never depend on the platform's generator.
class Sequence {
public:
    std::uint32_t next()
    {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(m_state >> 33);
    }

private:
    std::uint64_t m_state = 0x5eed;
};

constexpr std::size_t photos_per_folder = 40;

} // namespace

CorpusCounts generate_photo_corpus(fs::path const& root, std::size_t photos)
{
    CorpusCounts counts;
    Sequence sequence;
    fs::create_directories(root / "outside");
    write_file(root / "outside" / "not-in-library.jpg", jpeg_bytes());
    auto const tree = root / "tree";
    fs::create_directories(tree);

    std::size_t made = 0;
    std::size_t folder_index = 0;
    while (made < photos) {
        // Folders nest three deep: tree/2024/05/day-N, like an importer's date folders.
        auto folder = tree / ("year-" + std::to_string(folder_index % 4)) / ("month-" + std::to_string(folder_index % 12))
            / ("day-" + std::to_string(folder_index));
        fs::create_directories(folder);
        ++folder_index;
        for (std::size_t i = 0; i < photos_per_folder && made < photos; ++i) {
            auto stem = "IMG_" + std::to_string(10000 + made);
            auto roll = sequence.next() % 100;
            if (roll < 20) {
                // A raw file with the camera's JPEG beside it: two files, one item.
                write_file(folder / (stem + ".DNG"), jpeg_bytes());
                write_file(folder / (stem + ".JPG"), jpeg_bytes());
                made += 2;
            } else {
                write_file(folder / (stem + (roll < 60 ? ".JPG" : ".jpg")), jpeg_bytes());
                made += 1;
            }
            counts.items += 1;
            if (roll % 4 == 0) {
                write_file(folder / (stem + ".xmp"), "<x:xmpmeta/>");
            }
            if (roll % 10 == 3) {
                write_file(folder / ("._" + stem + ".JPG"), "fork");
                write_file(folder / (stem + ".txt"), "notes");
            }
        }
        // Links the scan must not follow: a file link, a link out of the tree and one back up.
        fs::create_symlink(root / "outside" / "not-in-library.jpg", folder / "linked.jpg");
        fs::create_symlink(root / "outside", folder / "link-out");
        fs::create_symlink(tree, folder / "link-up");
    }
    for (auto const& entry : fs::recursive_directory_iterator(tree)) {
        counts.entries += 1;
        if (entry.is_directory() && !entry.is_symlink())
            counts.folders += 1;
    }
    return counts;
}

} // namespace velmora::bench
