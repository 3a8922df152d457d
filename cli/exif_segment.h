// The EXIF segment that --exif puts after the start-of-image marker, made with libexif.
#pragma once

#include <cstdint>
#include <vector>

#include "pmp_format.h"

namespace kestrin::cli {

// An APP1 segment with DateTimeOriginal from the header's createdAt record and DateTime from
// its modifiedAt record. A record that is no valid calendar time gets no tag; with neither
// valid, the result is empty and the engine adds no segment.
std::vector<std::uint8_t> makeExifSegment(const PmpHeader& header);

}  // namespace kestrin::cli
