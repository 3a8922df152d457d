// The dialog base's modal run and message dispatch.
#include "dialog.h"

#include <vector>

#include "app.h"

namespace {
// Our dialogs in their modal runs on this thread, the innermost last. One message-filter hook,
// installed while any of them runs, shows them their messages before the dialog manager does.
thread_local std::vector<CDialog*> t_modalDialogs;
thread_local HHOOK t_messageFilter = nullptr;
}  // namespace

CDialog::CDialog(UINT templateId, CDialog* pParentWnd)
    : m_templateId(templateId), m_pParentWnd(pParentWnd) {}

INT_PTR CDialog::DoModal() {
    // A dialog without a parent is owned by the main window, which it disables while it runs.
    HWND owner = m_pParentWnd ? m_pParentWnd->GetSafeHwnd() : AfxGetMainWindowHandle();
    t_modalDialogs.push_back(this);
    if (t_modalDialogs.size() == 1) {
        t_messageFilter =
            SetWindowsHookExW(WH_MSGFILTER, MessageFilterProc, nullptr, GetCurrentThreadId());
    }
    const INT_PTR result =
        DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(m_templateId), owner,
                        DialogProc, reinterpret_cast<LPARAM>(this));
    t_modalDialogs.pop_back();
    if (t_modalDialogs.empty() && t_messageFilter != nullptr) {
        UnhookWindowsHookEx(t_messageFilter);
        t_messageFilter = nullptr;
    }
    m_hWnd = nullptr;
    return result;
}

BOOL CDialog::PreTranslateMessage(MSG*) {
    return FALSE;
}

LRESULT CALLBACK CDialog::MessageFilterProc(int code, WPARAM wParam, LPARAM lParam) {
    // No exception may unwind through the system's code that called us.
    try {
        auto* msg = reinterpret_cast<MSG*>(lParam);
        const HWND root = code == MSGF_DIALOGBOX ? GetAncestor(msg->hwnd, GA_ROOT) : nullptr;
        for (auto it = t_modalDialogs.rbegin(); root != nullptr && it != t_modalDialogs.rend();
             ++it) {
            if ((*it)->m_hWnd != root) continue;
            if ((*it)->PreTranslateMessage(msg)) return TRUE;
            break;
        }
    } catch (...) {
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

BOOL CDialog::OnInitDialog() {
    return TRUE;
}

INT_PTR CALLBACK CDialog::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // No exception may unwind through the system's code that called us.
    try {
        if (message == WM_INITDIALOG) {
            auto* dialog = reinterpret_cast<CDialog*>(lParam);
            SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
            dialog->m_hWnd = hwnd;
            return dialog->OnInitDialog();
        }
        // Messages that arrive before WM_INITDIALOG (WM_SETFONT and the like) have no object yet.
        auto* dialog = reinterpret_cast<CDialog*>(GetWindowLongPtrW(hwnd, DWLP_USER));
        if (dialog == nullptr) return FALSE;
        return dialog->Dispatch(message, wParam, lParam);
    } catch (...) {
        return FALSE;
    }
}

INT_PTR CDialog::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    const MessageMap map = GetMessageMap();
    for (std::size_t i = 0; i < map.count; ++i) {
        const MessageEntry& entry = map.entries[i];
        if (!entry.Matches(message, wParam)) continue;
        // A handler that runs a nested modal loop sees messages of its own; each keeps its flag.
        const bool outerPassOn = m_passOn;
        m_passOn = false;
        const INT_PTR result = entry.call(*this, wParam, lParam);
        const bool passOn = m_passOn;
        m_passOn = outerPassOn;
        return passOn ? FALSE : result;
    }
    // OK and Cancel end the modal run with that result unless the map takes them.
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(m_hWnd, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}
