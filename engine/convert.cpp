// The full and the plain conversion of one PMP file.
#include "convert.h"

#include "file_names.h"
#include "input_digest.h"
#include "plan.h"
#include "stamp.h"
#include "write_beside.h"

namespace kestrin {

namespace {

using platform::InputFile;
using platform::OutputFile;

// The input opened and held, with its header read; `result` says why not where it failed.
struct HeldPmp {
    explicit HeldPmp(const platform::InputName& name) : file(std::make_unique<InputFile>(name)) {
        result = checkOpenedInput(*file);
        if (!result.ok()) return;
        // A file shorter than its header has no body to write; taking one anyway would mean a
        // negative length.
        if (file->size() < kPmpHeaderSize) {
            result = {Outcome::TooShort, {}};
            return;
        }
        result = readExactly(*file, 0, header.bytes.data(), kPmpHeaderSize);
        // Converted all the same, as it always was; only the user can tell which is wrong.
        if (result.ok() && header.recordedBodyLength() != bodySize()) {
            result.warning = "the header records " + std::to_string(header.recordedBodyLength()) +
                             " bytes of JPEG data, the file holds " + std::to_string(bodySize());
        }
    }

    // Unsigned, so it holds only once the size check has passed: a file of 123 bytes would wrap
    // round to nearly 2^64.
    std::uint64_t bodySize() const { return file->size() - kPmpHeaderSize; }

