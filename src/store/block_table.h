// A table from block addresses to a number, for the checks: the checking
// build's list of live blocks and the census's count of references. Open
// addressing with linear probing in one array (no allocation per entry,
// which the checks would pay for every block), grown at half full; an
// entry is removed by shifting the ones after it back, so no marks of
// removed entries slow the probes down.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct BlockTable {
    // The number stored for key, or null.
    uint64_t* find(const void* key) {
        if (entries.empty()) return nullptr;
        for (size_t i = home(key);; i = (i + 1) & mask()) {
            if (entries[i].key == key) return &entries[i].value;
            if (!entries[i].key) return nullptr;
        }
    }
    // The number stored for key, made 0 first when key is new; *added
    // tells which.
    uint64_t& insert(const void* key, bool* added = nullptr) {
        if ((count + 1) * 2 > entries.size()) grow();
        size_t i = home(key);
        for (; entries[i].key; i = (i + 1) & mask())
            if (entries[i].key == key) {
                if (added) *added = false;
                return entries[i].value;
            }
        entries[i] = Entry{key, 0};
        ++count;
        if (added) *added = true;
        return entries[i].value;
    }
    // False when key is not in the table.
    bool erase(const void* key) {
        if (entries.empty()) return false;
        size_t i = home(key);
        for (; entries[i].key != key; i = (i + 1) & mask())
            if (!entries[i].key) return false;
        // Every later entry of the run whose home is not between the gap
        // and itself moves into the gap.
        for (size_t j = (i + 1) & mask(); entries[j].key; j = (j + 1) & mask()) {
            size_t h = home(entries[j].key);
            bool stays = i <= j ? (i < h && h <= j) : (i < h || h <= j);
            if (stays) continue;
            entries[i] = entries[j];
            i = j;
        }
        entries[i] = Entry{};
        --count;
        return true;
    }
    size_t size() const { return count; }
    template <typename Fn>
    void forEach(Fn fn) const {
        for (const Entry& e : entries)
            if (e.key) fn(e.key, e.value);
    }

    struct Entry {
        const void* key = nullptr;
        uint64_t value = 0;
    };
    std::vector<Entry> entries;
    size_t count = 0;

    size_t mask() const { return entries.size() - 1; }
    size_t home(const void* key) const {
        uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(key)) * 0x9E3779B97F4A7C15ull;
        return size_t(h >> 32) & mask();
    }
    void grow() {
        std::vector<Entry> old;
        old.swap(entries);
        entries.assign(old.empty() ? 1024 : old.size() * 2, Entry{});
        count = 0;
        for (const Entry& e : old)
            if (e.key) insert(e.key) = e.value;
    }
};
