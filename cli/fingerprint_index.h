// Places of records by a short fingerprint of their keys, 8 bytes a record: the fingerprint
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
    static std::uint32_t of(const std::string& key);

    void add(std::uint32_t fingerprint, std::uint64_t place);
    // Calls `matches` with the place of each record added under `fingerprint`, until it says
    // yes; whether one did.
    bool any(std::uint32_t fingerprint, const std::function<bool(std::uint64_t)>& matches) const;

  private:
    // Entries hold the fingerprint in their high bits and the place in the rest, sorted, in
    // chunks that split in two when full: the index grows by a chunk at a time, never by
    // doubling, and an entry goes into a chunk at the cost of moving only that chunk's tail.
    std::vector<std::vector<std::uint64_t>> m_chunks;
};

}  // namespace kestrin::cli
