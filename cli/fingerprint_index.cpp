#include "fingerprint_index.h"

#include <algorithm>

namespace kestrin::cli {

namespace {

// 24 bits of fingerprint leave 40 for the place: 8 TiB of records. With a million records a
// fingerprint is shared by chance with one in sixteen lookups, which then read one record more.
constexpr unsigned kPlaceBits = 40;
constexpr std::uint64_t kPlaceMask = (std::uint64_t{1} << kPlaceBits) - 1;
constexpr std::size_t kChunkEntries = 512;
// Chunks grow by this many entries at a time, so little room stands empty.
constexpr std::size_t kChunkGrowth = 64;

std::uint64_t lowest(std::uint32_t fingerprint) {
    return std::uint64_t{fingerprint} << kPlaceBits;
}

}  // namespace

std::uint32_t FingerprintIndex::of(const std::string& key) {
    // FNV-1a, its top 24 bits.
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (const char c : key) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3u;
    }
    return static_cast<std::uint32_t>(hash >> kPlaceBits);
}

void FingerprintIndex::add(std::uint32_t fingerprint, std::uint64_t place) {
    const std::uint64_t entry = lowest(fingerprint) | (place & kPlaceMask);
    if (m_chunks.empty()) {
        m_chunks.emplace_back(1, entry);
        return;
    }
    // The first chunk whose last entry is not below the new one, else the last chunk.
    auto chunk = std::lower_bound(
        m_chunks.begin(), m_chunks.end(), entry,
        [](const std::vector<std::uint64_t>& c, std::uint64_t e) { return c.back() < e; });
    if (chunk == m_chunks.end()) --chunk;
    if (chunk->size() == kChunkEntries) {
        std::vector<std::uint64_t> upper(chunk->begin() + kChunkEntries / 2, chunk->end());
        upper.reserve(upper.size() + kChunkGrowth);
        chunk->resize(kChunkEntries / 2);
        chunk->shrink_to_fit();
        const bool goesUpper = entry > chunk->back();
        chunk = m_chunks.insert(chunk + 1, std::move(upper)) - (goesUpper ? 0 : 1);
    }
    if (chunk->size() == chunk->capacity()) chunk->reserve(chunk->size() + kChunkGrowth);
    chunk->insert(std::upper_bound(chunk->begin(), chunk->end(), entry), entry);
}

bool FingerprintIndex::any(std::uint32_t fingerprint,
                           const std::function<bool(std::uint64_t)>& matches) const {
    const std::uint64_t first = lowest(fingerprint);
    auto chunk = std::lower_bound(
        m_chunks.begin(), m_chunks.end(), first,
        [](const std::vector<std::uint64_t>& c, std::uint64_t e) { return c.back() < e; });
    for (; chunk != m_chunks.end(); ++chunk) {
        for (auto entry = std::lower_bound(chunk->begin(), chunk->end(), first);
             entry != chunk->end(); ++entry) {
            if (*entry >> kPlaceBits != fingerprint) return false;
            if (matches(*entry & kPlaceMask)) return true;
        }
    }
    return false;
}

}  // namespace kestrin::cli
