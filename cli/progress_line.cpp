// Drawing the progress line over a wiped line, and wiping it.
#include "progress_line.h"

#include <string>

#include "console.h"

namespace kestrin::cli {

namespace {
constexpr std::chrono::milliseconds kRedrawInterval{100};
}

ProgressLine::ProgressLine(std::FILE* terminal, std::size_t total)
    : m_terminal(terminal), m_total(total) {}

void ProgressLine::show(std::size_t done) {
    const auto now = std::chrono::steady_clock::now();
    // A count that comes too soon is dropped, not kept for later: 40 ms after a draw, the old
    // number stays.
    if (m_shown && now - m_lastDrawn < kRedrawInterval) return;
    wipeLine(m_terminal);
    writeText(m_terminal, "kestrin-convert: " + std::to_string(done) + " of " +
                              std::to_string(m_total) + " files");
    // The text ends without a newline, so a buffered stream could hold it back.
    std::fflush(m_terminal);
    m_shown = true;
    m_lastDrawn = now;
}

void ProgressLine::clear() {
    if (!m_shown) return;
    wipeLine(m_terminal);
    std::fflush(m_terminal);
    // Lets the next show() draw at once, even within the interval.
    m_shown = false;
}

}  // namespace kestrin::cli
