// The two conversions of a PMP file into a JPEG file beside it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pmp_format.h"

namespace kestrin {

// What became of one file. The window ignores it; the command line reports it.
enum class Outcome {
    Converted,
    NotPmpName,          // the name does not end in ".PMP", in any letter case
    NoExtension,         // plain conversion: the file name itself holds no "."
    OutputWouldBeInput,  // plain conversion: a ".JPG" file would name itself as its output
    CannotProbe,         // missing, not a regular file, held by another program, or 4 GiB or more
    TooShort,            // smaller than the 124-byte header
    CannotOpenInput,
    OutOfMemory,
    ShortRead,          // the read delivered fewer bytes than the file's size
    OutputNotWritable,  // the output, or its temporary file, cannot be created or replaced
    WriteFailed,        // a write fell short (disk full, I/O error); nothing was left behind
    TimesNotSet,        // written completely, but its times could not be applied
};

// A plain-words reason, such as "too short" or "output not writable".
const char* describe(Outcome outcome);

// The output name a conversion would write, or why it refuses the input's name.
struct OutputName {
    std::string path;
    Outcome refusal = Outcome::Converted;
    explicit operator bool() const { return refusal == Outcome::Converted; }
};

// Full conversion: "x.PMP" (any case) gives "x.jpg".
OutputName DroppedOutputName(const std::string& inputPath);
// Plain conversion: the path cut at its last "." plus ".JPG".
OutputName PlainOutputName(const std::string& inputPath);

// Bytes to put right after the body's start-of-image marker, made from the header.
using SegmentBuilder = std::function<std::vector<std::uint8_t>(const PmpHeader&)>;

// The conversion of a dropped file: the JPEG body, then the header as a trailing comment
// segment, then the header's times on the output. A body that does not begin with a
// start-of-image marker gets no extra segment.
Outcome ConvertDroppedPmp(const std::string& inputPath,
                          const SegmentBuilder& afterStartOfImage = nullptr);

// The browse command's conversion: the JPEG body alone, to an upper-case ".JPG", no times.
Outcome ConvertPlainPmp(const std::string& inputPath);

}  // namespace kestrin
