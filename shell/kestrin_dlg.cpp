// The main dialog: start-up of the window, its system menu, its icon, and the system commands.
#include "kestrin_dlg.h"

#include <string>

#include "about_dlg.h"
#include "paint_dc.h"
#include "resource.h"

CkestrinDlg::CkestrinDlg()
    : CDialog(IDD_MAIN), m_hIcon(LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_APP))) {}

MessageMap CkestrinDlg::GetMessageMap() const {
    static const MessageEntry entries[] = {
        msg::SysCommand<&CkestrinDlg::OnSysCommand>(),
        msg::Paint<&CkestrinDlg::OnPaint>(),
        msg::QueryDragIcon<&CkestrinDlg::OnQueryDragIcon>(),
        msg::ButtonClicked<IDC_BROWSE, &CkestrinDlg::OnBnClickedBrowse>(),
        msg::DropFiles<&CkestrinDlg::OnDropFiles>(),
    };
    return entries;
}

// Called once the window and its controls exist, before the window is shown.
BOOL CkestrinDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    HMENU sysMenu = GetSystemMenu(m_hWnd, FALSE);
    if (sysMenu != nullptr) {
        // Length 0 asks for a pointer to the string itself, so no buffer can cut it.
        const wchar_t* aboutText = nullptr;
        const int length = LoadStringW(GetModuleHandleW(nullptr), IDS_ABOUT_MENU,
                                       reinterpret_cast<LPWSTR>(&aboutText), 0);
        if (length > 0) {
            // Resource strings need not end in a zero; the menu wants one.
            const std::wstring text(aboutText, static_cast<std::size_t>(length));
            AppendMenuW(sysMenu, MF_SEPARATOR, 0, nullptr);
            AppendMenuW(sysMenu, MF_STRING, IDM_ABOUT, text.c_str());
        }
    }

    SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
    DragAcceptFiles(m_hWnd, TRUE);
    return TRUE;
}

// Called with each message of the window's modal run before the dialog manager sees it.
BOOL CkestrinDlg::PreTranslateMessage(MSG* pMsg) {
    // Alt+Space is the system menu's. The dialog manager would first look for a control whose
    // mnemonic is Space, and Wine's takes the drop prompt's "& " for one, SS_NOPREFIX or not.
    if (pMsg->message == WM_SYSCHAR && pMsg->wParam == L' ') {
        DispatchMessageW(pMsg);
        return TRUE;
    }
    return FALSE;
}

// Called when a system-menu command is chosen, ours or the platform's.
void CkestrinDlg::OnSysCommand(UINT id, LPARAM) {
    if ((id & 0xFFF0) == IDM_ABOUT) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    } else {
        Default();
    }
}

// Called when the window needs painting; a minimised window shows the icon in its middle.
void CkestrinDlg::OnPaint() {
    if (!IsIconic(m_hWnd)) {
        Default();
        return;
    }
    CPaintDC dc(m_hWnd);
    SendMessageW(m_hWnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
    const int cxIcon = GetSystemMetrics(SM_CXICON);
    const int cyIcon = GetSystemMetrics(SM_CYICON);
    RECT rect;
    GetClientRect(m_hWnd, &rect);
    const int x = (rect.right - rect.left - cxIcon + 1) / 2;
    const int y = (rect.bottom - rect.top - cyIcon + 1) / 2;
    DrawIcon(dc.GetSafeHdc(), x, y, m_hIcon);
}

// Called when the user drags the minimised window: the icon is the cursor it shows.
HCURSOR CkestrinDlg::OnQueryDragIcon() {
    return static_cast<HCURSOR>(m_hIcon);
}
