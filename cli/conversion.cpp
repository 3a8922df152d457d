// One input through the engine's full or plain conversion, or through the dry run's checks.
#include "conversion.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "convert.h"
#include "exif_segment.h"

namespace kestrin::cli {

namespace {

// The dry run stops where the conversion would first refuse the input without writing:
// the file must be a regular file that holds at least a header.
Outcome checkInput(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return Outcome::NotAFile;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) return Outcome::CannotOpenInput;
    if (size >= 0xFFFFFFFFu) return Outcome::TooLarge;
    if (size < kPmpHeaderSize) return Outcome::TooShort;
    return Outcome::Converted;
}

OutputName outputNameOf(const std::string& path, const Options& options) {
    // Only PMP files are converted, with --plain too: the plain conversion would take any
    // name, and a batch should never turn "notes.txt" into "notes.JPG".
    const OutputName dropped = droppedOutputName(path);
    // A PMP name always has an extension that is not ".JPG", so the plain name never refuses.
    return dropped && options.plain ? plainOutputName(path) : dropped;
}

ConversionResult convertFile(const std::string& path, const Options& options) {
    if (options.dryRun) return {checkInput(path), {}};
    if (options.plain) return ConvertPlainPmp(path);
    return ConvertDroppedPmp(path, options.exif ? SegmentBuilder(makeExifSegment) : nullptr);
}

}  // namespace

Result convertInput(const Input& input, const Options& options) {
    switch (input.kind) {
        case Input::Kind::SkippedFolder:
            return {
                Result::Verdict::Skipped, {}, "a folder (add -r to convert the PMP files in it)"};
        case Input::Kind::UnreadableFolder:
            return {Result::Verdict::Failed, {}, "cannot read the folder"};
        case Input::Kind::File: break;
    }
    const OutputName output = outputNameOf(input.path, options);
    if (!output) return {Result::Verdict::Skipped, {}, describe(output.refusal)};

    const ConversionResult result = convertFile(input.path, options);
    if (!result.converted()) return {Result::Verdict::Failed, {}, describe(result)};
    return {Result::Verdict::Converted, output.path, {}};
}

std::vector<std::string> fileKeys(const Input& input, const Options& options) {
    if (input.kind != Input::Kind::File || options.dryRun) return {};
    const OutputName output = outputNameOf(input.path, options);
    if (!output) return {};
    std::vector<std::string> keys;
    // Reading takes a sole-access lock, so one file under two names cannot be read twice at once.
    struct stat info {};
    if (stat(input.path.c_str(), &info) == 0) {
        keys.push_back("in " + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino));
    }
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(output.path, error);
    keys.push_back("out " + (error ? output.path : absolute.lexically_normal().native()));
    return keys;
}

}  // namespace kestrin::cli
