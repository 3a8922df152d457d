// The one test of an input changed while it was read, for every platform.
#include "input_unchanged.h"

namespace kestrin {

bool unchangedSinceOpen(platform::InputFile& input) {
    if (const std::optional<bool> written = input.writtenSinceOpen()) return !*written;
    // A writer the system does not tell of (another user's, or a Linux one under Wine) shows
    // in what it left: more bytes, another size or another time.
    std::uint8_t beyond = 0;
    if (input.readAt(input.size(), &beyond, 1) != 0) return false;
    std::uint64_t size = 0;
    std::int64_t stamp = 0;
    return input.sizeAndStampNow(size, stamp) && size == input.size() &&
           stamp == input.stampAtOpen();
}

}  // namespace kestrin
