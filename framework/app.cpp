// The application base and the program's entry point.
#include "app.h"

#include "dialog.h"

namespace {
CWinAppEx* theOneApp = nullptr;
}

CWinAppEx::CWinAppEx() {
    theOneApp = this;
}

CWinAppEx::~CWinAppEx() {
    if (theOneApp == this) theOneApp = nullptr;
}

// The base has nothing to start: the framework keeps no state a program must prepare.
BOOL CWinAppEx::InitInstance() {
    return TRUE;
}

void CWinAppEx::SetRegistryKey(const char* name) {
    m_registryKey = name;
}

CWinAppEx* AfxGetApp() {
    return theOneApp;
}

HWND AfxGetMainWindowHandle() {
    if (theOneApp == nullptr || theOneApp->m_pMainWnd == nullptr) return nullptr;
    return theOneApp->m_pMainWnd->GetSafeHwnd();
}

// The program reads its command line through CommandLineArguments, in its wide form; the ANSI
// one handed in here could misspell a name. A program whose InitInstance returned true would
// want a message loop; none of ours does, so the process ends here either way.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    CWinAppEx* app = AfxGetApp();
    if (app == nullptr) return 1;
    app->InitInstance();
    return 0;
}
