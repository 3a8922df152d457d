// Places of records by a short fingerprint of their keys, 6 bytes a record: the fingerprint
// only points at candidates, whose keys the caller compares in full.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestrin::cli {

class FingerprintIndex {
  public:
    // The fingerprint of a key.
    static std::uint16_t of(const std::string& key);

    void add(std::uint16_t fingerprint, std::uint32_t place);
    // Calls `matches` with the place of each record added under `fingerprint`, until it says
    // yes; whether one did.
    bool any(std::uint16_t fingerprint, const std::function<bool(std::uint32_t)>& matches) const;

  private:
    // Two-byte halves keep an entry at 6 bytes without packing.
    struct Entry {
        std::uint16_t fingerprint;
        std::uint16_t place[2];

        std::uint32_t placeOf() const { return std::uint32_t{place[0]} << 16 | place[1]; }
        std::uint64_t order() const { return std::uint64_t{fingerprint} << 32 | placeOf(); }
    };
    static_assert(sizeof(Entry) == 6);

    // Entries sorted, in chunks that split in two when full: the index grows by a chunk at a
    // time, never by doubling, and an entry goes into a chunk at the cost of moving only that
    // chunk's tail.
    std::vector<std::vector<Entry>> m_chunks;
};

}  // namespace kestrin::cli
