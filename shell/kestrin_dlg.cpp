// The main dialog: start-up of the window, its system menu and icon, the system commands, and
// what it shows while drops convert.
#include "kestrin_dlg.h"

#include <ole2.h>

#include <string>

#include "about_dlg.h"
#include "dpi_art.h"
#include "drop_queue.h"
#include "file_drop_target.h"
#include "paint_dc.h"
#include "resource.h"
#include "screen_reader_name.h"

CkestrinDlg::CkestrinDlg(std::vector<std::string> commandLineNames)
    : CDialog(IDD_MAIN),
      m_hIcon(LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_APP))),
      m_commandLineNames(std::move(commandLineNames)) {}

CkestrinDlg::~CkestrinDlg() {
    if (m_bigIcon != nullptr) DestroyIcon(m_bigIcon);
    if (m_smallIcon != nullptr) DestroyIcon(m_smallIcon);
}

MessageMap CkestrinDlg::GetMessageMap() const {
    static const MessageEntry entries[] = {
        msg::SysCommand<&CkestrinDlg::OnSysCommand>(),
        msg::Paint<&CkestrinDlg::OnPaint>(),
        msg::QueryDragIcon<&CkestrinDlg::OnQueryDragIcon>(),
        msg::ButtonClicked<IDC_BROWSE, &CkestrinDlg::OnBnClickedBrowse>(),
        msg::ButtonClicked<IDOK, &CkestrinDlg::OnOK>(),
        msg::ButtonClicked<IDCANCEL, &CkestrinDlg::OnCancel>(),
        msg::DropFiles<&CkestrinDlg::OnDropFiles>(),
        msg::Plain<WM_APP_COMMAND_LINE_NAMES, &CkestrinDlg::OnCommandLineNames>(),
        msg::Plain<WM_APP_DROP_PROGRESS, &CkestrinDlg::OnDropProgress>(),
        msg::SetCursor<&CkestrinDlg::OnSetCursor>(),
        msg::Plain<WM_DESTROY, &CkestrinDlg::OnDestroy>(),
        msg::DpiChanged<&CkestrinDlg::OnDpiChanged>(),
        msg::Plain<WM_APP_LAYOUT_CHANGED, &CkestrinDlg::OnLayoutChanged>(),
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

    m_dpi = StartingDpi();
    ShowArtForScale();
    FitPrompt();
    SetScreenReaderName(GetDlgItem(m_hWnd, IDC_PICTURE), L"Camera");

    m_drops = std::make_unique<CDropQueue>(m_hWnd, WM_APP_DROP_PROGRESS);
    DragAcceptFiles(m_hWnd, TRUE);
    // Drag sources that speak OLE reach the window only through a registered target.
    m_dropTarget = new CFileDropTarget(
        [this](std::vector<std::string> names) { ConvertAsDrop(std::move(names)); });
    if (FAILED(RegisterDragDrop(m_hWnd, m_dropTarget))) {
        m_dropTarget->Release();
        m_dropTarget = nullptr;
    }
    // Taken from the queue once the window is shown.
    PostMessageW(m_hWnd, WM_APP_COMMAND_LINE_NAMES, 0, 0);
    return TRUE;
}

// Called with each message of the window's modal run before the dialog manager sees it.
BOOL CkestrinDlg::PreTranslateMessage(MSG* pMsg) {
    // Alt+Space is the system menu's. The dialog manager would first look for a control whose
    // mnemonic is Space, and Wine's has taken the "& " in the drop prompt's text for one.
    if (pMsg->message == WM_SYSCHAR && pMsg->wParam == L' ') {
        DispatchMessageW(pMsg);
        return TRUE;
    }
    // Ctrl+O: the keyboard's way to files, as in most programs that open them.
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == 'O' && GetKeyState(VK_CONTROL) < 0 &&
        GetKeyState(VK_MENU) >= 0) {
        OnFileOpen();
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

// Called once the window is open: the files the program was started with are its first drop.
void CkestrinDlg::OnCommandLineNames() {
    ConvertAsDrop(std::move(m_commandLineNames));
    m_commandLineNames.clear();
}

void CkestrinDlg::ConvertAsDrop(std::vector<std::string> names) {
    if (!m_drops || names.empty()) return;
    m_drops->Add(std::move(names));
    // Busy from now on, not only once the queue's first word arrives.
    if (!m_converting) {
        m_converting = true;
        ShowCursorForState();
    }
}

// Called when the drop queue has converted more, or has begun or finished.
void CkestrinDlg::OnDropProgress() {
    const CDropQueue::Progress progress = m_drops->TakeProgress();
    const bool converting = progress.total > 0;
    if (converting) {
        m_taskbarProgress.Show(m_hWnd, progress.done, progress.total);
    } else {
        m_taskbarProgress.Clear();
    }
    if (converting != m_converting) {
        m_converting = converting;
        ShowCursorForState();
    }
}

// Called when the pointer moves over the window: while drops convert, the system's "working in
// background" cursor says so, and the window still takes input.
BOOL CkestrinDlg::OnSetCursor(HWND, UINT hitTest, UINT) {
    if (!m_converting || hitTest != HTCLIENT) {
        Default();
        return FALSE;
    }
    // The system cursor's number; windows.h spells it only in its ANSI form.
    SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_APPSTARTING)));
    return TRUE;
}

// The pointer already over the window gets the cursor of the new state at once, not at its
// next move.
void CkestrinDlg::ShowCursorForState() {
    POINT point;
    if (!GetCursorPos(&point)) return;
    HWND under = WindowFromPoint(point);
    if (under == nullptr || GetAncestor(under, GA_ROOT) != m_hWnd) return;
    const LRESULT hitTest = SendMessageW(under, WM_NCHITTEST, 0, MAKELPARAM(point.x, point.y));
    SendMessageW(under, WM_SETCURSOR, reinterpret_cast<WPARAM>(under),
                 MAKELPARAM(hitTest, WM_MOUSEMOVE));
}

// Called for Enter, and for Esc and the closing of the window.
void CkestrinDlg::OnOK() {
    StopAndEnd(IDOK);
}

void CkestrinDlg::OnCancel() {
    StopAndEnd(IDCANCEL);
}

// The drops stop as the user closes, not once the window has gone: hiding it can take Wine
// two seconds without a window manager, and a drop would go on converting meanwhile.
void CkestrinDlg::StopAndEnd(int result) {
    if (m_drops) m_drops->Stop();
    EndDialog(m_hWnd, result);
}

// Called as the window goes: no drag may reach it any more.
void CkestrinDlg::OnDestroy() {
    HWND picture = GetDlgItem(m_hWnd, IDC_PICTURE);
    if (m_camera != nullptr && picture != nullptr) {
        SendMessageW(picture, STM_SETIMAGE, IMAGE_BITMAP, 0);
        DeleteObject(m_camera);
        m_camera = nullptr;
    }
    if (m_dropTarget != nullptr) {
        RevokeDragDrop(m_hWnd);
        m_dropTarget->Release();
        m_dropTarget = nullptr;
    }
    Default();
}
