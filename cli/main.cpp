// kestrin-convert: converts PMP files named on the command line, listed in a file, or found
// in folders with -r.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

#include "batch.h"
#include "console.h"
#include "conversion.h"
#include "inputs.h"
#include "options.h"
#include "output_registry.h"
#include "program.h"
#include "report.h"
#include "stop_request.h"
#include "thumbnail.h"

namespace {

using namespace kestrin::cli;

// Smaller batches are over before a progress line could be read.
constexpr std::size_t kProgressThreshold = 100;

// The number of inputs, for the progress line: a walk of its own, which holds no more than
// the run's walk does.
std::size_t countInputs(const Options& options) {
    OutputRegistry registry;
    InputSource source(options, registry);
    std::size_t count = 0;
    while (!kestrin::stopRequested() && source.next())
        ++count;
    return count;
}

// The run's inputs, listed for the engine's batch and reported in input order.
class RunFront : public kestrin::BatchFront {
  public:
    RunFront(const Options& options, Report& report)
        : m_options(options),
          m_request(requestOf(options)),
          m_source(options, m_registry),
          m_report(report) {}

    std::unique_ptr<kestrin::BatchInput> next() override {
        if (kestrin::stopRequested()) return nullptr;
        std::optional<Input> input = m_source.next();
        // A read of the list cut short by the signal is no failure to report.
        if (kestrin::stopRequested() || !input) return nullptr;
        return std::make_unique<RunInput>(std::move(*input), m_request, m_options, m_registry);
    }

    void report(kestrin::BatchInput& input) override {
        // Every input of this batch is one made above.
        const RunInput& done = static_cast<const RunInput&>(input);
        m_report.add(done.input(), done.verdict());
        if (m_report.outputError() != 0) kestrin::requestStop();
    }

  private:
    const Options& m_options;
    const kestrin::Request m_request;
    OutputRegistry m_registry;
    InputSource m_source;
    Report& m_report;
};

int convertAll(const Options& options) {
    std::optional<ProgressLine> progress;
    // A list read from a pipe cannot be read twice, so it gets no count and no progress line.
    if (!options.quiet && options.filesFrom.empty() && isTerminal(stderr)) {
        const std::size_t total = countInputs(options);
        if (total >= kProgressThreshold) progress.emplace(stderr, total);
    }
    Report report(options, std::move(progress), isTerminal(stdout));
    RunFront front(options, report);
    kestrin::runBatch(front, options.jobs);
    if (!wasInterrupted() && report.outputError() == 0) report.finish();
    report.clearProgress();
    // Every temporary file is gone; end as the interruption asks, so the shell sees it.
    if (wasInterrupted()) return endAsInterrupted();
    if (report.outputError() != 0) {
        writeText(stderr, std::string("kestrin-convert: cannot write to standard output: ") +
                              std::strerror(report.outputError()) + "\n");
        return 1;
    }
    return report.exitStatus();
}

// Writes `text` to standard output and closes it, as coreutils' close_stdout does: a full disk
// or a closed pipe is only seen when the buffer goes out.
int printAndClose(const char* text) {
    errno = 0;
    const bool failed = !writeText(stdout, text);
    if (std::fclose(stdout) != 0 || failed) {
        writeText(stderr, std::string("kestrin-convert: write error: ") +
                              std::strerror(errno != 0 ? errno : EIO) + "\n");
        return 1;
    }
    return 0;
}

}  // namespace

int kestrin::cli::runProgram(int argc, char** argv) {
    const CommandLine line = parseCommandLine(argc, argv);
    switch (line.action) {
        case CommandLine::Action::ShowHelp: return printAndClose(helpText());
        case CommandLine::Action::ShowVersion: return printAndClose(versionText().c_str());
        case CommandLine::Action::UsageError:
            writeText(stderr, "kestrin-convert: " + line.error + "\n");
            writeText(stderr, "Try 'kestrin-convert --help' for more information.\n");
            return 2;
        case CommandLine::Action::Convert: break;
    }
#ifdef KESTRIN_THUMBNAILER
    if (line.options.thumbnail) {
        const std::vector<std::string>& paths = line.options.paths;
        return writeThumbnail(paths[0], paths[1], line.options.thumbnailSize);
    }
#endif
    stopWhenInterrupted();
    try {
        return convertAll(line.options);
    } catch (const std::exception& error) {
        // Only running out of memory or threads gets here; the files done so far are reported.
        std::fflush(stdout);
        writeText(stderr, std::string("kestrin-convert: ") + error.what() + "\n");
        return 1;
    }
}
