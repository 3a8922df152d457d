// What a run tells the user: a line per file, the skips and failures, and a closing count.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "conversion.h"
#include "inputs.h"
#include "options.h"
#include "progress_line.h"

namespace kestrin::cli {

class Report {
  public:
    // `progress` is drawn on standard error, if given; `stdoutIsTerminal` tells whether
    // result lines land on the same screen and must wipe it first.
    Report(const Options& options, std::optional<ProgressLine> progress, bool stdoutIsTerminal);

    void add(const Input& input, const Result& result);
    // Wipes the progress line and prints the summary.
    void finish();
    // 0 when nothing failed, 1 otherwise.
    int exitStatus() const;
    // The error that standard output gave, such as EPIPE for a reader that went away; 0 while
    // every line has gone out.
    int outputError() const { return m_outputError; }
    // Wipes the progress line, for a run that ends early.
    void clearProgress();

  private:
    void complain(const Input& input, const Result& result);
    // "kestrin-convert: IN: text" on standard error.
    void say(const Input& input, const std::string& text);
    void noteOutputError();

    bool m_quiet;
    bool m_dryRun;
    std::optional<ProgressLine> m_progress;
    bool m_stdoutIsTerminal;
    std::size_t m_done = 0;
    std::size_t m_converted = 0;
    std::size_t m_skipped = 0;
    std::size_t m_failed = 0;
    int m_outputError = 0;
};

}  // namespace kestrin::cli
