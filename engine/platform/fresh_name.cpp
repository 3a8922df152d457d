// Temporary names: a counter and a seed, well mixed.
#include "fresh_name.h"

#include <atomic>

namespace kestrin::platform {

std::string freshName(std::uint64_t seed) {
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t x = seed ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 29;
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string name = ".kestrin-";
    for (int i = 0; i < 10; ++i) {
        name += digits[x % 36];
        x /= 36;
    }
    return name;
}

}  // namespace kestrin::platform
