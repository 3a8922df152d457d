// Printing results: "IN -> OUT" on standard output, "kestrin-convert: IN: reason" on standard
// error.
#include "report.h"

#include <cstdio>

namespace kestrin::cli {

Report::Report(const Options& options, std::optional<ProgressLine> progress, bool stdoutIsTerminal)
    : m_quiet(options.quiet),
      m_dryRun(options.dryRun),
      m_progress(std::move(progress)),
      m_stdoutIsTerminal(stdoutIsTerminal) {}

void Report::add(const Input& input, const Result& result) {
    switch (result.verdict) {
        case Result::Verdict::Converted:
            ++m_converted;
            if (!m_quiet) {
                if (m_progress && m_stdoutIsTerminal) m_progress->clear();
                std::printf("%s -> %s\n", input.path.c_str(), result.output.c_str());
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
    }
    if (m_progress) m_progress->show(++m_done);
}

void Report::complain(const Input& input, const Result& result) {
    // Earlier result lines go first, also when both streams are sent to one file.
    std::fflush(stdout);
    if (m_progress) m_progress->clear();
    std::fprintf(stderr, "kestrin-convert: %s: %s\n", input.path.c_str(), result.reason.c_str());
}

void Report::finish() {
    if (m_progress) m_progress->clear();
    if (m_quiet) return;
    if (m_dryRun) {
        std::printf("%zu would be converted, %zu skipped, %zu would fail\n", m_converted, m_skipped,
                    m_failed);
    } else {
        std::printf("%zu converted, %zu skipped, %zu failed\n", m_converted, m_skipped, m_failed);
    }
}

int Report::exitStatus() const {
    return m_failed == 0 ? 0 : 1;
}

}  // namespace kestrin::cli
