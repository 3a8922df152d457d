#include "fingerprint_index.h"

#include <algorithm>

namespace kestrin::cli {

namespace {

constexpr std::size_t kChunkEntries = 512;
// Chunks grow by this many entries at a time, so little room stands empty.
constexpr std::size_t kChunkGrowth = 64;

}  // namespace

std::uint16_t FingerprintIndex::of(const std::string& key) {
    // FNV-1a, folded to 16 bits. In a folder of n outputs a lookup meets about n / 65,536
    // records of another key by chance, each then read to be told apart.
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (const char c : key) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3u;
    }
    return static_cast<std::uint16_t>(hash >> 48 ^ hash >> 32 ^ hash >> 16 ^ hash);
}

void FingerprintIndex::add(std::uint16_t fingerprint, std::uint32_t place) {
    const Entry entry{fingerprint,
                      {static_cast<std::uint16_t>(place >> 16), static_cast<std::uint16_t>(place)}};
    const auto before = [](const Entry& a, const Entry& b) { return a.order() < b.order(); };
    if (m_chunks.empty()) {
        m_chunks.emplace_back(1, entry);
        return;
    }
    // The first chunk whose last entry is not below the new one, else the last chunk.
    auto chunk = std::lower_bound(
        m_chunks.begin(), m_chunks.end(), entry,
        [&](const std::vector<Entry>& c, const Entry& e) { return before(c.back(), e); });
    if (chunk == m_chunks.end()) --chunk;
    if (chunk->size() == kChunkEntries) {
        std::vector<Entry> upper;
        upper.reserve(kChunkEntries / 2 + kChunkGrowth);
        upper.assign(chunk->begin() + kChunkEntries / 2, chunk->end());
        chunk->resize(kChunkEntries / 2);
        chunk->shrink_to_fit();
        const bool goesUpper = before(chunk->back(), entry);
        chunk = m_chunks.insert(chunk + 1, std::move(upper)) - (goesUpper ? 0 : 1);
    }
    if (chunk->size() == chunk->capacity()) chunk->reserve(chunk->size() + kChunkGrowth);
    chunk->insert(std::upper_bound(chunk->begin(), chunk->end(), entry, before), entry);
}

bool FingerprintIndex::any(std::uint16_t fingerprint,
                           const std::function<bool(std::uint32_t)>& matches) const {
    const auto below = [](const Entry& e, std::uint16_t f) { return e.fingerprint < f; };
    auto chunk = std::lower_bound(
        m_chunks.begin(), m_chunks.end(), fingerprint,
        [&](const std::vector<Entry>& c, std::uint16_t f) { return below(c.back(), f); });
    for (; chunk != m_chunks.end(); ++chunk) {
        for (auto entry = std::lower_bound(chunk->begin(), chunk->end(), fingerprint, below);
             entry != chunk->end(); ++entry) {
            if (entry->fingerprint != fingerprint) return false;
            if (matches(entry->placeOf())) return true;
        }
    }
    return false;
}

}  // namespace kestrin::cli
