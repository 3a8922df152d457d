// Names out of the system's list of dropped files.
#include "dropped_names.h"

#include <optional>

#include "platform/utf8.h"

namespace {

// Name i of the drop; nothing when it cannot be fetched or spelt.
std::optional<std::string> DroppedName(HDROP drop, UINT i) {
    const UINT length = DragQueryFileW(drop, i, nullptr, 0);
    if (length == 0) return std::nullopt;
    std::wstring name(length + 1, L'\0');
    if (DragQueryFileW(drop, i, name.data(), length + 1) != length) return std::nullopt;
    return Utf8FromWide(name.data(), length);
}

}  // namespace

std::vector<std::string> DroppedNames(HDROP drop) {
    std::vector<std::string> names;
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        if (std::optional<std::string> name = DroppedName(drop, i)) names.push_back(*name);
    }
    return names;
}
