// One input through the engine's conversion or restore, or through the dry run's checks.
#include "conversion.h"

#include "console.h"
#include "exif_segment.h"
#include "file_names.h"
#include "platform/platform.h"

namespace kestrin::cli {

namespace {

std::optional<std::uint64_t> inodeOf(platform::Folder& folder, const std::string& name) {
    const std::optional<platform::FileFacts> info = folder.lookUp(name, true);
    if (!info) return std::nullopt;
    return info->identity.index;
}

Request::Kind kindOf(const Options& options) {
    if (options.restore) return Request::Kind::Restore;
    return options.plain ? Request::Kind::Plain : Request::Kind::Full;
}

}  // namespace

Request requestOf(const Options& options) {
    const OurSegment ours{makeExifSegment, recordedDigest};
    // The restore always knows our segment; the conversions write it only when asked.
    const bool exif = options.restore || options.exif;
    return Request{kindOf(options), exif ? ours : OurSegment{}, options.dryRun};
}

OutputName outputNameOf(const std::string& path, const Options& options, bool named) {
    // A name given is judged by its contents; in a folder only ".jpg" files are outputs of ours.
    if (options.restore && !named && fileNameExtension(path) != ".JPG") {
        return OutputName{{}, Outcome::NotKestrinOutput};
    }
    return outputNameFor(path, kindOf(options));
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

}  // namespace

RunInput::RunInput(Input input,
                   const Request& request,
                   const Options& options,
                   OutputRegistry& registry)
    : m_input(std::move(input)),
      // The plan takes the input's and the output's names; the input keeps what the report and
      // the register need.
      m_plan(planOf(std::move(m_input.name), OutputName{std::move(m_input.output)}, request)),
      m_options(options),
      m_registry(registry) {
    keys = std::move(m_input.keys);
    // Written only into the folder where the input was found.
    m_plan.outputFolder = std::move(m_input.folder);
}

void RunInput::settle(const ConversionResult& result) {
    if (result.outcome == Outcome::Stopped) {
        m_verdict = Result{Result::Verdict::Stopped, {}};
        return;
    }
    // Swapped in since the listing: passed over as the walk passes over any link.
    if (result.outcome == Outcome::NotAsListed) {
        m_verdict = Result{Result::Verdict::Skipped,
                           m_options.followLinks ? describe(result.outcome) : kLinkNotFollowed};
        return;
    }
    if (!result.ok()) {
        m_verdict = Result{Result::Verdict::Failed, describe(result), result.warning};
        return;
    }
    std::lock_guard<std::mutex> guard(m_registry.lock());
    m_input.outputs->add(m_input.outputName, m_options.dryRun ? std::string() : m_plan.output.path,
                         m_input.shown);
    m_verdict = Result{Result::Verdict::Converted, {}, result.warning};
}

std::optional<BegunOutput> RunInput::begin(HeldFolders& folders) {
    switch (m_input.kind) {
        case Input::Kind::Skipped:
            m_verdict = Result{Result::Verdict::Skipped, m_input.reason};
            return std::nullopt;
        case Input::Kind::Failed:
            m_verdict = Result{Result::Verdict::Failed, m_input.reason};
            return std::nullopt;
        case Input::Kind::File: break;
    }
    // Looked up before the lock is taken: the lookup may wait while the folder is written to,
    // and the lock only keeps the records whole.
    const std::optional<std::uint64_t> existing =
        m_input.outputs->asksFileNumbers() ? inodeOf(*m_plan.outputFolder, m_input.outputName)
                                           : std::nullopt;
    {
        std::lock_guard<std::mutex> guard(m_registry.lock());
        if (m_registry.full()) {
            m_verdict = Result{Result::Verdict::Failed,
                               "the run has recorded as many outputs as it can; convert the rest "
                               "in another run"};
            return std::nullopt;
        }
        m_verdict = refusalOf(m_input, existing);
        if (m_verdict) return std::nullopt;
    }
    return beginPlanned(m_plan, folders);
}

}  // namespace kestrin::cli
