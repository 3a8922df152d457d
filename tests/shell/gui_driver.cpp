// Test-only helper that drives the running Kestrin window from outside with ordinary window
// messages.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "probe_marker.h"
#include "resource.h"

namespace {

const char kDialogClass[] = "#32770";
const char kMainTitle[] = "KESTRIN";
// The file dialogs' file name field (edt1), in the old and in the newer style alike.
const int kFileNameFieldId = 0x480;
const DWORD kDefaultWaitMs = 10000;

// A top-level dialog of the given title, or null.
HWND findDialog(const char* title) {
    return FindWindowA(kDialogClass, title);
}

HWND waitForDialog(const char* title, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    for (;;) {
        HWND hwnd = findDialog(title);
        if (hwnd != nullptr && IsWindowVisible(hwnd)) return hwnd;
        if (GetTickCount() - start > timeoutMs) return nullptr;
        Sleep(50);
    }
}

bool waitForDialogGone(const char* title, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    while (findDialog(title) != nullptr) {
        if (GetTickCount() - start > timeoutMs) return false;
        Sleep(50);
    }
    return true;
}

int fail(const char* what) {
    std::fprintf(stderr, "gui_driver: %s\n", what);
    return 1;
}

HWND mainWindowOrNull() {
    return waitForDialog(kMainTitle, kDefaultWaitMs);
}

// Presses a dialog's button the way a mouse click does, without waiting for what it starts.
int pressButton(const char* title, int buttonId) {
    HWND dialog = waitForDialog(title, kDefaultWaitMs);
    if (dialog == nullptr) return fail("dialog not found");
    HWND button = GetDlgItem(dialog, buttonId);
    if (button == nullptr) return fail("button not found");
    PostMessageA(button, BM_CLICK, 0, 0);
    return 0;
}

// Argument `index` as the system's wide command line has it: main's narrow argv would hold a
// look-alike of any character outside the ANSI code page.
std::wstring wideArgument(int index) {
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    std::wstring argument = argv != nullptr && index < count ? argv[index] : L"";
    LocalFree(argv);
    return argument;
}

// Types a path into the file dialog's name field and presses its Open button.
int chooseFile(const std::wstring& path) {
    HWND dialog = waitForDialog("Open", kDefaultWaitMs);
    if (dialog == nullptr) return fail("file dialog not found");
    HWND nameField = GetDlgItem(dialog, kFileNameFieldId);
    if (nameField == nullptr) return fail("file name field not found");
    SendMessageW(nameField, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
    return pressButton("Open", IDOK);
}

// Waits for a popup menu (the system's menu window class) to be shown.
int waitForMenu(DWORD timeoutMs) {
    DWORD start = GetTickCount();
    for (;;) {
        HWND menu = FindWindowA("#32768", nullptr);
        if (menu != nullptr && IsWindowVisible(menu)) return 0;
        if (GetTickCount() - start > timeoutMs) return fail("no menu appeared");
        Sleep(50);
    }
}

// The client area in screen pixels, so a screenshot can be cut to it, and whether the window is
// minimised and whether it takes input.
int printClientRect() {
    HWND hwnd = mainWindowOrNull();
    if (hwnd == nullptr) return fail("main window not found");
    RECT client{};
    GetClientRect(hwnd, &client);
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    std::printf("%ld %ld %ld %ld %d %d\n", origin.x, origin.y, client.right, client.bottom,
                IsIconic(hwnd) ? 1 : 0, IsWindowEnabled(hwnd) ? 1 : 0);
    return 0;
}

// A dialog of our own in the program's font, "MS Shell Dlg" at 8 points, of the given style and
// size in dialog units.
HWND createDialogInProgramFont(DWORD style, int width, int height, DLGPROC procedure) {
    struct Template {
        DLGTEMPLATE header;
        WORD menu, windowClass, title;
        WORD pointSize;
        wchar_t face[13];
    } tmpl{};
    tmpl.header.style = DS_SETFONT | DS_FIXEDSYS | style;
    tmpl.header.cx = static_cast<short>(width);
    tmpl.header.cy = static_cast<short>(height);
    tmpl.pointSize = 8;
    std::memcpy(tmpl.face, L"MS Shell Dlg", sizeof(L"MS Shell Dlg"));
    return CreateDialogIndirectParamW(GetModuleHandleW(nullptr), &tmpl.header, nullptr, procedure,
                                      0);
}

// Dialog units in pixels for a dialog in the program's font, measured on a template of our own so
// the expectation does not come from the window under test.
int printDialogUnitsInPixels(int width, int height) {
    HWND probe =
        createDialogInProgramFont(DS_MODALFRAME | WS_POPUP | WS_CAPTION, width, height, nullptr);
    if (probe == nullptr) return fail("could not create the measuring dialog");
    RECT rect{0, 0, width, height};
    MapDialogRect(probe, &rect);
    std::printf("%ld %ld\n", rect.right, rect.bottom);
    DestroyWindow(probe);
    return 0;
}

// The prompt-reference window's dialog procedure: it closes when asked to.
INT_PTR CALLBACK referenceProc(HWND hwnd, UINT message, WPARAM, LPARAM) {
    if (message != WM_CLOSE) return FALSE;
    DestroyWindow(hwnd);
    return TRUE;
}

// Shows a window of our own titled "Prompt reference", in the program's dialog font and colours,
// holding `text` twice as centred static text at 4, 25 and 4, 45 dialog units, 122 x 8 each:
// first with mnemonic processing off, then with it on. Screenshots compare the program's
// prompt with both. Runs until the window is closed or `ms` have passed.
int showPromptReferences(const std::wstring& text, DWORD ms) {
    // No caption: the X window Wine makes is then the client area itself, as for the program.
    HWND window = createDialogInProgramFont(WS_POPUP, 130, 60, referenceProc);
    if (window == nullptr) return fail("could not create the reference window");
    SetWindowTextW(window, L"Prompt reference");
    const HFONT font = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
    const int tops[] = {25, 45};
    const DWORD prefixStyles[] = {SS_NOPREFIX, 0};
    for (int i = 0; i < 2; ++i) {
        RECT rect{4, tops[i], 4 + 122, tops[i] + 8};
        MapDialogRect(window, &rect);
        HWND line =
            CreateWindowExW(0, L"STATIC", text.c_str(),
                            WS_CHILD | WS_VISIBLE | WS_GROUP | SS_CENTER | prefixStyles[i],
                            rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                            window, nullptr, GetModuleHandleW(nullptr), nullptr);
        SendMessageW(line, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    // Away from the program's window, which sits at the screen's corner.
    SetWindowPos(window, HWND_TOP, 400, 300, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
    DWORD start = GetTickCount();
    while (IsWindow(window) && GetTickCount() - start < ms) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (!IsDialogMessageW(window, &msg)) DispatchMessageW(&msg);
        }
    }
    if (IsWindow(window)) DestroyWindow(window);
    return 0;
}

std::string g_probeReport;
bool g_probeReceived = false;

// Called when the hook DLL sends what it saw.
LRESULT CALLBACK receiverProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COPYDATA) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        g_probeReport.assign(static_cast<const char*>(data->lpData), data->cbData);
        g_probeReceived = true;
        return TRUE;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Runs one probe of the hook DLL inside the program's own thread and prints its report: things
// like GetSystemMenu only work there under Wine.
int runProbe(const char* hookDll, const char* probeName) {
    HWND hwnd = mainWindowOrNull();
    if (hwnd == nullptr) return fail("main window not found");
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = receiverProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "KestrinProbeReceiver";
    RegisterClassA(&windowClass);
    HWND receiver = CreateWindowA("KestrinProbeReceiver", "", WS_POPUP, 0, 0, 0, 0, nullptr,
                                  nullptr, windowClass.hInstance, nullptr);
    if (receiver == nullptr) return fail("could not create the receiving window");
    HMODULE dll = LoadLibraryA(hookDll);
    if (dll == nullptr) return fail("could not load the hook DLL");
    auto hookProc =
        reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(dll, probeName)));
    if (hookProc == nullptr) return fail("hook procedure not found");
    DWORD thread = GetWindowThreadProcessId(hwnd, nullptr);
    HHOOK hook = SetWindowsHookExA(WH_GETMESSAGE, hookProc, dll, thread);
    if (hook == nullptr) return fail("SetWindowsHookEx failed");
    // The hook runs its probe when the program's thread takes this message from its queue.
    PostMessageA(hwnd, WM_NULL, kProbeMarker, 0);
    DWORD start = GetTickCount();
    while (!g_probeReceived && GetTickCount() - start < kDefaultWaitMs) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
    }
    UnhookWindowsHookEx(hook);
    DestroyWindow(receiver);
    if (!g_probeReceived) return fail("no answer from the hook");
    std::printf("%s", g_probeReport.c_str());
    return 0;
}

