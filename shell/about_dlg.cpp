// The About box: its template, with its icon drawn for the display's scale and silent for
// screen readers.
#include "about_dlg.h"

#include "dpi_art.h"
#include "resource.h"
#include "screen_reader_name.h"

CAboutDlg::CAboutDlg() : CDialog(IDD_ABOUT) {}

CAboutDlg::~CAboutDlg() {
    if (m_icon != nullptr) DestroyIcon(m_icon);
}

// Called once the box and its controls exist, before it is shown.
BOOL CAboutDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // The icon only repeats the program's; it has no id of its own to be found by.
    for (HWND control = GetWindow(m_hWnd, GW_CHILD); control != nullptr;
         control = GetWindow(control, GW_HWNDNEXT)) {
        if ((GetWindowLongW(control, GWL_STYLE) & SS_TYPEMASK) != SS_ICON) continue;
        SetScreenReaderName(control, L"");
        m_icon = LoadProgramIcon(32, StartingDpi());
        // The template's icon is the system's shared one: it is not destroyed.
        if (m_icon != nullptr)
            SendMessageW(control, STM_SETICON, reinterpret_cast<WPARAM>(m_icon), 0);
    }
    return TRUE;
}
