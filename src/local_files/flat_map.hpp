#pragma once
// The hash map behind the library's large tables (a million files give maps of a million entries).
// Entries sit side by side in one array; a second array of 8-byte slots, probed linearly, holds
// each entry's 32-bit hash and position. A map of any size is two allocations rather than one node
// per entry, a lookup reads a run of slots and then the one entry whose hash matches, and growing
// rewrites slots without touching entries.
//
// Erasing moves the last entry into the hole, so any insertion or erasure invalidates iterators
// and references, and the order of iteration is unspecified. Keys must not be changed through an
// iterator. Lookups take any type that `Hash` and `Equal` accept beside the key, which must hash
// the same as the key it equals. Not synchronised: the store's locks guard each map.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <ranges>
#include <tuple>
#include <utility>
#include <vector>

namespace velmora::local_files {

template <typename Key, typename Value, typename Hash, typename Equal = std::equal_to<>>
class FlatMap {
public:
    using value_type = std::pair<Key, Value>;
    using iterator = typename std::vector<value_type>::iterator;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    std::size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    iterator begin() { return m_entries.begin(); }
    iterator end() { return m_entries.end(); }
    const_iterator begin() const { return m_entries.begin(); }
    const_iterator end() const { return m_entries.end(); }

    // Makes room for `count` entries in all, so filling the map to that size moves nothing.
    void reserve(std::size_t count)
    {
        m_entries.reserve(count);
        if (count > max_entries(m_slots.size()))
            rebuild_slots(slots_for(count));
    }

    // Drops every entry and gives the memory back.
    void clear()
    {
        std::vector<value_type>().swap(m_entries);
        std::vector<std::uint64_t>().swap(m_slots);
    }

    // Drops every entry and sizes the map for `expected` new ones: the memory is kept unless it is
    // far larger than that, so a map emptied and refilled again and again (once per folder of a
    // scan) allocates only while its largest fill grows it, and never clears more slots than a
    // few times what the fill will use.
    void reset(std::size_t expected)
    {
        m_entries.clear();
        auto const wanted = slots_for(expected);
        if (m_slots.size() > 4 * wanted || m_slots.size() < wanted)
            m_slots.assign(wanted, 0);
        else
            std::ranges::fill(m_slots, 0);
    }

    // Gives memory back after many erasures: the arrays shrink to fit when a quarter or less is used.
    void shrink_to_fit()
    {
        if (m_entries.size() * 4 <= m_entries.capacity())
            m_entries.shrink_to_fit();
        if (m_slots.size() > min_slots && m_entries.size() * 4 <= max_entries(m_slots.size()))
            rebuild_slots(m_entries.empty() ? 0 : slots_for(m_entries.size()));
    }

    template <typename K>
    iterator find(K const& key)
    {
        auto const slot = find_slot(key, hash_of(key));
        return slot == no_slot ? end() : begin() + static_cast<std::ptrdiff_t>(position_in(m_slots[slot]));
    }

    template <typename K>
    const_iterator find(K const& key) const
    {
        auto const slot = find_slot(key, hash_of(key));
        return slot == no_slot ? end() : begin() + static_cast<std::ptrdiff_t>(position_in(m_slots[slot]));
    }

    template <typename K>
    bool contains(K const& key) const
    {
        return find_slot(key, hash_of(key)) != no_slot;
    }

    // Inserts key → Value(args...) unless an equal key is present; either way returns that entry
    // and whether it was inserted. `args` are not used when the key is present.
    template <typename K, typename... Args>
    std::pair<iterator, bool> try_emplace(K&& key, Args&&... args)
    {
        auto const hash = hash_of(key);
        if (auto slot = find_slot(key, hash); slot != no_slot)
            return { begin() + static_cast<std::ptrdiff_t>(position_in(m_slots[slot])), false };
        if (m_entries.size() + 1 > max_entries(m_slots.size()))
            rebuild_slots(std::max(slots_for(m_entries.size() + 1), 2 * m_slots.size()));
        m_entries.emplace_back(std::piecewise_construct, std::forward_as_tuple(std::forward<K>(key)),
            std::forward_as_tuple(std::forward<Args>(args)...));
        m_slots[free_slot(hash)] = slot_value(hash, m_entries.size() - 1);
        return { std::prev(end()), true };
    }

    template <typename K, typename V>
    std::pair<iterator, bool> insert_or_assign(K&& key, V&& value)
    {
        auto placed = try_emplace(std::forward<K>(key), std::forward<V>(value));
        if (!placed.second)
            placed.first->second = std::forward<V>(value);
        return placed;
    }

