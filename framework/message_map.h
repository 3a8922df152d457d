// A dialog's message map: a table, read top to bottom, that binds window messages and control
// notifications to typed member handlers.
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstddef>

class CDialog;

struct MessageEntry {
    UINT message;
    UINT controlId;   // WM_COMMAND only
    UINT notifyCode;  // WM_COMMAND only
    // Calls the handler; the value is what the dialog procedure returns.
    INT_PTR (*call)(CDialog& dialog, WPARAM wParam, LPARAM lParam);

    bool Matches(UINT msg, WPARAM wParam) const {
        if (msg != message) return false;
        if (msg != WM_COMMAND) return true;
        return LOWORD(wParam) == controlId && HIWORD(wParam) == notifyCode;
    }
};

struct MessageMap {
    const MessageEntry* entries = nullptr;
    std::size_t count = 0;

    MessageMap() = default;
    template <std::size_t N>
    MessageMap(const MessageEntry (&table)[N]) : entries(table), count(N) {}
};

namespace msg {

template <class Member>
struct ClassOf;
template <class C, class R, class... Args>
struct ClassOf<R (C::*)(Args...)> {
    using type = C;
};

// The dialog object that a handler of the member pointer Handler belongs to.
template <auto Handler>
auto& Self(CDialog& dialog) {
    return static_cast<typename ClassOf<decltype(Handler)>::type&>(dialog);
}

// void OnSysCommand(UINT id, LPARAM lParam)
template <auto Handler>
constexpr MessageEntry SysCommand() {
    return {WM_SYSCOMMAND, 0, 0, [](CDialog& d, WPARAM w, LPARAM l) -> INT_PTR {
                (Self<Handler>(d).*Handler)(static_cast<UINT>(w), l);
                return TRUE;
            }};
}

// void OnPaint()
template <auto Handler>
constexpr MessageEntry Paint() {
    return {WM_PAINT, 0, 0, [](CDialog& d, WPARAM, LPARAM) -> INT_PTR {
                (Self<Handler>(d).*Handler)();
                return TRUE;
            }};
}

// HCURSOR OnQueryDragIcon(); the dialog procedure returns the cursor itself for this message.
template <auto Handler>
constexpr MessageEntry QueryDragIcon() {
    return {WM_QUERYDRAGICON, 0, 0, [](CDialog& d, WPARAM, LPARAM) -> INT_PTR {
                return reinterpret_cast<INT_PTR>((Self<Handler>(d).*Handler)());
            }};
}

// void OnBnClickedSomething(), for the button-clicked notification of control Id.
template <UINT Id, auto Handler>
constexpr MessageEntry ButtonClicked() {
    return {WM_COMMAND, Id, BN_CLICKED, [](CDialog& d, WPARAM, LPARAM) -> INT_PTR {
                (Self<Handler>(d).*Handler)();
                return TRUE;
            }};
}

// void OnDropFiles(HDROP drop)
template <auto Handler>
constexpr MessageEntry DropFiles() {
    return {WM_DROPFILES, 0, 0, [](CDialog& d, WPARAM w, LPARAM) -> INT_PTR {
                (Self<Handler>(d).*Handler)(reinterpret_cast<HDROP>(w));
                return TRUE;
            }};
}

// void OnSomething(), for a message of the program's own (WM_APP and above) or any other whose
// parameters the handler does not need.
template <UINT Message, auto Handler>
constexpr MessageEntry Plain() {
    return {Message, 0, 0, [](CDialog& d, WPARAM, LPARAM) -> INT_PTR {
                (Self<Handler>(d).*Handler)();
                return TRUE;
            }};
}

// void OnDpiChanged(UINT dpi), for the window's new dots per inch.
template <auto Handler>
constexpr MessageEntry DpiChanged() {
    // The message is newer than some headers that build us.
    constexpr UINT kDpiChanged = 0x02E0;
    return {kDpiChanged, 0, 0, [](CDialog& d, WPARAM w, LPARAM) -> INT_PTR {
                (Self<Handler>(d).*Handler)(LOWORD(w));
                return TRUE;
            }};
}

// BOOL OnSetCursor(HWND window, UINT hitTest, UINT mouseMessage); true: the cursor is set.
template <auto Handler>
constexpr MessageEntry SetCursor() {
    return {WM_SETCURSOR, 0, 0, [](CDialog& d, WPARAM w, LPARAM l) -> INT_PTR {
                const BOOL set =
                    (Self<Handler>(d).*Handler)(reinterpret_cast<HWND>(w), LOWORD(l), HIWORD(l));
                // A dialog procedure gives this message's answer through the window's result.
                SetWindowLongPtrW(Self<Handler>(d).GetSafeHwnd(), DWLP_MSGRESULT, set);
                return set;
            }};
}

}  // namespace msg
