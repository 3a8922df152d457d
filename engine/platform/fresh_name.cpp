// Temporary names: a counter and a seed, well mixed.
#include "fresh_name.h"

#include <algorithm>
#include <atomic>

namespace kestrin::platform {

namespace {
const std::string kPrefix = ".kestrin-";
constexpr std::size_t kLetters = 10;
}  // namespace

std::string freshName(std::uint64_t seed) {
    static std::atomic<std::uint64_t> counter{0};
    // The multiplier is odd, so under one seed each count gives a different x; the mixing steps
    // below keep them different.
    std::uint64_t x = seed ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 29;
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string name = kPrefix;
    for (std::size_t i = 0; i < kLetters; ++i) {
        // Ten base-36 digits hold about 3.7e15 values, fewer than x can take, so two names may
        // still coincide.
        name += digits[x % 36];
        x /= 36;
    }
    return name;
}

bool isFreshName(const std::string& name) {
    // Exactly 19 characters: 9 of prefix and 10 more. Upper-case letters fail, as freshName makes
    // none.
    return name.size() == kPrefix.size() + kLetters &&
           name.compare(0, kPrefix.size(), kPrefix) == 0 &&
           std::all_of(name.begin() + static_cast<std::ptrdiff_t>(kPrefix.size()), name.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); });
}

}  // namespace kestrin::platform
