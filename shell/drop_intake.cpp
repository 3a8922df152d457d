// The main dialog's drop handler: each dropped name goes to the full conversion, in list order.
#include "convert.h"
#include "kestrin_dlg.h"

// Called when files from the desktop shell are dropped on the window.
void CkestrinDlg::OnDropFiles(HDROP hDropInfo) {
    const UINT count = DragQueryFileW(hDropInfo, 0xFFFFFFFF, nullptr, 0);
    wchar_t name[100];
    for (UINT i = 0; i < count; ++i) {
        // A longer name would arrive cut short, and the cut could name another file.
        if (DragQueryFileW(hDropInfo, i, nullptr, 0) >= sizeof name / sizeof name[0]) continue;
        // A failed fetch leaves no name to convert.
        const UINT length = DragQueryFileW(hDropInfo, i, name, sizeof name / sizeof name[0]);
        if (length == 0) continue;
        // The engine takes names as UTF-8; a name that is no valid UTF-16 names no file.
        char utf8[400];
        const int size =
            WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, name, static_cast<int>(length), utf8,
                                sizeof utf8, nullptr, nullptr);
        if (size <= 0) continue;
        kestrin::ConvertDroppedPmp(std::string(utf8, static_cast<std::size_t>(size)));
    }
    DragFinish(hDropInfo);
    Default();
}
