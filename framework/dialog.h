// The dialog base: a modal dialog built from a resource template, with a message map.
#pragma once

#include <windows.h>

#include "message_map.h"

class CDialog {
  public:
    CDialog(UINT templateId, CDialog* pParentWnd = nullptr);
    CDialog(const CDialog&) = delete;
    CDialog& operator=(const CDialog&) = delete;
    virtual ~CDialog() = default;

    // Runs the dialog until it ends; returns the value it ended with (IDOK, IDCANCEL, ...).
    INT_PTR DoModal();

    HWND GetSafeHwnd() const { return m_hWnd; }

  protected:
    // Called once the dialog's window and controls exist, before it is shown.
    // True lets the platform give the first control the focus.
    virtual BOOL OnInitDialog();

    // The derived dialog's handlers, in the order they are looked up.
    virtual MessageMap GetMessageMap() const { return {}; }

    // Called with each message of the dialog's modal run before the dialog manager's keyboard
    // handling (Tab, mnemonics, Enter, Esc) sees it. True: the message has been taken care of.
    virtual BOOL PreTranslateMessage(MSG* pMsg);

    // Hands the current message on to the platform's default dialog handling once the
    // handler returns.
    void Default() { m_passOn = true; }

    HWND m_hWnd = nullptr;

  private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK MessageFilterProc(int code, WPARAM wParam, LPARAM lParam);
    INT_PTR Dispatch(UINT message, WPARAM wParam, LPARAM lParam);

    UINT m_templateId;
    CDialog* m_pParentWnd;
    bool m_passOn = false;
};
