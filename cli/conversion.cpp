// One input through the engine's conversion or restore, or through the dry run's checks.
#include "conversion.h"

#include "console.h"
#include "exif_segment.h"
#include "file_names.h"
#include "platform/platform.h"
#include "restore.h"

namespace kestrin::cli {

namespace {

std::optional<std::uint64_t> inodeOf(const std::string& path) {
    std::string error;
    const std::optional<platform::FileFacts> info = platform::lookUp(path, true, error);
    if (!info) return std::nullopt;
    return info->identity.index;
}

}  // namespace

OutputName outputNameOf(const std::string& path, const Options& options, bool named) {
    // A name given is judged by its contents; in a folder only ".jpg" files are outputs of ours.
    if (options.restore && !named && fileNameExtension(path) != ".JPG") {
        return OutputName{{}, Outcome::NotKestrinOutput};
    }
    if (options.restore) return restoredName(path);
    // Only PMP files are converted, with --plain too: the plain conversion would take any
    // name, and a batch should never turn "notes.txt" into "notes.JPG".
    const OutputName dropped = droppedOutputName(path);
    // A PMP name always has an extension that is not ".JPG", so the plain name never refuses.
    return dropped && options.plain ? plainOutputName(path) : dropped;
}

namespace {

// Why an earlier input of the run keeps this one from its output, if so, given the file
// already there under the output's name. Inputs with the same output run one after the other,
// so this check and the record made after them cannot interleave with another input's; the
// caller holds the registry's lock.
std::optional<Result> refusalOf(const Input& input, std::optional<std::uint64_t> existing) {
    if (const std::optional<std::string> earlier =
            input.outputs->earlierInput(input.outputName, existing)) {
        return Result{Result::Verdict::Failed, "its output " + shellQuoted(input.shownOutput) +
                                                   " is written from " + shellQuoted(*earlier) +
                                                   " already"};
    }
    return std::nullopt;
}

// A dry run makes the same checks as the real one and stops before the first file is made.
BegunOutput beginFile(const Input& input, const Options& options, HeldFolders& folders) {
    static const OurSegment ours{makeExifSegment, recordedDigest};
    if (options.restore) {
        return BegunOutput::finished(options.dryRun ? checkRestore(input.name, ours)
                                                    : restorePmp(input.name, ours));
    }
    if (options.dryRun) return BegunOutput::finished(checkConversion(input.name, input.output));
    const SegmentBuilder exif = options.exif ? SegmentBuilder(makeExifSegment) : nullptr;
    if (options.plain) return beginPlainPmp(input.name, exif, folders);
    return beginDroppedPmp(input.name, exif, folders);
}

}  // namespace

Result verdictOf(const Input& input,
                 const ConversionResult& result,
                 const Options& options,
                 OutputRegistry& registry) {
    if (result.outcome == Outcome::Stopped) return {Result::Verdict::Stopped, {}};
    // Swapped in since the listing: passed over as the walk passes over any link.
    if (result.outcome == Outcome::NotAsListed) {
        return {Result::Verdict::Skipped,
                options.followLinks ? describe(result.outcome) : kLinkNotFollowed};
    }
    if (!result.converted()) return {Result::Verdict::Failed, describe(result), result.warning};
    std::lock_guard<std::mutex> guard(registry.lock());
    input.outputs->add(input.outputName, options.dryRun ? std::string() : input.output,
                       input.shown);
    return {Result::Verdict::Converted, {}, result.warning};
}

Begun beginInput(const Input& input,
                 const Options& options,
                 OutputRegistry& registry,
                 HeldFolders& folders) {
    switch (input.kind) {
        case Input::Kind::Skipped: return {{}, Result{Result::Verdict::Skipped, input.reason}};
        case Input::Kind::Failed: return {{}, Result{Result::Verdict::Failed, input.reason}};
        case Input::Kind::File: break;
    }
    // Looked up before the lock is taken: the lookup may wait while the folder is written to,
    // and the lock only keeps the records whole.
    const std::optional<std::uint64_t> existing = inodeOf(input.output);
    {
        std::lock_guard<std::mutex> guard(registry.lock());
        if (std::optional<Result> refused = refusalOf(input, existing)) return {{}, *refused};
    }
    return {beginFile(input, options, folders), std::nullopt};
}

Written finishInput(const Input& input,
                    Begun begun,
                    const Options& options,
                    OutputRegistry& registry) {
    if (begun.verdict) return {{}, std::move(begun.verdict)};
    Written written{finishBeside(std::move(begun.output)), std::nullopt};
    if (!written.output.file)
        written.verdict = verdictOf(input, written.output.result, options, registry);
    return written;
}

}  // namespace kestrin::cli
