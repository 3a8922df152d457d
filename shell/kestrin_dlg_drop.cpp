// The main dialog's drop handler: the dropped names join the drops waiting to be converted.
#include "dropped_names.h"
#include "kestrin_dlg.h"

// Called when files from the desktop shell are dropped on the window.
void CkestrinDlg::OnDropFiles(HDROP hDropInfo) {
    ConvertAsDrop(DroppedNames(hDropInfo));
    DragFinish(hDropInfo);
    Default();
}
