// The full and the plain conversion of one PMP file.
#include "convert.h"

#include <cstdio>
#include <memory>
#include <new>

#include "platform/platform.h"
#include "stamp.h"

namespace kestrin {

namespace {

// Closes a stream on every path out of a function.
struct Stream {
    std::FILE* file;
    explicit Stream(std::FILE* f) : file(f) {}
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    ~Stream() {
        if (file) std::fclose(file);
    }
    // The flush is checked on its own: Wine's fclose reports success even when its last write
    // failed on a full disk, which would pass a cut-off file as complete.
    bool closeChecked() {
        const bool flushed = std::fflush(file) == 0;
        const bool ok = std::fclose(file) == 0 && flushed;
        file = nullptr;
        return ok;
    }
};

std::string upperAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// A whole input file held in memory, with the header that starts it.
struct LoadedInput {
    Outcome outcome;
    std::unique_ptr<std::uint8_t[]> bytes;
    std::uint32_t size = 0;
};

LoadedInput loadInput(const std::string& path) {
    const auto size = platform::probeFileSize(path);
    if (!size) return {Outcome::CannotProbe, nullptr};
    // A file shorter than its header has no body to write; taking one anyway would mean a
    // negative length.
    if (*size < kPmpHeaderSize) return {Outcome::TooShort, nullptr};
    Stream input(std::fopen(path.c_str(), "rb"));
    if (!input.file) return {Outcome::CannotOpenInput, nullptr};
    std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[*size]);
    if (!bytes) return {Outcome::OutOfMemory, nullptr};
    // A short read (the file shrank, an I/O error) gives the file up: converting the rest of
    // the buffer would write bytes the photo never had.
    if (std::fread(bytes.get(), 1, *size, input.file) != *size)
        return {Outcome::ShortRead, nullptr};
    return {Outcome::Converted, std::move(bytes), *size};
}

struct Piece {
    const std::uint8_t* data;
    std::size_t size;
};

// Writes the pieces beside the target under a temporary name and moves the complete file
// into place, so that a failed write neither leaves a partial file nor destroys an earlier one.
Outcome writeWhole(const std::string& target, const std::vector<Piece>& pieces) {
    const std::string partial = target + ".kestrin-partial";
    Stream output(std::fopen(partial.c_str(), "wb"));
    if (!output.file) return Outcome::OutputNotWritable;
    bool complete = true;
    for (const Piece& piece : pieces) {
        if (piece.size != 0 && std::fwrite(piece.data, 1, piece.size, output.file) != piece.size) {
            complete = false;
            break;
        }
    }
    complete = output.closeChecked() && complete;
    if (!complete) {
        std::remove(partial.c_str());
        return Outcome::WriteFailed;
    }
    if (!platform::replaceFile(partial, target)) {
        std::remove(partial.c_str());
        return Outcome::OutputNotWritable;
    }
    return Outcome::Converted;
}

OutputName cutAtLastDot(const std::string& path, const char* extension) {
    return OutputName{path.substr(0, path.rfind('.')) + extension};
}

}  // namespace

const char* describe(Outcome outcome) {
    switch (outcome) {
        case Outcome::Converted: return "converted";
        case Outcome::NotPmpName: return "not a PMP name";
        case Outcome::NoExtension: return "the file name has no extension";
        case Outcome::OutputWouldBeInput: return "the output would replace the input";
        case Outcome::CannotProbe: return "cannot read (missing, not a file, in use, or too large)";
        case Outcome::TooShort: return "too short for a PMP header";
        case Outcome::CannotOpenInput: return "cannot read";
        case Outcome::OutOfMemory: return "out of memory";
        case Outcome::ShortRead: return "read fell short";
        case Outcome::OutputNotWritable: return "output not writable";
        case Outcome::WriteFailed: return "write failed (disk full or I/O error)";
        case Outcome::TimesNotSet: return "file times could not be set";
    }
    return "unknown outcome";
}

OutputName DroppedOutputName(const std::string& inputPath) {
    const auto dot = inputPath.rfind('.');
    if (dot == std::string::npos || upperAscii(inputPath.substr(dot)) != ".PMP") {
        return OutputName{{}, Outcome::NotPmpName};
    }
    return cutAtLastDot(inputPath, ".jpg");
}

OutputName PlainOutputName(const std::string& inputPath) {
    const auto dot = inputPath.rfind('.');
    const auto separator = inputPath.find_last_of("/\\");
    // Cutting at a dot in a folder name would write beside the folder, under its name.
    if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) {
        return OutputName{{}, Outcome::NoExtension};
    }
    // File names ignore letter case on Windows, so "a.jpg" would be its own output.
    if (upperAscii(inputPath.substr(dot)) == ".JPG") {
        return OutputName{{}, Outcome::OutputWouldBeInput};
    }
    return cutAtLastDot(inputPath, ".JPG");
}

Outcome ConvertDroppedPmp(const std::string& inputPath, const SegmentBuilder& afterStartOfImage) {
    const OutputName output = DroppedOutputName(inputPath);
    if (!output) return output.refusal;
    const LoadedInput input = loadInput(inputPath);
    if (input.outcome != Outcome::Converted) return input.outcome;

    const PmpHeader header = headerFromBytes(input.bytes.get());
    const CommentTrailer trailer = CommentTrailer::from(header);
    const std::uint8_t* body = input.bytes.get() + kPmpHeaderSize;
    const std::size_t bodySize = input.size - kPmpHeaderSize;

    std::vector<std::uint8_t> extra;
    const bool startsWithSoi = bodySize >= 2 && body[0] == 0xFF && body[1] == 0xD8;
    if (afterStartOfImage && startsWithSoi) extra = afterStartOfImage(header);
    const std::size_t split = extra.empty() ? 0 : 2;
    const Outcome written = writeWhole(output.path, {{body, split},
                                                     {extra.data(), extra.size()},
                                                     {body + split, bodySize - split},
                                                     {trailer.bytes.data(), trailer.bytes.size()}});
    if (written != Outcome::Converted) return written;
    // Only a complete output of our own is stamped, never a file this call did not write.
    if (!StampFileTimes(output.path, header.createdAt(), header.modifiedAt())) {
        return Outcome::TimesNotSet;
    }
    return Outcome::Converted;
}

Outcome ConvertPlainPmp(const std::string& inputPath) {
    const OutputName output = PlainOutputName(inputPath);
    if (!output) return output.refusal;
    const LoadedInput input = loadInput(inputPath);
    if (input.outcome != Outcome::Converted) return input.outcome;
    return writeWhole(output.path,
                      {{input.bytes.get() + kPmpHeaderSize, input.size - kPmpHeaderSize}});
}

}  // namespace kestrin
