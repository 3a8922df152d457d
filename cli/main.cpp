// kestrin-convert: converts PMP files named on the command line, or found in folders with -r.
#include <unistd.h>

#include <cstdio>
#include <exception>

#include "batch.h"
#include "conversion.h"
#include "inputs.h"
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
    std::vector<std::string> outputKeys;
    outputKeys.reserve(inputs.size());
    for (const Input& input : inputs)
        outputKeys.push_back(outputKey(input, options));
    runBatch(
        outputKeys, options.jobs, [&](std::size_t i) { return convertInput(inputs[i], options); },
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
        return convertAll(line.options);
    } catch (const std::exception& error) {
        // Only running out of memory or threads gets here; the files done so far are reported.
        std::fflush(stdout);
        std::fprintf(stderr, "kestrin-convert: %s\n", error.what());
        return 1;
    }
}
