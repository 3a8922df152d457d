// The original PMP file rebuilt from the header in a full conversion's trailing comment.
#include "restore.h"

#include <algorithm>

#include "file_names.h"
#include "input_digest.h"
#include "plan.h"
#include "write_beside.h"

namespace kestrin {

namespace {

using platform::InputFile;

constexpr std::uint8_t kApp1 = 0xE1;

// A segment of the output, from its marker on, and where it starts.
struct Segment {
    std::uint64_t offset = 0;
    std::vector<std::uint8_t> bytes;
};

// The first EXIF segment among those that open the JPEG data (application segments and
// comments, where metadata tools put theirs), read whole: one is at most 64 KiB.
ConversionResult findExifSegment(InputFile& input,
                                 std::uint64_t bodyEnd,
                                 std::optional<Segment>& found) {
    std::uint8_t start[2];
    if (bodyEnd < 2) return {};
    ConversionResult result = readExactly(input, 0, start, 2);
    if (!result.ok() || start[0] != 0xFF || start[1] != 0xD8) return result;
    for (std::uint64_t offset = 2; offset + 4 <= bodyEnd;) {
        std::uint8_t frame[4];
        result = readExactly(input, offset, frame, 4);
        if (!result.ok()) return result;
        const bool metadata = frame[0] == 0xFF && ((frame[1] & 0xF0) == 0xE0 || frame[1] == 0xFE);
        if (!metadata) return {};
        const std::uint64_t size = 2u + (static_cast<std::uint64_t>(frame[2]) << 8 | frame[3]);
        if (offset + size > bodyEnd) return {};
        if (frame[1] == kApp1) {
            Segment segment{offset, std::vector<std::uint8_t>(static_cast<std::size_t>(size))};
            result = readExactly(input, offset, segment.bytes.data(), segment.bytes.size());
            if (!result.ok()) return result;
            static const std::uint8_t kExif[6] = {'E', 'x', 'i', 'f', 0, 0};
            if (size >= 10 && std::equal(kExif, kExif + 6, segment.bytes.begin() + 4)) {
                found = std::move(segment);
                return {};
            }
        }
        offset += size;
    }
    return {};
}

// The pieces of the original PMP file, or why the output cannot give it back. The first piece
// points into `header`, so they stay where they were made.
struct Pieces {
    ConversionResult result;
    PmpHeader header{};
    std::vector<OutputPiece> pieces;
};

void judge(InputFile& input, const OurSegment& ours, Pieces& plan) {
    plan.result = checkOpenedInput(input);
    if (!plan.result.ok()) return;
    if (input.size() < kCommentTrailerSize) {
        plan.result = {Outcome::NotKestrinOutput, {}};
        return;
    }
    const std::uint64_t bodyEnd = input.size() - kCommentTrailerSize;
    CommentTrailer found{};
    plan.result = readExactly(input, bodyEnd, found.bytes.data(), kCommentTrailerSize);
    if (!plan.result.ok()) return;
    std::copy(found.bytes.end() - kPmpHeaderSize, found.bytes.end(), plan.header.bytes.begin());
    if (found.bytes != CommentTrailer::from(plan.header).bytes) {
        plan.result = {Outcome::NotKestrinOutput, {}};
        return;
    }
    plan.pieces = {OutputPiece::memory(plan.header.bytes.data(), kPmpHeaderSize)};

    std::optional<Segment> exif;
    if (ours.recordedDigest) {
        plan.result = findExifSegment(input, bodyEnd, exif);
        if (!plan.result.ok()) return;
    }
    const std::optional<PmpDigest> recorded =
        exif ? ours.recordedDigest(exif->bytes) : std::nullopt;
    if (recorded) {
        const std::uint64_t after = exif->offset + exif->bytes.size();
        plan.pieces.push_back(OutputPiece::ofInput(0, exif->offset));
        plan.pieces.push_back(OutputPiece::ofInput(after, bodyEnd - after));
        PmpDigest digest{};
        plan.result = digestOf(input, plan.pieces, digest);
        if (!plan.result.ok()) return;
        // The digest proves the PMP file; the segment's bytes prove nothing else was touched.
        const bool sameData = digest == *recorded;
        const bool sameSegment = ours.build(plan.header, *recorded) == exif->bytes;
        if (sameData && sameSegment) return;
        if (sameData) {
            plan.result = {Outcome::ExifSegmentChanged, {}};
            return;
        }
        if (sameSegment) {
            plan.result = {Outcome::JpegDataChanged, {}};
            return;
        }
        // Neither: an EXIF segment of the camera's own, which the length below judges.
        plan.pieces.resize(1);
    }
    const std::uint32_t length = plan.header.recordedBodyLength();
    if (bodyEnd != length) {
        plan.result = {Outcome::BodyLengthMismatch, "the JPEG data is " + std::to_string(bodyEnd) +
                                                        " bytes, the header records " +
                                                        std::to_string(length)};
        return;
    }
    plan.pieces.push_back(OutputPiece::ofInput(0, bodyEnd));
}

}  // namespace

OutputName restoredName(const std::string& outputPath) {
    if (fileNameExtension(outputPath).empty()) return OutputName{outputPath + ".PMP"};
    return OutputName{withExtension(outputPath, ".PMP")};
}

BegunOutput beginRestore(const Plan& plan, HeldFolders& folders) {
    auto input = std::make_unique<InputFile>(plan.input);
    Pieces pieces;
    judge(*input, plan.request.exif, pieces);
    if (!pieces.result.ok()) return BegunOutput::finished(pieces.result);
    // The dry run stops here, before the first file is made.
    if (plan.request.dryRun)
        return BegunOutput::finished(
            checkTarget({plan.output.path, plan.outputFolder}, plan.replace, folders));
    return beginBeside(std::move(input), {plan.output.path, plan.outputFolder}, pieces.pieces,
                       nullptr, plan.replace, folders);
}

namespace {

ConversionResult restoreAlone(const platform::InputName& output,
                              const OurSegment& ours,
                              bool dryRun) {
    HeldFolders folders;
    std::vector<PreparedOutput> prepared;
    prepared.push_back(finishBeside(
        beginPlanned(planOf(output, Request{Request::Kind::Restore, ours, dryRun}), folders)));
    if (!prepared.front().file) return prepared.front().result;
    return putInPlace(prepared).front();
}

}  // namespace

ConversionResult restorePmp(const platform::InputName& output, const OurSegment& ours) {
    return restoreAlone(output, ours, false);
}

ConversionResult checkRestore(const platform::InputName& output, const OurSegment& ours) {
    return restoreAlone(output, ours, true);
}

}  // namespace kestrin
