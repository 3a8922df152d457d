// kestrin-convert: converts PMP files named on the command line, listed in a file, or found
// in folders with -r.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>

#include "conversion.h"
#include "inputs.h"
#include "options.h"
#include "output_registry.h"
#include "report.h"
#include "run.h"
#include "stop_request.h"

namespace {

using namespace kestrin::cli;

// Smaller batches are over before a progress line could be read.
constexpr std::size_t kProgressThreshold = 100;

volatile std::sig_atomic_t g_signal = 0;

void onSignal(int signal) {
    g_signal = signal;
    kestrin::requestStop();
}

void handleSignals() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        // A signal ignored on the way in (a job started with nohup or in the background)
        // stays ignored, as the one who started us asked.
        struct sigaction before {};
        sigaction(signal, nullptr, &before);
        if (before.sa_handler != SIG_IGN) sigaction(signal, &action, nullptr);
    }
    // A reader that goes away is a write error on standard output, which stops the run
    // cleanly, rather than a signal that would end it with temporary files left behind.
    std::signal(SIGPIPE, SIG_IGN);
    // A file larger than the user's limit allows is a write that fails ("File too large"),
    // reported for that file, rather than a signal that ends the run with no report.
    std::signal(SIGXFSZ, SIG_IGN);
}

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

int convertAll(const Options& options) {
    std::optional<ProgressLine> progress;
    // A list read from a pipe cannot be read twice, so it gets no count and no progress line.
    if (!options.quiet && options.filesFrom.empty() && isatty(STDERR_FILENO)) {
        const std::size_t total = countInputs(options);
        if (total >= kProgressThreshold) progress.emplace(stderr, total);
    }
    Report report(options, std::move(progress), isatty(STDOUT_FILENO) != 0);
    OutputRegistry registry;
    InputSource source(options, registry);
    auto next = [&]() -> std::optional<Input> {
        if (kestrin::stopRequested()) return std::nullopt;
        std::optional<Input> input = source.next();
        // A read of the list cut short by the signal is no failure to report.
        if (kestrin::stopRequested()) return std::nullopt;
        return input;
    };
    auto reportOne = [&](const Input& input, const Result& result) {
        report.add(input, result);
        if (report.outputError() != 0) kestrin::requestStop();
    };
    runInputs(next, options, registry, reportOne);
    if (g_signal == 0 && report.outputError() == 0) report.finish();
    report.clearProgress();
    if (g_signal != 0) {
        // Every temporary file is gone; end as the signal asks, so the shell sees it.
        std::fflush(stdout);
        signal(g_signal, SIG_DFL);
        raise(g_signal);
        return 128 + g_signal;
    }
    if (report.outputError() != 0) {
        std::fprintf(stderr, "kestrin-convert: cannot write to standard output: %s\n",
                     std::strerror(report.outputError()));
        return 1;
    }
    return report.exitStatus();
}

// Writes `text` to standard output and closes it, as coreutils' close_stdout does: a full disk
// or a closed pipe is only seen when the buffer goes out.
int printAndClose(const char* text) {
    errno = 0;
    std::fputs(text, stdout);
    const bool failed = std::ferror(stdout) != 0;
    if (std::fclose(stdout) != 0 || failed) {
        std::fprintf(stderr, "kestrin-convert: write error: %s\n",
                     std::strerror(errno != 0 ? errno : EIO));
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const CommandLine line = parseCommandLine(argc, argv);
    switch (line.action) {
        case CommandLine::Action::ShowHelp: return printAndClose(helpText());
        case CommandLine::Action::ShowVersion: return printAndClose(versionText().c_str());
        case CommandLine::Action::UsageError:
            if (!line.error.empty())
                std::fprintf(stderr, "kestrin-convert: %s\n", line.error.c_str());
            std::fputs("Try 'kestrin-convert --help' for more information.\n", stderr);
            return 2;
        case CommandLine::Action::Convert: break;
    }
    handleSignals();
    try {
        return convertAll(line.options);
    } catch (const std::exception& error) {
        // Only running out of memory or threads gets here; the files done so far are reported.
        std::fflush(stdout);
        std::fprintf(stderr, "kestrin-convert: %s\n", error.what());
        return 1;
    }
}
