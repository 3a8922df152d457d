// Reading through the held input and writing the output beside its target.
#include "write_beside.h"

#include <map>

#include "stop_request.h"

namespace kestrin {

namespace {

using platform::InputFile;
using platform::OutputFile;

// Input stretches are copied in pieces of this size, so a stop request is seen soon.
constexpr std::uint64_t kStopCheckPiece = 8u << 20;

constexpr const char* kEarlierReadOnly = "the earlier output is read-only";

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

ConversionResult checkTarget(const std::string& target, OutputFile::Replace replace) {
    std::string error;
    switch (platform::lookAtTarget(target, error)) {
        case platform::TargetLook::Free:
        case platform::TargetLook::NotKnown: return {};
        case platform::TargetLook::FolderRefuses:
        case platform::TargetLook::InTheWay: return failure(Outcome::OutputNotWritable, error);
        case platform::TargetLook::ReadOnlyFile:
            return failure(Outcome::OutputNotWritable, kEarlierReadOnly);
        case platform::TargetLook::EarlierFile:
            if (replace == OutputFile::Replace::Never) return failure(Outcome::OutputExists);
            return {};
    }
    return {};
}

PreparedOutput prepareBeside(InputFile& input,
                             const std::string& target,
                             const std::vector<OutputPiece>& pieces,
                             const std::function<bool(OutputFile&)>& setTimes,
                             OutputFile::Replace replace) {
    ConversionResult allowed = checkTarget(target, replace);
    if (!allowed.converted()) return PreparedOutput::failed(std::move(allowed));
    auto output = std::make_unique<OutputFile>(target, input);
    if (!output->isOpen())
        return PreparedOutput::failed(failure(Outcome::OutputNotWritable, output->error()));

    for (const OutputPiece& piece : pieces) {
        if (stopRequested()) return PreparedOutput::failed(failure(Outcome::Stopped));
        if (piece.bytes) {
            if (!output->write(piece.bytes, static_cast<std::size_t>(piece.size))) {
                return PreparedOutput::failed(failure(Outcome::WriteFailed, output->error()));
            }
            continue;
        }
        ConversionResult copied = copyStretch(input, *output, piece.offset, piece.size);
        if (!copied.converted()) return PreparedOutput::failed(copied);
    }
    // A file that grew, shrank or was rewritten while we read it is not the photo we copied.
    std::uint8_t beyond = 0;
    if (input.readAt(input.size(), &beyond, 1) != 0 || !input.unchangedSinceOpen()) {
        return PreparedOutput::failed(failure(Outcome::ChangedWhileRead));
    }
    if (setTimes && !setTimes(*output))
        return PreparedOutput::failed(failure(Outcome::TimesNotSet, output->error()));
    input.close();
    return {{}, std::move(output), replace};
}

std::vector<ConversionResult> putInPlace(std::vector<PreparedOutput>& prepared) {
    std::vector<ConversionResult> results;
    std::vector<OutputFile*> written;
    for (PreparedOutput& output : prepared) {
        results.push_back(output.result);
        if (output.file) written.push_back(output.file.get());
    }
    std::string error;
    const bool flushed = written.empty() || platform::flushTogether(written, error);
    std::vector<std::string> placed(prepared.size());  // the targets moved into place
    for (std::size_t i = 0; i < prepared.size(); ++i) {
        OutputFile* file = prepared[i].file.get();
        if (!file) continue;
        if (!flushed) {
            results[i] = failure(Outcome::WriteFailed, error);
        } else if (stopRequested()) {
            results[i] = failure(Outcome::Stopped);
        } else {
            switch (file->moveIntoPlace(prepared[i].replace)) {
                case OutputFile::Placed::Done: placed[i] = file->target(); break;
                case OutputFile::Placed::TargetReadOnly:
                    results[i] = failure(Outcome::OutputNotWritable, kEarlierReadOnly);
                    break;
                case OutputFile::Placed::TargetExists:
                    results[i] = failure(Outcome::OutputExists);
                    break;
                case OutputFile::Placed::Failed:
                    results[i] = failure(Outcome::OutputNotWritable, file->error());
                    break;
            }
        }
        prepared[i].file.reset();  // a temporary file not moved into place goes with it
    }
    // One flush of each folder makes every move into it durable.
    std::map<std::string, std::string> folderErrors;  // by folder; empty when flushed
    for (std::size_t i = 0; i < placed.size(); ++i) {
        if (placed[i].empty()) continue;
        const std::string folder = placed[i].substr(0, placed[i].find_last_of("/\\") + 1);
        auto known = folderErrors.find(folder);
        if (known == folderErrors.end()) {
            error.clear();
            if (!platform::flushFolderOf(placed[i], error) && error.empty())
                error = "cannot flush the folder";
            known = folderErrors.emplace(folder, error).first;
        }
        if (!known->second.empty()) results[i] = failure(Outcome::WriteFailed, known->second);
    }
    return results;
}

}  // namespace kestrin
