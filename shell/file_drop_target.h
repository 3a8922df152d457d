// The window's OLE drop target, for drag sources that offer files as a data object (Explorer
// and other Win32 programs) rather than by the older drop message.
#pragma once

#include <windows.h>
// After windows.h, which they need.
#include <oleidl.h>

#include <functional>
#include <string>
#include <vector>

class CFileDropTarget : public IDropTarget {
  public:
    using NamesHandler = std::function<void(std::vector<std::string>)>;
    // `onDrop` gets the dropped names in their order, on the window's thread.
    explicit CFileDropTarget(NamesHandler onDrop);
    virtual ~CFileDropTarget() = default;
    CFileDropTarget(const CFileDropTarget&) = delete;
    CFileDropTarget& operator=(const CFileDropTarget&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data,
                                        DWORD keys,
                                        POINTL point,
                                        DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINTL point, DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragLeave() override;
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data,
                                   DWORD keys,
                                   POINTL point,
                                   DWORD* effect) override;

  private:
    NamesHandler m_onDrop;
    LONG m_references = 1;
    bool m_offersFiles = false;  // of the drag now over the window
};
