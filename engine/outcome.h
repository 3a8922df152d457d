// What became of one file, in the words every layer uses, from the platform's open of an input
// up to the report.
#pragma once

#include <string>
#include <utility>

namespace kestrin {

// What became of one file. The window ignores it; the command line reports it.
enum class Outcome {
    Converted,
    NotPmpName,          // the name does not end in ".PMP", in any letter case
    NoExtension,         // plain conversion: the file name itself holds no "."
    OutputWouldBeInput,  // plain conversion: a ".JPG" file would name itself as its output
    CannotOpenInput,     // missing, no permission, ...
    NotAFile,            // a folder, a pipe, a device
    InUse,               // held by another program, or still open for writing there
    TooLarge,            // 4 GiB or more
    TooShort,            // smaller than the 124-byte header
    ReadFailed,          // an I/O error while reading
    ChangedWhileRead,    // its size or last-write time moved, or it did not end where it should
    OutputNotWritable,   // the output cannot be created beside its target, or not replace it
    WriteFailed,         // a write or flush fell short (disk full, I/O error)
    TimesNotSet,         // the header's times could not be applied to the output
    Stopped,             // the run was asked to stop before this file was finished
    NotKestrinOutput,    // restore: the file does not end in a trailer as we write it
    ExifSegmentChanged,  // restore: our EXIF segment is there, rewritten since
    JpegDataChanged,     // restore: the digest our EXIF segment holds no longer matches
    BodyLengthMismatch,  // restore: the JPEG data is not as long as its header records
    OutputExists,        // restore: a file of the original's name is there already
    NotAsListed,         // a walked name that is now a link, or another file than listed
};

// One file's outcome, with the system's own words for a failure where it gave any.
struct ConversionResult {
    ConversionResult(Outcome what = Outcome::Converted, std::string system = {})
        : outcome(what), systemError(std::move(system)) {}

    Outcome outcome;
    std::string systemError;  // such as "No space left on device"; empty when none
    std::string warning;      // what the user should know of a file converted all the same

    // No failure so far: a step that went well, or an output that is on the disk and in place
    // once the last step has.
    bool ok() const { return outcome == Outcome::Converted; }
};

}  // namespace kestrin
