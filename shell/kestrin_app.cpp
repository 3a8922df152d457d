// The application object and its start-up.
#include "kestrin_app.h"

#include <commctrl.h>

#include <string>

#include "command_line.h"
#include "convert.h"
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

    // Files dropped on the program's icon, or sent to it, arrive as its arguments: each is
    // converted as a drop of it on the window would be, before the window opens.
    kestrin::DropBatch batch;
    for (const std::string& name : CommandLineArguments())
        batch.add(name);
    batch.finish();

    CkestrinDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    // False: the dialog has closed, and the process ends instead of waiting for messages.
    return FALSE;
}
