// The original PMP file rebuilt from the header in a full conversion's trailing comment.
#include "restore.h"

#include <algorithm>

#include "file_names.h"
#include "write_beside.h"

namespace kestrin {

namespace {

using platform::InputFile;

// Where the header records the length of the JPEG data that follows it (big-endian).
constexpr std::size_t kBodyLengthOffset = 12;

std::uint32_t bigEndian32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

}  // namespace

OutputName restoredName(const std::string& outputPath) {
    if (fileNameExtension(outputPath) != ".JPG") return OutputName{{}, Outcome::NotKestrinOutput};
    return OutputName{withExtension(outputPath, ".PMP")};
}

ConversionResult restorePmp(const std::string& outputPath, const SegmentBuilder& ourSegment) {
    const OutputName original = restoredName(outputPath);
    if (!original) return {original.refusal, {}};
    InputFile input(outputPath);
    ConversionResult result = checkOpenedInput(input);
    if (!result.converted()) return result;
    if (input.size() < kCommentTrailerSize) return {Outcome::NotKestrinOutput, {}};

    const std::uint64_t bodyEnd = input.size() - kCommentTrailerSize;
    CommentTrailer found{};
    result = readExactly(input, bodyEnd, found.bytes.data(), kCommentTrailerSize);
    if (!result.converted()) return result;
    PmpHeader header{};
    std::copy(found.bytes.end() - kPmpHeaderSize, found.bytes.end(), header.bytes.begin());
    if (found.bytes != CommentTrailer::from(header).bytes) return {Outcome::NotKestrinOutput, {}};

    const std::uint32_t recorded = bigEndian32(header.bytes.data() + kBodyLengthOffset);
    std::vector<OutputPiece> pieces{OutputPiece::memory(header.bytes.data(), kPmpHeaderSize)};
    if (bodyEnd == recorded) {
        pieces.push_back(OutputPiece::ofInput(0, bodyEnd));
    } else {
        // The only other length we accept is our own segment after the start-of-image marker,
        // recognised by building it again, byte for byte.
        const std::vector<std::uint8_t> segment =
            ourSegment ? ourSegment(header) : std::vector<std::uint8_t>{};
        if (segment.empty() || bodyEnd != recorded + segment.size() || recorded < 2) {
            return {Outcome::BodyLengthMismatch, {}};
        }
        std::vector<std::uint8_t> placed(segment.size() + 2);
        result = readExactly(input, 0, placed.data(), placed.size());
        if (!result.converted()) return result;
        if (placed[0] != 0xFF || placed[1] != 0xD8 ||
            !std::equal(segment.begin(), segment.end(), placed.begin() + 2)) {
            return {Outcome::BodyLengthMismatch, {}};
        }
        pieces.push_back(OutputPiece::ofInput(0, 2));
        pieces.push_back(OutputPiece::ofInput(2 + segment.size(), bodyEnd - 2 - segment.size()));
    }
    HeldFolders folders;
    std::vector<PreparedOutput> prepared;
    prepared.push_back(
        prepareBeside(input, original.path, pieces, nullptr, Replace::Never, folders));
    return putInPlace(prepared).front();
}

}  // namespace kestrin
