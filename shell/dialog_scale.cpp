// The main dialog at the display's scale: the icons and the camera drawn for it, the drop
// prompt kept on one line.
#include <algorithm>
#include <string>

#include "dpi_art.h"
#include "kestrin_dlg.h"
#include "resource.h"

namespace {

// The places that the main dialog's template gives the picture and the drop prompt, in dialog
// units: left, top, right, bottom.
constexpr RECT kPicturePlace = {8, 41, 8 + 113, 41 + 88};
constexpr RECT kPromptPlace = {4, 25, 4 + 122, 25 + 8};

RECT InPixels(HWND dialog, RECT dialogUnits) {
    MapDialogRect(dialog, &dialogUnits);
    return dialogUnits;
}

}  // namespace

void CkestrinDlg::ShowArtForScale() {
    // The icons for the caption and the taskbar, drawn for this scale rather than stretched.
    HICON big = LoadProgramIcon(32, m_dpi);
    HICON small = LoadProgramIcon(16, m_dpi);
    SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big ? big : m_hIcon));
    SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small ? small : m_hIcon));
    if (m_bigIcon != nullptr) DestroyIcon(m_bigIcon);
    if (m_smallIcon != nullptr) DestroyIcon(m_smallIcon);
    m_bigIcon = big;
    m_smallIcon = small;

    // The template's layout grows with the dialog font at each scale; the largest camera drawn
    // that fits its place fills it.
    const RECT place = InPixels(m_hWnd, kPicturePlace);
    HBITMAP camera = LoadCameraFor(place.bottom - place.top);
    HWND picture = GetDlgItem(m_hWnd, IDC_PICTURE);
    if (camera == nullptr || picture == nullptr) return;
    // The one it replaces is no longer the control's: its template's at first, ours later.
    auto* replaced = reinterpret_cast<HBITMAP>(
        SendMessageW(picture, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(camera)));
    if (replaced != nullptr) DeleteObject(replaced);
    m_camera = camera;
    BITMAP size{};
    GetObjectW(camera, sizeof size, &size);
    const int x = place.left + (place.right - place.left - size.bmWidth) / 2;
    const int y = place.top + (place.bottom - place.top - size.bmHeight) / 2;
    SetWindowPos(picture, nullptr, x, y, size.bmWidth, size.bmHeight,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void CkestrinDlg::FitPrompt() {
    // The template's first control without an id.
    HWND prompt = GetDlgItem(m_hWnd, -1);
    if (prompt == nullptr) return;
    const int length = GetWindowTextLengthW(prompt);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    GetWindowTextW(prompt, text.data(), length + 1);
    RECT needed{};
    HDC dc = GetDC(prompt);
    HGDIOBJ font =
        SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(prompt, WM_GETFONT, 0, 0)));
    // Measured as the control draws it, its "&&" as one "&".
    DrawTextW(dc, text.c_str(), length, &needed, DT_CALCRECT | DT_SINGLELINE);
    SelectObject(dc, font);
    ReleaseDC(prompt, dc);

    const RECT place = InPixels(m_hWnd, kPromptPlace);
    RECT client{};
    GetClientRect(m_hWnd, &client);
    int width = place.right - place.left;
    if (needed.right > width) width = std::min<int>(needed.right, client.right - place.left);
    SetWindowPos(prompt, nullptr, place.left, place.top, width, place.bottom - place.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// Called when the window moves to a display of another scale. The system lays the dialog out
// for it after this handler; the art follows once it has.
void CkestrinDlg::OnDpiChanged(UINT dpi) {
    m_dpi = static_cast<int>(dpi);
    PostMessageW(m_hWnd, WM_APP_LAYOUT_CHANGED, 0, 0);
    Default();
}

// Called once the window is laid out for a new scale.
void CkestrinDlg::OnLayoutChanged() {
    ShowArtForScale();
    FitPrompt();
}
