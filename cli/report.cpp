// Printing results: "IN -> OUT" on standard output, "kestrin-convert: IN: reason" on standard
// error, each name quoted where a shell would need it.
#include "report.h"

#include <cerrno>
#include <cstdio>

#include "console.h"

namespace kestrin::cli {

Report::Report(const Options& options, std::optional<ProgressLine> progress, bool stdoutIsTerminal)
    : m_quiet(options.quiet),
      m_dryRun(options.dryRun),
      m_progress(std::move(progress)),
      m_stdoutIsTerminal(stdoutIsTerminal) {}

void Report::add(const Input& input, const Result& result) {
    // Shown with -q too: it tells of the file, not of the run.
    if (!result.warning.empty()) say(input, "warning: " + result.warning);
    switch (result.verdict) {
        case Result::Verdict::Converted:
            ++m_converted;
            if (!m_quiet) {
                if (m_progress && m_stdoutIsTerminal) m_progress->clear();
                errno = 0;
                if (!writeText(stdout, shellQuoted(input.shown) + " -> " +
                                           shellQuoted(input.shownOutput) + "\n"))
                    noteOutputError();
            }
            break;
        case Result::Verdict::Skipped:
            ++m_skipped;
            if (!m_quiet) complain(input, result);
            break;
        case Result::Verdict::Failed:
            ++m_failed;
            complain(input, result);
            break;
        case Result::Verdict::Stopped: return;  // the run is ending; nothing to say per file
    }
    if (m_progress) m_progress->show(++m_done);
}

void Report::noteOutputError() {
    if (m_outputError == 0) m_outputError = errno != 0 ? errno : EIO;
}

void Report::complain(const Input& input, const Result& result) {
    say(input, result.reason);
}

void Report::say(const Input& input, const std::string& text) {
    // Earlier result lines go first, also when both streams are sent to one file.
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) noteOutputError();
    if (m_progress) m_progress->clear();
    writeText(stderr, "kestrin-convert: " + shellQuoted(input.shown) + ": " + text + "\n");
}

void Report::clearProgress() {
    if (m_progress) m_progress->clear();
}

void Report::finish() {
    clearProgress();
    if (m_quiet) return;
    errno = 0;
    const auto count = [](std::size_t n) { return std::to_string(n); };
    const std::string summary = m_dryRun ? count(m_converted) + " would be converted, " +
                                               count(m_skipped) + " skipped, " + count(m_failed) +
                                               " would fail\n"
                                         : count(m_converted) + " converted, " + count(m_skipped) +
                                               " skipped, " + count(m_failed) + " failed\n";
    if (!writeText(stdout, summary) || std::fflush(stdout) != 0 || std::ferror(stdout))
        noteOutputError();
}

int Report::exitStatus() const {
    return m_failed == 0 ? 0 : 1;
}

}  // namespace kestrin::cli
