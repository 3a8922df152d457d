// The original PMP file back from a full conversion's output.
#pragma once

#include <string>

#include "convert.h"

namespace kestrin {

// "x.jpg" (any case) gives "x.PMP".
OutputName restoredName(const std::string& outputPath);

// Writes the PMP file beside a full conversion's output: the header from its trailing comment,
// then its JPEG data less the segment that `ourSegment` builds from that header, when exactly
// that segment follows the start-of-image marker. Refuses an output that does not end in our
// trailer or whose JPEG data is not the length the header records, and never replaces a file.
ConversionResult restorePmp(const std::string& outputPath,
                            const SegmentBuilder& ourSegment = nullptr);

}  // namespace kestrin
