// kestrin-convert: converts PMP files named on the command line, or found in folders with -r.
#include <unistd.h>

#include <cstdio>
#include <exception>

#include "batch.h"
#include "conversion.h"
#include "inputs.h"
#include "kestrin_version.h"
#include "options.h"
#include "report.h"

namespace {

using namespace kestrin::cli;

// Smaller batches are over before a progress line could be read.
constexpr std::size_t kProgressThreshold = 100;

int convertAll(const Options& options) {
    const std::vector<Input> inputs = collectInputs(options.paths, options.recursive);
    std::optional<ProgressLine> progress;
    if (!options.quiet && inputs.size() >= kProgressThreshold && isatty(STDERR_FILENO)) {
        progress.emplace(stderr, inputs.size());
    }
    Report report(options, std::move(progress), isatty(STDOUT_FILENO) != 0);
    // One at a time, no two conversions can meet, so the keys are only needed with -j.
    std::vector<std::vector<std::string>> keys(inputs.size());
    if (options.jobs > 1) {
        for (std::size_t i = 0; i < inputs.size(); ++i)
            keys[i] = fileKeys(inputs[i], options);
    }
    runBatch(
        keys, options.jobs, [&](std::size_t i) { return convertInput(inputs[i], options); },
        [&](std::size_t i, const Result& result) { report.add(inputs[i], result); });
    report.finish();
    return report.exitStatus();
}

}  // namespace

int main(int argc, char** argv) {
    const CommandLine line = parseCommandLine(argc, argv);
    switch (line.action) {
        case CommandLine::Action::ShowHelp: std::fputs(helpText(), stdout); return 0;
        case CommandLine::Action::ShowVersion:
            std::puts("kestrin-convert " KESTRIN_VERSION);
            return 0;
        case CommandLine::Action::UsageError:
            if (!line.error.empty())
                std::fprintf(stderr, "kestrin-convert: %s\n", line.error.c_str());
            std::fputs("Try 'kestrin-convert --help' for more information.\n", stderr);
            return 2;
        case CommandLine::Action::Convert: break;
    }
    try {
        const int status = convertAll(line.options);
        // A report that could not be written (a full disk, say) fails the run too.
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            std::fputs("kestrin-convert: cannot write to standard output\n", stderr);
            return 1;
        }
        return status;
    } catch (const std::exception& error) {
        // Only running out of memory or threads gets here; the files done so far are reported.
        std::fflush(stdout);
        std::fprintf(stderr, "kestrin-convert: %s\n", error.what());
        return 1;
    }
}
