// The main dialog's hidden browse command: one chosen file, converted to its JPEG body alone.
#include "convert.h"
#include "file_dialog.h"
#include "kestrin_dlg.h"

// Called when the browse button (created hidden) reports a click.
void CkestrinDlg::OnBnClickedBrowse() {
    CFileDialog dlg(TRUE, "PMP", "*.PMP", 0,
                    "Sony Cyber Shot DSC-F Seriese PMP Files(*.PMP)|*.PMP||", nullptr);
    if (dlg.DoModal() != IDOK) return;
    // The engine refuses a file name without "." and a ".JPG" input that would overwrite itself.
    kestrin::convertPlainPmp(dlg.GetPathName());
}
