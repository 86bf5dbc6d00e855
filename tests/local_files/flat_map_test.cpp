/*
 * Checks FlatMap against std::map through a long random run of inserts, erasures and shrinks, once
 * with a hash that piles keys onto seven home slots and once with one that spreads them. It then
 * checks that reset leaves an empty map that takes new keys.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>

#include "local_files/flat_map.hpp"

namespace velmora::local_files {
namespace {

// Hashes that put many keys on one home slot, so erasing has long runs of slots to close up.
struct CollidingHash {
    std::size_t operator()(std::uint32_t key) const noexcept { return key % 7; }
};

struct SpreadHash {
    std::size_t operator()(std::uint32_t key) const noexcept { return key * 0x9E3779B97F4A7C15ULL; }
};

template <typename Hash>
void matches_a_reference_map_through_inserts_and_erasures()
{
    FlatMap<std::uint32_t, std::uint32_t, Hash> map;
    std::map<std::uint32_t, std::uint32_t> reference;
    std::mt19937 random(52);
    for (int step = 0; step < 20'000; ++step) {
        // With only 600 keys, most steps hit a key already present and overwrite or erase it.
        auto const key = static_cast<std::uint32_t>(random() % 600);
        if (random() % 3 == 0) {
            // The key may be absent; erase goes through find because it takes an iterator.
            if (auto it = map.find(key); it != map.end())
                map.erase(it);
            reference.erase(key);
        } else {
            map.insert_or_assign(key, static_cast<std::uint32_t>(step));
            reference.insert_or_assign(key, static_cast<std::uint32_t>(step));
        }
        // Every 997 steps, step 0 included, the table is shrunk in the middle of the run.
        if (step % 997 == 0)
            map.shrink_to_fit();
    }
    ASSERT_EQ(map.size(), reference.size());
    for (std::uint32_t key = 0; key < 600; ++key) {
        auto it = map.find(key);
        auto expected = reference.find(key);
        ASSERT_EQ(it != map.end(), expected != reference.end()) << "key " << key;
        if (it != map.end()) {
            EXPECT_EQ(it->second, expected->second) << "key " << key;
        }
    }
    // Building a std::map from the iteration range shows that iteration yields each entry exactly
    // once, with its value.
    std::map<std::uint32_t, std::uint32_t> iterated(map.begin(), map.end());
    EXPECT_EQ(iterated, reference);
}

TEST(FlatMap, MatchesAReferenceMapThroughInsertsAndErasures)
{
    matches_a_reference_map_through_inserts_and_erasures<CollidingHash>();
    matches_a_reference_map_through_inserts_and_erasures<SpreadHash>();
}

TEST(FlatMap, ResetEmptiesAMapForRefilling)
{
    FlatMap<std::uint32_t, int, SpreadHash> map;
    for (std::uint32_t key = 0; key < 1000; ++key)
        map.try_emplace(key, 1);
    map.reset(3);
    EXPECT_TRUE(map.empty());
    EXPECT_FALSE(map.contains(5u));
    auto [entry, inserted] = map.try_emplace(5u, 2);
    EXPECT_TRUE(inserted);
    EXPECT_FALSE(map.try_emplace(5u, 3).second) << "a present key keeps its value";
    // The iterator from the first insert still reaches value 2 after the refused second one.
    EXPECT_EQ(entry->second, 2);
}

} // namespace
} // namespace velmora::local_files
