// The EXIF segment that --exif puts after the start-of-image marker, made with libexif.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "digest.h"
#include "pmp_format.h"

namespace kestrin {

// An APP1 segment naming the camera (Make, Model) and holding what its header records:
// DateTimeOriginal from createdAt, DateTime from modifiedAt, Orientation, the pixel size,
// ExposureTime, Flash and the comment as ImageDescription; the tags EXIF requires of a JPEG
// file; and the PMP file's digest as ImageUniqueID. A value that is out of range or unknown
// gets no tag. The same header and digest always give the same bytes.
std::vector<std::uint8_t> makeExifSegment(const PmpHeader& header, const PmpDigest& digest);

// The digest that an EXIF segment (from its marker on) holds as ImageUniqueID, when it holds
// one as makeExifSegment writes it.
std::optional<PmpDigest> recordedDigest(const std::vector<std::uint8_t>& segment);

}  // namespace kestrin
