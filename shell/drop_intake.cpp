// The main dialog's drop handler: each dropped name goes to the full conversion, in list order.
#include "convert.h"
#include "kestrin_dlg.h"

// Called when files from the desktop shell are dropped on the window.
void CkestrinDlg::OnDropFiles(HDROP hDropInfo) {
    const UINT count = DragQueryFileA(hDropInfo, 0xFFFFFFFF, nullptr, 0);
    char name[100];
    for (UINT i = 0; i < count; ++i) {
        // A longer name would arrive cut short, and the cut could name another file.
        if (DragQueryFileA(hDropInfo, i, nullptr, 0) >= sizeof name) continue;
        // A failed fetch leaves no name to convert.
        if (DragQueryFileA(hDropInfo, i, name, sizeof name) == 0) continue;
        kestrin::ConvertDroppedPmp(name);
    }
    DragFinish(hDropInfo);
    Default();
}