    // Removes the entry at `at` (which must be one of this map's).
    void erase(const_iterator at)
    {
        auto const position = static_cast<std::size_t>(at - begin());
        auto const hash = hash_of(at->first);
        remove_slot(slot_of_position(hash, position));
        auto const last = m_entries.size() - 1;
        if (position != last) {
            // The last entry fills the hole; its slot is found by its own hash and old position.
            auto const moved_hash = hash_of(m_entries[last].first);
            m_slots[slot_of_position(moved_hash, last)] = slot_value(moved_hash, position);
            m_entries[position] = std::move(m_entries[last]);
        }
        m_entries.pop_back();
    }

    void erase(iterator at) { erase(const_iterator(at)); }

private:
    static constexpr std::size_t no_slot = static_cast<std::size_t>(-1);
    static constexpr std::size_t min_slots = 16;

    // A slot holds the entry's hash in its high half and its position + 1 in its low half; 0 is free.
    static std::uint64_t slot_value(std::uint32_t hash, std::size_t position)
    {
        return (static_cast<std::uint64_t>(hash) << 32) | static_cast<std::uint64_t>(position + 1);
    }
    static std::uint32_t hash_in(std::uint64_t slot) { return static_cast<std::uint32_t>(slot >> 32); }
    static std::size_t position_in(std::uint64_t slot) { return static_cast<std::size_t>(slot & 0xFFFF'FFFFu) - 1; }

    // At most four fifths of the slots are used: past that, linear probing runs grow long.
    static std::size_t max_entries(std::size_t slots) { return slots / 5 * 4; }
    static std::size_t slots_for(std::size_t entries)
    {
        std::size_t slots = min_slots;
        while (max_entries(slots) < entries)
            slots *= 2;
        return slots;
    }

    template <typename K>
    static std::uint32_t hash_of(K const& key)
    {
        auto const hash = static_cast<std::uint64_t>(Hash {}(key));
        return static_cast<std::uint32_t>(hash ^ (hash >> 32));
    }

    std::size_t mask() const { return m_slots.size() - 1; }

    template <typename K>
    std::size_t find_slot(K const& key, std::uint32_t hash) const
    {
        if (m_slots.empty())
            return no_slot;
        for (auto at = hash & mask();; at = (at + 1) & mask()) {
            auto const slot = m_slots[at];
            if (slot == 0)
                return no_slot;
            if (hash_in(slot) == hash && Equal {}(m_entries[position_in(slot)].first, key))
                return at;
        }
    }

    std::size_t free_slot(std::uint32_t hash) const
    {
        auto at = hash & mask();
        while (m_slots[at] != 0)
            at = (at + 1) & mask();
        return at;
    }

    std::size_t slot_of_position(std::uint32_t hash, std::size_t position) const
    {
        auto const wanted = slot_value(hash, position);
        auto at = hash & mask();
        while (m_slots[at] != wanted)
            at = (at + 1) & mask();
        return at;
    }

    // Frees a slot and moves later slots of the same run back into the gap where their home
    // allows, so every entry stays reachable from its home without markers for erased slots.
    void remove_slot(std::size_t gap)
    {
        for (auto at = (gap + 1) & mask();; at = (at + 1) & mask()) {
            auto const slot = m_slots[at];
            if (slot == 0)
                break;
            auto const home = hash_in(slot) & mask();
            // The slot may move to the gap when its home does not lie cyclically in (gap, at].
            bool const home_after_gap = gap <= at ? (gap < home && home <= at) : (gap < home || home <= at);
            if (!home_after_gap) {
                m_slots[gap] = slot;
                gap = at;
            }
        }
        m_slots[gap] = 0;
    }

    void rebuild_slots(std::size_t count)
    {
        std::vector<std::uint64_t> old(count, 0);
        old.swap(m_slots);
        for (auto slot : old) {
            if (slot != 0)
                m_slots[free_slot(hash_in(slot))] = slot;
        }
    }

    std::vector<value_type> m_entries;
    std::vector<std::uint64_t> m_slots;
};

// A FlatMap without values.
template <typename Key, typename Hash, typename Equal = std::equal_to<>>
class FlatSet {
public:
    std::size_t size() const { return m_map.size(); }
    bool empty() const { return m_map.empty(); }
    auto keys() const { return std::views::keys(m_map); }
    void reserve(std::size_t count) { m_map.reserve(count); }

    template <typename K>
    bool contains(K const& key) const
    {
        return m_map.contains(key);
    }

    // Whether `key` was not present before.
    template <typename K>
    bool insert(K&& key)
    {
        return m_map.try_emplace(std::forward<K>(key)).second;
    }

private:
    struct Present {};
    FlatMap<Key, Present, Hash, Equal> m_map;
};

} // namespace velmora::local_files
