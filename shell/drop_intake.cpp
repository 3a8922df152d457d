// The main dialog's drop handler: each dropped name goes to the full conversion, in list order.
#include <optional>
#include <string>

#include "convert.h"
#include "kestrin_dlg.h"
#include "platform/utf8.h"

namespace {

// Name i of the drop, whole whatever its length; nothing when it cannot be fetched or spelt.
std::optional<std::string> droppedName(HDROP drop, UINT i) {
    const UINT length = DragQueryFileW(drop, i, nullptr, 0);
    if (length == 0) return std::nullopt;
    std::wstring name(length + 1, L'\0');
    if (DragQueryFileW(drop, i, name.data(), length + 1) != length) return std::nullopt;
    return Utf8FromWide(name.data(), length);
}

}  // namespace

// Called when files from the desktop shell are dropped on the window.
void CkestrinDlg::OnDropFiles(HDROP hDropInfo) {
    const UINT count = DragQueryFileW(hDropInfo, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        if (std::optional<std::string> name = droppedName(hDropInfo, i))
            kestrin::ConvertDroppedPmp(*name);
    }
    DragFinish(hDropInfo);
    Default();
}
