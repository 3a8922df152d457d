// The application base: one global object that the entry point hands the program's life to.
#pragma once

#include <windows.h>

#include <string>

class CDialog;

class CWinAppEx {
  public:
    CWinAppEx();
    CWinAppEx(const CWinAppEx&) = delete;
    CWinAppEx& operator=(const CWinAppEx&) = delete;
    virtual ~CWinAppEx();

    // The whole program. Returns false once it is over, so that no message loop follows.
    virtual BOOL InitInstance();

    // The window that dialogs without a parent are owned by while it is open.
    CDialog* m_pMainWnd = nullptr;

  protected:
    // Names the settings key. Nothing is read or written under it.
    void SetRegistryKey(const char* name);

  private:
    std::string m_registryKey;
};

// The one application object, or null before it is constructed.
CWinAppEx* AfxGetApp();

// The window handle of the application's main window while it is open, else null.
HWND AfxGetMainWindowHandle();
