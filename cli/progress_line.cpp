// Drawing and wiping the progress line with a carriage return and an erase-line sequence.
#include "progress_line.h"

namespace kestrin::cli {

namespace {
constexpr std::chrono::milliseconds kRedrawInterval{100};
}

ProgressLine::ProgressLine(std::FILE* terminal, std::size_t total)
    : m_terminal(terminal), m_total(total) {}

void ProgressLine::show(std::size_t done) {
    const auto now = std::chrono::steady_clock::now();
    if (m_shown && now - m_lastDrawn < kRedrawInterval) return;
    std::fprintf(m_terminal, "\r\033[Kkestrin-convert: %zu of %zu files", done, m_total);
    std::fflush(m_terminal);
    m_shown = true;
    m_lastDrawn = now;
}

void ProgressLine::clear() {
    if (!m_shown) return;
    std::fputs("\r\033[K", m_terminal);
    std::fflush(m_terminal);
    m_shown = false;
}

}  // namespace kestrin::cli
