// Photos made to hurt: damaged JPEGs decoded side by side, headers that claim more memory than a
// decode may take. Each must fail on its own, with its own reason, and leave the next export
// working.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <thread>

#include "export/export_images.hpp"
#include "export/scale_for_upload.hpp"
#include "images.hpp"
#include "local_files/image_ids.hpp"
#include "support/fake_app.hpp"
#include "support/photo_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace velmora::exports {
namespace {

using ::velmora::testing::read_text;
using ::velmora::testing::TempDir;
using ::velmora::testing::write_text;

class HostilePhotos : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("XDG_DATA_HOME", m_data.path().c_str(), 1);
        std::filesystem::create_directories(m_photos);
        m_tools.dng_preview = [](std::filesystem::path const&) -> Result<std::string> { return fail("DNG has no embedded preview"); };
        m_tools.copy_metadata = [](std::filesystem::path const&, std::filesystem::path const&) -> Status { return {}; };
        m_tools.report_progress = [](Json const&) {};
    }

    std::string add(std::filesystem::path const& photo)
    {
        return *local_files::register_primary_path(m_app.states.local_files, std::filesystem::canonical(photo));
    }

    // A JPEG whose header claims 65,500 × 65,500 pixels over the few hundred bytes of data of a
    // 64 × 48 one: shrunk on load it is small enough to decode, and its data ends at once.
    std::string header_only_bomb()
    {
        test_images::write_image(m_files / "small.jpg", 64, 48, { 200, 120, 10, 255 });
        return ::velmora::testing::with_claimed_size(read_text(m_files / "small.jpg"), 65500, 65500);
    }

    // A JPEG cut off two thirds into its data.
    std::string truncated_jpeg()
    {
        ::velmora::testing::make_jpeg(m_files / "whole.jpg", 600, 400);
        auto whole = read_text(m_files / "whole.jpg");
        return whole.substr(0, whole.size() * 2 / 3);
    }

    TempDir m_data;
    TempDir m_files;
    std::filesystem::path m_photos = m_files / "photos";
    ::velmora::testing::FakeApp m_app;
    ExportTools m_tools;
};

// libvips keeps its error text in one buffer for the whole process; damaged files decoded side by
// side used to take each other's warnings, and a file whose warning another thread had taken was
// read again leniently and exported grey as "done". Each decode now decides on its own.
TEST_F(HostilePhotos, DamagedJpegsExportedTogetherEachFailWithTheirOwnReason)
{
    auto const bomb = header_only_bomb();
    auto const truncated = truncated_jpeg();
    std::vector<std::string> ids;
    std::map<std::string, std::string> kind_of;
    for (int i = 0; i < 6; ++i) {
        for (auto const& [kind, bytes] : { std::pair { "bomb", &bomb }, std::pair { "truncated", &truncated } }) {
            auto photo = m_photos / (std::string(kind) + std::to_string(i) + ".jpg");
            write_text(photo, *bytes);
            ids.push_back(add(photo));
            kind_of[ids.back()] = kind;
        }
    }
    // Each kind's reason, from a decode that ran alone.
    std::map<std::string, std::string> reason;
    for (auto const& kind : { "bomb", "truncated" }) {
        auto alone = render_image({ m_photos / (std::string(kind) + "0.jpg"), "x", m_photos / (std::string(kind) + "0.jpg") }, 2048);
        ASSERT_FALSE(alone) << kind;
        EXPECT_TRUE(alone.error().starts_with("Could not decode image for export: ")) << alone.error();
        reason[kind] = alone.error();
    }
    EXPECT_NE(reason["bomb"], reason["truncated"]);

    // Three runs at once, each with its own records and its own pool of workers.
    constexpr int runs = 3;
    std::array<ExportStateStore, runs> stores;
    std::array<Result<OrderedJson>, runs> results;
    std::vector<std::thread> threads;
    for (int run = 0; run < runs; ++run) {
        threads.emplace_back([&, run] {
            ExportImagesInput input { ids, 2048, (m_files / ("out" + std::to_string(run))).string(), "natural", false };
            results[run] = export_images(stores[run], m_app.states.local_files, m_data / ("export-state-" + std::to_string(run) + ".json"), m_tools, input);
        });
    }
    // Uploads scale beside them.
    std::vector<std::string> uploads(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        threads.emplace_back([&, i] {
            auto scaled = scale_for_upload(m_app.states.local_files, m_tools, ids[i], 2048);
            uploads[i] = scaled ? "an image of " + std::to_string((*scaled)["width"].get<int>()) + " pixels" : scaled.error();
        });
    }
    for (auto& thread : threads)
        thread.join();

    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        ASSERT_TRUE(results[run]) << results[run].error();
        auto const& entries = (*results[run])["entries"];
        ASSERT_EQ(entries.size(), ids.size());
        for (auto const& entry : entries) {
            auto const id = entry["imageId"].get<std::string>();
            EXPECT_EQ(entry["status"], "failed") << kind_of[id] << ": " << entry.dump();
            EXPECT_EQ(entry.value("error", ""), reason[kind_of[id]]) << kind_of[id];
        }
        EXPECT_FALSE(std::filesystem::exists(m_files / ("out" + std::to_string(run)) / "bomb0.jpg"));
    }
    for (std::size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(uploads[i], reason[kind_of[ids[i]]]) << "upload of a " << kind_of[ids[i]] << " file";
}

} // namespace
} // namespace velmora::exports
