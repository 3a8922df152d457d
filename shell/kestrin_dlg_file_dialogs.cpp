// The main dialog's two commands that choose files in the system's file dialog: the hidden browse
// button, one file converted to its JPEG body alone, and Ctrl+O, files converted as a drop.
#include "convert.h"
#include "file_dialog.h"
#include "kestrin_dlg.h"

namespace {

// The filter both dialogs offer; its text stays exactly as it has always read, spelling and all.
constexpr char kPmpFilter[] = "Sony Cyber Shot DSC-F Seriese PMP Files(*.PMP)|*.PMP||";

}  // namespace

// Called when the browse button (created hidden) reports a click.
void CkestrinDlg::OnBnClickedBrowse() {
    CFileDialog dlg(TRUE, "PMP", "*.PMP", 0, kPmpFilter, nullptr);
    if (dlg.DoModal() != IDOK) return;
    // The engine refuses a file name without "." and a ".JPG" input that would overwrite itself.
    kestrin::convertPlainPmp(dlg.GetPathName());
}

// Called when Ctrl+O is pressed in the window.
void CkestrinDlg::OnFileOpen() {
    CFileDialog dlg(TRUE, "PMP", nullptr, OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST, kPmpFilter,
                    nullptr);
    if (dlg.DoModal() != IDOK) return;
    ConvertAsDrop(dlg.GetPathNames());
}
