// The EXIF segment that --exif puts after the start-of-image marker, made with libexif.
#pragma once

#include <cstdint>
#include <vector>

#include "pmp_format.h"

namespace kestrin::cli {

// An APP1 segment naming the camera (Make, Model) and holding what its header records:
// DateTimeOriginal from createdAt, DateTime from modifiedAt, Orientation, the pixel size,
// ExposureTime, Flash and the comment as ImageDescription. A value that is out of range or
// unknown gets no tag. The same header always gives the same bytes, so that a restore can
// recognise the segment by building it again.
std::vector<std::uint8_t> makeExifSegment(const PmpHeader& header);

}  // namespace kestrin::cli