int usage() {
    std::fprintf(stderr,
                 "usage: gui_driver wait TITLE [MS] | wait-gone TITLE [MS] | browse | close | about"
                 " | press TITLE ID | choose PATH | wait-menu [MS] | show-prompts TEXT [MS]"
                 " | dismiss TITLE | minimise | client-rect | dlu-to-pixels W H"
                 " | menu HOOK_DLL | paint-minimised HOOK_DLL | sync HOOK_DLL\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    std::string command = argv[1];
    auto timeout = [&](int index) {
        return argc > index ? static_cast<DWORD>(std::strtoul(argv[index], nullptr, 10))
                            : kDefaultWaitMs;
    };
    if (command == "wait" && argc >= 3) {
        return waitForDialog(argv[2], timeout(3)) != nullptr ? 0 : fail("window did not appear");
    }
    if (command == "wait-gone" && argc >= 3) {
        return waitForDialogGone(argv[2], timeout(3)) ? 0 : fail("window did not go away");
    }
    if (command == "press" && argc >= 4) return pressButton(argv[2], std::atoi(argv[3]));
    if (command == "choose" && argc >= 3) return chooseFile(wideArgument(2));
    if (command == "wait-menu") return waitForMenu(timeout(2));
    if (command == "show-prompts" && argc >= 3)
        return showPromptReferences(wideArgument(2), timeout(3));
    if (command == "dismiss" && argc >= 3) {
        HWND window = findDialog(argv[2]);
        if (window == nullptr) return fail("window not found");
        PostMessageA(window, WM_CLOSE, 0, 0);
        return 0;
    }
    if (command == "client-rect") return printClientRect();
    if (command == "dlu-to-pixels" && argc >= 4) {
        return printDialogUnitsInPixels(std::atoi(argv[2]), std::atoi(argv[3]));
    }
    if (command == "menu" && argc >= 3) return runProbe(argv[2], "ReadSystemMenuHook");
    if (command == "paint-minimised" && argc >= 3) return runProbe(argv[2], "PaintMinimisedHook");
    if (command == "sync" && argc >= 3) return runProbe(argv[2], "SyncHook");
    HWND hwnd = mainWindowOrNull();
    if (hwnd == nullptr) return fail("main window not found");
    // Posted, not sent: the commands open modal loops that would block the driver.
    if (command == "browse") {
        PostMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDC_BROWSE, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(hwnd, IDC_BROWSE)));
    } else if (command == "close") {
        PostMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    } else if (command == "about") {
        PostMessageA(hwnd, WM_SYSCOMMAND, IDM_ABOUT, 0);
    } else if (command == "minimise") {
        ShowWindowAsync(hwnd, SW_MINIMIZE);
    } else {
        return usage();
    }
    return 0;
}
