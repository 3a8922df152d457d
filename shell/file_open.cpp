// The main dialog's Ctrl+O: files chosen in the system's file dialog, converted as a drop.
#include "file_dialog.h"
#include "kestrin_dlg.h"

// Called when Ctrl+O is pressed in the window.
void CkestrinDlg::OnFileOpen() {
    CFileDialog dlg(TRUE, "PMP", nullptr, OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST,
                    "Sony Cyber Shot DSC-F Seriese PMP Files(*.PMP)|*.PMP||", nullptr);
    if (dlg.DoModal() != IDOK) return;
    ConvertAsDrop(dlg.GetPathNames());
}
