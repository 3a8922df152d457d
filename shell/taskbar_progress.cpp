// The taskbar's progress through its COM interface, taken when a bar is first shown.
#include "taskbar_progress.h"

void CTaskbarProgress::Show(HWND window, std::size_t done, std::size_t total) {
    if (m_taskbar == nullptr) {
        // Taken afresh for each run of drops: Explorer may have restarted since the last one.
        if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_ITaskbarList3, reinterpret_cast<void**>(&m_taskbar)))) {
            m_taskbar = nullptr;
            return;
        }
        if (FAILED(m_taskbar->HrInit())) {
            m_taskbar->Release();
            m_taskbar = nullptr;
            return;
        }
        m_window = window;
        m_taskbar->SetProgressState(window, TBPF_NORMAL);
    }
    m_taskbar->SetProgressValue(window, done, total);
}

void CTaskbarProgress::Clear() {
    if (m_taskbar == nullptr) return;
    m_taskbar->SetProgressState(m_window, TBPF_NOPROGRESS);
    m_taskbar->Release();
    m_taskbar = nullptr;
}
