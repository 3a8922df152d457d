// A one-line progress count on a terminal, redrawn in place and wiped before other output.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>

namespace kestrin::cli {

class ProgressLine {
  public:
    // Draws on `terminal`, counting up to `total`.
    ProgressLine(std::FILE* terminal, std::size_t total);

    // Shows how many are done, at most about ten times a second.
    void show(std::size_t done);
    // Removes the line so that the next output starts on a clean line.
    void clear();

  private:
    std::FILE* m_terminal;
    std::size_t m_total;
    bool m_shown = false;
    std::chrono::steady_clock::time_point m_lastDrawn;
};

}  // namespace kestrin::cli
