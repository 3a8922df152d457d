// Drawing and wiping the progress line with a carriage return and an erase-line sequence.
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
    if (m_shown && now - m_lastDrawn < kRedrawInterval) return;
    writeText(m_terminal, "\r\033[Kkestrin-convert: " + std::to_string(done) + " of " +
                              std::to_string(m_total) + " files");
    std::fflush(m_terminal);
    m_shown = true;
    m_lastDrawn = now;
}

void ProgressLine::clear() {
    if (!m_shown) return;
    writeText(m_terminal, "\r\033[K");
    std::fflush(m_terminal);
    m_shown = false;
}

}  // namespace kestrin::cli
