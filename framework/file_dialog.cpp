// The file dialog over the system's IFileDialog.
#include "file_dialog.h"

#include <shobjidl.h>

#include <cwchar>
#include <optional>
#include <vector>

#include "app.h"
#include "dialog.h"
#include "filter_text.h"
#include "utf8.h"

namespace {

// Keeps COM initialised on this thread for as long as the dialog needs it.
struct ComApartment {
    HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    ComApartment() = default;
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    ~ComApartment() {
        if (SUCCEEDED(result)) CoUninitialize();
    }
};

// Releases one COM interface on every path out.
template <class Interface>
struct ComRef {
    Interface* p = nullptr;
    ComRef() = default;
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ~ComRef() {
        if (p) p->Release();
    }
};

// The texts the program gives are its own and valid UTF-8; should one not be, it is left empty.
std::wstring Widen(const std::string& text) {
    return WideFromUtf8(text).value_or(std::wstring());
}

// The OFN_ flags of the older dialog that the newer one has a counterpart of.
constexpr struct {
    DWORD ofn;
    FILEOPENDIALOGOPTIONS fos;
} kFlagCounterparts[] = {
    {OFN_FILEMUSTEXIST, FOS_FILEMUSTEXIST},       {OFN_PATHMUSTEXIST, FOS_PATHMUSTEXIST},
    {OFN_NOCHANGEDIR, FOS_NOCHANGEDIR},           {OFN_OVERWRITEPROMPT, FOS_OVERWRITEPROMPT},
    {OFN_ALLOWMULTISELECT, FOS_ALLOWMULTISELECT},
};

// An item's file-system path in UTF-8; nothing for a name that could only be passed on misspelt.
std::optional<std::string> PathOf(IShellItem* item) {
    wchar_t* widePath = nullptr;
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &widePath))) return std::nullopt;
    std::optional<std::string> path = Utf8FromWide(widePath, std::wcslen(widePath));
    CoTaskMemFree(widePath);
    return path;
}

// The chosen items, in the dialog's order.
std::vector<std::string> ChosenPaths(IFileDialog* dialog, bool several) {
    std::vector<std::string> paths;
    ComRef<IFileOpenDialog> openDialog;
    ComRef<IShellItemArray> items;
    if (several &&
        SUCCEEDED(
            dialog->QueryInterface(IID_IFileOpenDialog, reinterpret_cast<void**>(&openDialog.p))) &&
        SUCCEEDED(openDialog.p->GetResults(&items.p))) {
        DWORD count = 0;
        if (FAILED(items.p->GetCount(&count))) return paths;
        for (DWORD i = 0; i < count; ++i) {
            ComRef<IShellItem> item;
            if (FAILED(items.p->GetItemAt(i, &item.p))) continue;
            if (std::optional<std::string> path = PathOf(item.p)) paths.push_back(*path);
        }
        return paths;
    }
    ComRef<IShellItem> item;
    if (FAILED(dialog->GetResult(&item.p))) return paths;
    if (std::optional<std::string> path = PathOf(item.p)) paths.push_back(*path);
    return paths;
}

}  // namespace

CFileDialog::CFileDialog(BOOL bOpenFileDialog,
                         const char* defaultExtension,
                         const char* fileName,
                         DWORD flags,
                         const char* filter,
                         CDialog* pParentWnd)
    : m_open(bOpenFileDialog != FALSE),
      m_defaultExtension(defaultExtension ? defaultExtension : ""),
      m_fileName(fileName ? fileName : ""),
      m_flags(flags),
      m_filter(filter ? filter : ""),
      m_pParentWnd(pParentWnd) {}

INT_PTR CFileDialog::DoModal() {
    m_pathName.clear();
    m_pathNames.clear();
    ComApartment apartment;
    ComRef<IFileDialog> dialog;
    if (FAILED(CoCreateInstance(m_open ? CLSID_FileOpenDialog : CLSID_FileSaveDialog, nullptr,
                                CLSCTX_INPROC_SERVER, IID_IFileDialog,
                                reinterpret_cast<void**>(&dialog.p))))
        return IDCANCEL;

    // Only the flags asked for: the dialog's own defaults would refuse a typed name that
    // does not exist yet.
    FILEOPENDIALOGOPTIONS options = FOS_FORCEFILESYSTEM;
    for (const auto& flag : kFlagCounterparts) {
        if (m_flags & flag.ofn) options |= flag.fos;
    }
    dialog.p->SetOptions(options);

    // The wide texts must outlive SetFileTypes's use of them, which ends with Show.
    std::vector<std::wstring> texts;
    for (const FileFilter& filter : ParseFilterText(m_filter)) {
        texts.push_back(Widen(filter.description));
        texts.push_back(Widen(filter.pattern));
    }
    std::vector<COMDLG_FILTERSPEC> types;
    for (std::size_t i = 0; i < texts.size(); i += 2)
        types.push_back({texts[i].c_str(), texts[i + 1].c_str()});
    if (!types.empty()) dialog.p->SetFileTypes(static_cast<UINT>(types.size()), types.data());

    if (!m_defaultExtension.empty())
        dialog.p->SetDefaultExtension(Widen(m_defaultExtension).c_str());
    if (!m_fileName.empty()) dialog.p->SetFileName(Widen(m_fileName).c_str());

    HWND owner = m_pParentWnd ? m_pParentWnd->GetSafeHwnd() : AfxGetMainWindowHandle();
    if (FAILED(dialog.p->Show(owner))) return IDCANCEL;

    m_pathNames = ChosenPaths(dialog.p, m_open && (m_flags & OFN_ALLOWMULTISELECT));
    // A name that is not valid UTF-16 could only be passed on misspelt: no choice at all.
    if (m_pathNames.empty()) return IDCANCEL;
    m_pathName = m_pathNames.front();
    return IDOK;
}
