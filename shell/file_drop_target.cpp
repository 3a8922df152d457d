// The OLE drop target: a drag that offers a list of files is taken as a copy of them.
#include "file_drop_target.h"

#include "dropped_names.h"

namespace {

FORMATETC FileListFormat() {
    return {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
}

bool OffersFiles(IDataObject* data) {
    FORMATETC format = FileListFormat();
    return data != nullptr && data->QueryGetData(&format) == S_OK;
}

// The copy effect when the source allows it and has files; "none" tells the source to show
// the no-drop cursor.
DWORD EffectFor(bool offersFiles, DWORD allowed) {
    return offersFiles && (allowed & DROPEFFECT_COPY) ? DROPEFFECT_COPY : DROPEFFECT_NONE;
}

}  // namespace

CFileDropTarget::CFileDropTarget(NamesHandler onDrop) : m_onDrop(std::move(onDrop)) {}

HRESULT CFileDropTarget::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDropTarget)) {
        *object = static_cast<IDropTarget*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CFileDropTarget::AddRef() {
    return static_cast<ULONG>(InterlockedIncrement(&m_references));
}

ULONG CFileDropTarget::Release() {
    const LONG left = InterlockedDecrement(&m_references);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
}

HRESULT CFileDropTarget::DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) {
    m_offersFiles = OffersFiles(data);
    *effect = EffectFor(m_offersFiles, *effect);
    return S_OK;
}

HRESULT CFileDropTarget::DragOver(DWORD, POINTL, DWORD* effect) {
    *effect = EffectFor(m_offersFiles, *effect);
    return S_OK;
}

HRESULT CFileDropTarget::DragLeave() {
    m_offersFiles = false;
    return S_OK;
}

HRESULT CFileDropTarget::Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) {
    m_offersFiles = false;
    *effect = EffectFor(OffersFiles(data), *effect);
    if (*effect == DROPEFFECT_NONE) return S_OK;
    FORMATETC format = FileListFormat();
    STGMEDIUM medium{};
    if (data->GetData(&format, &medium) != S_OK) {
        *effect = DROPEFFECT_NONE;
        return S_OK;
    }
    // A file list's memory handle is the drop handle that the drop message also brings.
    std::vector<std::string> names = DroppedNames(static_cast<HDROP>(medium.hGlobal));
    ReleaseStgMedium(&medium);
    // No exception may unwind into the system's drag loop.
    try {
        m_onDrop(std::move(names));
    } catch (...) {
        *effect = DROPEFFECT_NONE;
    }
    return S_OK;
}
