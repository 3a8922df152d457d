// The application object and its start-up.
#include "kestrin_app.h"

#include <commctrl.h>
#include <ole2.h>

#include <string>
#include <vector>

#include "command_line.h"
#include "kestrin_dlg.h"

CkestrinApp theApp;

// Called by the entry point once the process has started; the program ends when it returns.
BOOL CkestrinApp::InitInstance() {
    INITCOMMONCONTROLSEX initCtrls{};
    initCtrls.dwSize = sizeof(initCtrls);
    initCtrls.dwICC = ICC_WIN95_CLASSES;
    InitCommonControlsEx(&initCtrls);

    CWinAppEx::InitInstance();
    SetRegistryKey("Local AppWizard-Generated Applications");

    // The window's OLE drop target and the taskbar's progress need OLE on this thread.
    const HRESULT ole = OleInitialize(nullptr);
    {
        // The files of the command line are converted as a drop of them once the window is open.
        CkestrinDlg dlg(CommandLineArguments());
        m_pMainWnd = &dlg;
        dlg.DoModal();
        m_pMainWnd = nullptr;
    }
    if (SUCCEEDED(ole)) OleUninitialize();
    // False: the dialog has closed, and the process ends instead of waiting for messages.
    return FALSE;
}
