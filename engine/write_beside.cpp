// Reading through the held input and writing the output beside its target.
#include "write_beside.h"

#include "stop_request.h"

namespace kestrin {

namespace {

using platform::InputFile;
using platform::OutputFile;

// Input stretches are copied in pieces of this size, so a stop request is seen soon.
constexpr std::uint64_t kStopCheckPiece = 8u << 20;

ConversionResult failure(Outcome outcome, std::string text = {}) {
    return {outcome, std::move(text)};
}

ConversionResult copyStretch(InputFile& input,
                             OutputFile& output,
                             std::uint64_t offset,
                             std::uint64_t size) {
    while (size > 0) {
        if (stopRequested()) return failure(Outcome::Stopped);
        const std::uint64_t piece = size < kStopCheckPiece ? size : kStopCheckPiece;
        switch (output.copyFrom(input, offset, piece)) {
            case OutputFile::Copied::Done: break;
            case OutputFile::Copied::InputEnded: return failure(Outcome::ChangedWhileRead);
            case OutputFile::Copied::ReadFailed:
                return failure(Outcome::ReadFailed, output.error());
            case OutputFile::Copied::WriteFailed:
                return failure(Outcome::WriteFailed, output.error());
        }
        offset += piece;
        size -= piece;
    }
    return {};
}

}  // namespace

ConversionResult checkOpenedInput(const InputFile& input) {
    switch (input.state()) {
        case InputFile::State::Open: break;
        case InputFile::State::CannotOpen: return failure(Outcome::CannotOpenInput, input.error());
        case InputFile::State::NotAFile: return failure(Outcome::NotAFile);
        case InputFile::State::InUse: return failure(Outcome::InUse);
    }
    // The program's sizes are 32-bit; 0xFFFFFFFF was its mark of a failed probe.
    if (input.size() >= 0xFFFFFFFFu) return failure(Outcome::TooLarge);
    return {};
}

ConversionResult readExactly(InputFile& input,
                             std::uint64_t offset,
                             std::uint8_t* buffer,
                             std::size_t count) {
    while (count > 0) {
        const std::int64_t got = input.readAt(offset, buffer, count);
        if (got < 0) return failure(Outcome::ReadFailed, input.error());
        if (got == 0) return failure(Outcome::ChangedWhileRead);
        offset += static_cast<std::uint64_t>(got);
        buffer += got;
        count -= static_cast<std::size_t>(got);
    }
    return {};
}

ConversionResult writeBeside(InputFile& input,
                             const std::string& target,
                             const std::vector<OutputPiece>& pieces,
                             const std::function<bool(OutputFile&)>& beforeFlush,
                             OutputFile::Replace replace) {
    OutputFile output(target, input);
    if (!output.isOpen()) return failure(Outcome::OutputNotWritable, output.error());

    for (const OutputPiece& piece : pieces) {
        if (stopRequested()) return failure(Outcome::Stopped);
        if (piece.bytes) {
            if (!output.write(piece.bytes, static_cast<std::size_t>(piece.size))) {
                return failure(Outcome::WriteFailed, output.error());
            }
            continue;
        }
        ConversionResult copied = copyStretch(input, output, piece.offset, piece.size);
        if (!copied.converted()) return copied;
    }
    // A file that grew, shrank or was rewritten while we read it is not the photo we copied.
    std::uint8_t beyond = 0;
    if (input.readAt(input.size(), &beyond, 1) != 0 || !input.unchangedSinceOpen()) {
        return failure(Outcome::ChangedWhileRead);
    }
    if (beforeFlush && !beforeFlush(output)) return failure(Outcome::TimesNotSet, output.error());
    if (!output.flush()) return failure(Outcome::WriteFailed, output.error());
    if (stopRequested()) return failure(Outcome::Stopped);
    input.close();
    switch (output.moveIntoPlace(replace)) {
        case OutputFile::Placed::Done: return {};
        case OutputFile::Placed::TargetReadOnly:
            return failure(Outcome::OutputNotWritable, "the earlier output is read-only");
        case OutputFile::Placed::TargetExists: return failure(Outcome::OutputExists);
        case OutputFile::Placed::Failed: break;
    }
    return failure(Outcome::OutputNotWritable, output.error());
}

}  // namespace kestrin
