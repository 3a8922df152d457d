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

}  // namespace msg
