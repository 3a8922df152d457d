// The two conversions of a PMP file into a JPEG file beside it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "digest.h"
#include "outcome.h"
#include "platform/platform.h"
#include "pmp_format.h"

namespace kestrin {

// A plain-words reason, such as "too short" or "output not writable".
const char* describe(Outcome outcome);
// The reason with the system's words after it: "output not writable: Read-only file system".
std::string describe(const ConversionResult& result);

// The output name a conversion would write, or why it refuses the input's name.
struct OutputName {
    std::string path;
    std::optional<Outcome> refusal = std::nullopt;  // none: the name gives this output
    explicit operator bool() const { return !refusal; }
};

// Full conversion: "x.PMP" (any case) gives "x.jpg".
OutputName droppedOutputName(const std::string& inputPath);
// Plain conversion: the path cut at its last "." plus ".JPG".
OutputName plainOutputName(const std::string& inputPath);

// Bytes to put right after the body's start-of-image marker, made from the header and the
// digest of the whole PMP file.
using SegmentBuilder = std::function<std::vector<std::uint8_t>(const PmpHeader&, const PmpDigest&)>;

// The conversion of a dropped file: the JPEG body, then the header as a trailing comment
// segment, then the header's times on the output. A body that does not begin with a
// start-of-image marker gets no extra segment. Paths are UTF-8.
ConversionResult ConvertDroppedPmp(const std::string& inputPath,
                                   const SegmentBuilder& afterStartOfImage = nullptr);

// The browse command's conversion: the JPEG body alone, to an upper-case ".JPG", no times.
ConversionResult convertPlainPmp(const std::string& inputPath,
                                 const SegmentBuilder& afterStartOfImage = nullptr);

struct PreparedOutput;
struct BegunOutput;
class HeldFolders;
struct Plan;

// The full or the plain conversion as planned, its first part (below); the dry run stops
// before the first file is made, its result final.
BegunOutput beginConversion(const Plan& plan, HeldFolders& folders);

// The two conversions written whole and stamped in the target's held folder, yet to be put on
// the disk and published (putInPlace): a batch puts many onto the disk together, far cheaper
// than a flush of each. Nothing is left behind of one that is never put in place.
PreparedOutput prepareDroppedPmp(const std::string& inputPath,
                                 const SegmentBuilder& afterStartOfImage,
                                 HeldFolders& folders);
PreparedOutput preparePlainPmp(const std::string& inputPath,
                               const SegmentBuilder& afterStartOfImage,
                               HeldFolders& folders);
// Their first part: the input opened, held and read as far as is needed, and the output made
// with all but the input's stretches written; the copy of those is left for finishBeside,
// which may run on another thread, while the next input is begun.
BegunOutput beginDroppedPmp(const platform::InputName& input,
                            const SegmentBuilder& afterStartOfImage,
                            HeldFolders& folders);
BegunOutput beginPlainPmp(const platform::InputName& input,
                          const SegmentBuilder& afterStartOfImage,
                          HeldFolders& folders);

}  // namespace kestrin