    std::unique_ptr<InputFile> file;  // handed on to the output's writing
    PmpHeader header{};
    ConversionResult result;
};

}  // namespace

const char* describe(Outcome outcome) {
    switch (outcome) {
        case Outcome::Converted: return "converted";
        case Outcome::NotPmpName: return "not a PMP name";
        case Outcome::NoExtension: return "the file name has no extension";
        case Outcome::OutputWouldBeInput: return "the output would replace the input";
        case Outcome::CannotOpenInput: return "cannot read";
        case Outcome::NotAFile: return "not a regular file";
        case Outcome::InUse: return "in use by another program";
        case Outcome::TooLarge: return "too large (4 GiB or more)";
        case Outcome::TooShort: return "too short for a PMP header";
        case Outcome::ReadFailed: return "read failed";
        case Outcome::ChangedWhileRead: return "changed while being read";
        case Outcome::OutputNotWritable: return "output not writable";
        case Outcome::WriteFailed: return "write failed";
        case Outcome::TimesNotSet: return "file times could not be set";
        case Outcome::Stopped: return "stopped";
        case Outcome::NotKestrinOutput: return "no Kestrin comment at the end";
        case Outcome::ExifSegmentChanged: return "the EXIF segment changed";
        case Outcome::JpegDataChanged: return "the JPEG data changed";
        case Outcome::BodyLengthMismatch: return "the length differs from the header's record";
        case Outcome::OutputExists: return "a file of the original's name is already there";
        case Outcome::NotAsListed: return "a symbolic link, or another file than the one listed";
    }
    return "unknown outcome";
}

std::string describe(const ConversionResult& result) {
    std::string text = describe(result.outcome);
    if (!result.systemError.empty()) text += ": " + result.systemError;
    return text;
}

OutputName droppedOutputName(const std::string& inputPath) {
    // The last "." anywhere in the path: "C:\dir.PMP\readme" is no PMP name.
    const auto dot = inputPath.rfind('.');
    // The npos test has to come first, since substr throws on that position. A match also proves
    // the dot lies in the file name itself, as ".PMP" holds no separator, so the cut made below
    // cannot hit a folder's name.
    if (dot == std::string::npos || upperAscii(inputPath.substr(dot)) != ".PMP") {
        return OutputName{{}, Outcome::NotPmpName};
    }
    return OutputName{withExtension(inputPath, ".jpg")};
}

OutputName plainOutputName(const std::string& inputPath) {
    // It comes back in upper case, so "a.jpg" and "a.Jpg" are refused along with "a.JPG", while
    // "a.pmp" gives "a.JPG".
    const std::string extension = fileNameExtension(inputPath);
    // Cutting at a dot in a folder name would write beside the folder, under its name.
    if (extension.empty()) return OutputName{{}, Outcome::NoExtension};
    // File names ignore letter case on Windows, so "a.jpg" would be its own output.
    if (extension == ".JPG") return OutputName{{}, Outcome::OutputWouldBeInput};
    return OutputName{withExtension(inputPath, ".JPG")};
}

// The JPEG body, with the extra segment after its start-of-image marker when there is one,
// then the trailer and the header's times for a full conversion.
BegunOutput beginConversion(const Plan& plan, HeldFolders& folders) {
    const SegmentBuilder& afterStartOfImage = plan.request.exif.build;
    const bool full = plan.request.kind == Request::Kind::Full;
    HeldPmp input(plan.input);
    if (!input.result.ok()) return BegunOutput::finished(input.result);
    // The dry run stops here, before the first file is made.
    if (plan.request.dryRun) {
        ConversionResult result =
            checkTarget({plan.output.path, plan.outputFolder}, plan.replace, folders);
        result.warning = input.result.warning;
        return BegunOutput::finished(std::move(result));
    }

    const CommentTrailer trailer = CommentTrailer::from(input.header);
    std::uint8_t start[2] = {0, 0};
    std::vector<std::uint8_t> extra;
    if (afterStartOfImage && input.bodySize() >= 2) {
        const ConversionResult read = readExactly(*input.file, kPmpHeaderSize, start, 2);
        if (!read.ok()) return BegunOutput::finished(read);
        if (start[0] == 0xFF && start[1] == 0xD8) {
            PmpDigest digest{};
            const ConversionResult digested =
                digestOf(*input.file, {OutputPiece::ofInput(0, input.file->size())}, digest);
            if (!digested.ok()) return BegunOutput::finished(digested);
            extra = afterStartOfImage(input.header, digest);
        }
    }
    std::vector<OutputPiece> pieces;
    if (extra.empty()) {
        pieces.push_back(OutputPiece::ofInput(kPmpHeaderSize, input.bodySize()));
    } else {
        pieces.push_back(OutputPiece::memory(start, 2));
        pieces.push_back(OutputPiece::memory(extra.data(), extra.size()));
        pieces.push_back(OutputPiece::ofInput(kPmpHeaderSize + 2, input.bodySize() - 2));
    }
    if (full) pieces.push_back(OutputPiece::memory(trailer.bytes.data(), trailer.bytes.size()));
    std::function<bool(OutputFile&)> setTimes;
    if (full) {
        setTimes = [created = input.header.createdAt(), modified = input.header.modifiedAt()](
                       OutputFile& file) { return StampFileTimes(file, created, modified); };
    }
    BegunOutput begun = beginBeside(std::move(input.file), {plan.output.path, plan.outputFolder},
                                    pieces, setTimes, plan.replace, folders);
    begun.prepared.result.warning = input.result.warning;
    return begun;
}

BegunOutput beginDroppedPmp(const platform::InputName& input,
                            const SegmentBuilder& afterStartOfImage,
                            HeldFolders& folders) {
    return beginPlanned(planOf(input, Request{Request::Kind::Full, {afterStartOfImage, {}}}),
                        folders);
}

BegunOutput beginPlainPmp(const platform::InputName& input,
                          const SegmentBuilder& afterStartOfImage,
                          HeldFolders& folders) {
    // Any name: the browse command converts the file it was given.
    const Plan plan = planOf(input, plainOutputName(input.path),
                             Request{Request::Kind::Plain, {afterStartOfImage, {}}});
    return beginPlanned(plan, folders);
}

PreparedOutput prepareDroppedPmp(const std::string& inputPath,
                                 const SegmentBuilder& afterStartOfImage,
                                 HeldFolders& folders) {
    return finishBeside(beginDroppedPmp(inputPath, afterStartOfImage, folders));
}

PreparedOutput preparePlainPmp(const std::string& inputPath,
                               const SegmentBuilder& afterStartOfImage,
                               HeldFolders& folders) {
    return finishBeside(beginPlainPmp(inputPath, afterStartOfImage, folders));
}

namespace {

// Runs a single output through the same steps as a batch: a group of one goes in, and its one
// result comes out.
ConversionResult putOneInPlace(PreparedOutput prepared) {
    std::vector<PreparedOutput> one;
    one.push_back(std::move(prepared));
    return putInPlace(one).front();
}

}  // namespace

ConversionResult ConvertDroppedPmp(const std::string& inputPath,
                                   const SegmentBuilder& afterStartOfImage) {
    // Has to outlive the prepared output, since an output file refers to its folder and does not
    // own it.
    HeldFolders folders;
    return putOneInPlace(prepareDroppedPmp(inputPath, afterStartOfImage, folders));
}

ConversionResult convertPlainPmp(const std::string& inputPath,
                                 const SegmentBuilder& afterStartOfImage) {
    HeldFolders folders;
    return putOneInPlace(preparePlainPmp(inputPath, afterStartOfImage, folders));
}

}  // namespace kestrin
