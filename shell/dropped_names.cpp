// Names out of the system's list of dropped files.
#include "dropped_names.h"

#include <shlobj.h>

#include <algorithm>
#include <optional>

#include "utf8.h"

namespace {

// Name i of the drop; nothing when it cannot be fetched or spelt.
std::optional<std::string> DroppedName(HDROP drop, UINT i) {
    const UINT length = DragQueryFileW(drop, i, nullptr, 0);
    if (length == 0) return std::nullopt;
    std::wstring name(length + 1, L'\0');
    if (DragQueryFileW(drop, i, name.data(), length + 1) != length) return std::nullopt;
    return Utf8FromWide(name.data(), length);
}

// Through the system's own reading, name by name: for a list in the ANSI code page.
std::vector<std::string> NamesOneByOne(HDROP drop) {
    std::vector<std::string> names;
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        if (std::optional<std::string> name = DroppedName(drop, i)) names.push_back(*name);
    }
    return names;
}

}  // namespace

std::vector<std::string> DroppedNames(HDROP drop) {
    // The drop is a DROPFILES block followed by its names. It is read here in one pass: the
    // system's DragQueryFileW walks the list from its start for each name, and 20,000 names
    // held the window for seconds that way.
    const auto* block = static_cast<const DROPFILES*>(GlobalLock(drop));
    if (block == nullptr) return NamesOneByOne(drop);
    const SIZE_T size = GlobalSize(drop);
    if (!block->fWide || block->pFiles < sizeof(DROPFILES) || block->pFiles > size) {
        GlobalUnlock(drop);
        return NamesOneByOne(drop);
    }
    const auto* bytes = reinterpret_cast<const BYTE*>(block);
    const auto* text = reinterpret_cast<const wchar_t*>(bytes + block->pFiles);
    const auto* end = text + (size - block->pFiles) / sizeof(wchar_t);
    std::vector<std::string> names;
    // Each name ends in a zero; an empty one ends the list. A name cut off by the block's end
    // is no name.
    while (text < end && *text != L'\0') {
        const wchar_t* nameEnd = std::find(text, end, L'\0');
        if (nameEnd == end) break;
        if (std::optional<std::string> name =
                Utf8FromWide(text, static_cast<std::size_t>(nameEnd - text)))
            names.push_back(*name);
        text = nameEnd + 1;
    }
    GlobalUnlock(drop);
    return names;
}
