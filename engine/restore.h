// The original PMP file back from a full conversion's output.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "convert.h"

namespace kestrin {

// What a restore must know of the segment a conversion put after the start-of-image marker.
struct OurSegment {
    // The segment that a header and the digest of its PMP file make.
    SegmentBuilder build;
    // The digest an EXIF segment (from its marker on) records, when it records one as ours do.
    std::function<std::optional<PmpDigest>(const std::vector<std::uint8_t>& segment)>
        recordedDigest;
};

// The original's name beside an output of any name: "x.jpg" and "x.jpeg" give "x.PMP", and so
// does "x".
OutputName restoredName(const std::string& outputPath);

struct Plan;

// The restore as planned, its first part (see beginBeside); the dry run stops before the first
// file is made, its result final.
BegunOutput beginRestore(const Plan& plan, HeldFolders& folders);

// Writes the PMP file beside a full conversion's output: the header from its trailing comment,
// then its JPEG data. An output with our EXIF segment is restored only when the segment is the
// one its header and digest make and the digest is that of the PMP file about to be written
// (whatever length the header records); any other output only when its JPEG data is as long
// as its header records. Refuses a file that does not end in our trailer, and never replaces
// a file.
ConversionResult restorePmp(const platform::InputName& output, const OurSegment& ours = {});

// What restorePmp would come to, as far as it can be known without writing: the same reading
// and judging of the output and checks of the original's name, stopped before any file is made.
ConversionResult checkRestore(const platform::InputName& output, const OurSegment& ours = {});

}  // namespace kestrin
