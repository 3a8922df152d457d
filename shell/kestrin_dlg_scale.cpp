// The main dialog at the display's scale: the icons and the camera drawn for it, room for the
// camera, the drop prompt kept on one line.
#include <algorithm>
#include <string>

#include "dpi_art.h"
#include "kestrin_dlg.h"
#include "resource.h"

namespace {

// The places that the main dialog's template gives its client area, the picture, the drop prompt
// and the note below the picture, in dialog units: left, top, right, bottom.
constexpr RECT kClientSize = {0, 0, 130, 154};
constexpr RECT kPicturePlace = {8, 41, 8 + 113, 41 + 88};
constexpr RECT kPromptPlace = {4, 25, 4 + 122, 25 + 8};
constexpr RECT kNotePlace = {7, 132, 7 + 122, 132 + 17};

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

    HBITMAP camera = LoadCameraFor(m_dpi);
    HWND picture = GetDlgItem(m_hWnd, IDC_PICTURE);
    if (camera == nullptr || picture == nullptr) return;
    // The one it replaces is no longer the control's: its template's at first, ours later.
    auto* replaced = reinterpret_cast<HBITMAP>(
        SendMessageW(picture, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(camera)));
    if (replaced != nullptr) DeleteObject(replaced);
    m_camera = camera;
    BITMAP size{};
    GetObjectW(camera, sizeof size, &size);
    // As a bitmap control sizes itself: its top-left where the template puts it, the art's size.
    const RECT place = InPixels(m_hWnd, kPicturePlace);
    SetWindowPos(picture, nullptr, place.left, place.top, size.bmWidth, size.bmHeight,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    MakeRoomForPicture(picture, SIZE{std::max<LONG>(0, place.left + size.bmWidth - place.right),
                                     std::max<LONG>(0, place.top + size.bmHeight - place.bottom)});
}

// A dialog font smaller than the art was drawn for (Wine's own Tahoma makes the place 132 pixels
// high at 96 DPI, the camera 143) would have the picture cover the note below it: the window
// grows by what the art needs past its place, and the note moves down with its bottom.
void CkestrinDlg::MakeRoomForPicture(HWND picture, SIZE overflow) {
    // The control after the picture in the template's order.
    HWND note = GetWindow(picture, GW_HWNDNEXT);
    if (note != nullptr) {
        const RECT notePlace = InPixels(m_hWnd, kNotePlace);
        SetWindowPos(note, nullptr, notePlace.left, notePlace.top + overflow.cy,
                     notePlace.right - notePlace.left, notePlace.bottom - notePlace.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    RECT window{}, client{};
    GetWindowRect(m_hWnd, &window);
    GetClientRect(m_hWnd, &client);
    const RECT wanted = InPixels(m_hWnd, kClientSize);
    // The frame stays as the system draws it at this scale.
    const int width = window.right - window.left - client.right + wanted.right + overflow.cx;
    const int height = window.bottom - window.top - client.bottom + wanted.bottom + overflow.cy;
    SetWindowPos(m_hWnd, nullptr, 0, 0, width, height, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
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
