// The progress bar in the window's taskbar button, as Explorer's own copy shows one.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <shobjidl.h>

#include <cstddef>

class CTaskbarProgress {
  public:
    CTaskbarProgress() = default;
    ~CTaskbarProgress() { Clear(); }
    CTaskbarProgress(const CTaskbarProgress&) = delete;
    CTaskbarProgress& operator=(const CTaskbarProgress&) = delete;

    // `done` of `total` on the button of `window`; a taskbar without progress bars shows nothing.
    void Show(HWND window, std::size_t done, std::size_t total);
    // No bar any more.
    void Clear();

  private:
    ITaskbarList3* m_taskbar = nullptr;
    HWND m_window = nullptr;
};
