// Test-only hook DLL: looks at Kestrin from inside its own thread and sends what it saw to the
// driver.
#include <windows.h>
// After windows.h, which it needs.
#include <shobjidl.h>

#include <string>

#include "probe_marker.h"

namespace {

HWND mainWindowOfThisThread() {
    HWND hwnd = FindWindowA("#32770", "KESTRIN");
    if (hwnd == nullptr || GetWindowThreadProcessId(hwnd, nullptr) != GetCurrentThreadId()) {
        return nullptr;
    }
    return hwnd;
}

void sendToDriver(const std::string& report) {
    HWND receiver = FindWindowA("KestrinProbeReceiver", nullptr);
    if (receiver == nullptr) return;
    COPYDATASTRUCT data{};
    data.cbData = static_cast<DWORD>(report.size());
    data.lpData = const_cast<char*>(report.data());
    DWORD_PTR result = 0;
    SendMessageTimeoutA(receiver, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG,
                        5000, &result);
}

// One line per item: "separator" or "item <id> <text>".
std::string describeSystemMenu(HWND hwnd) {
    HMENU menu = GetSystemMenu(hwnd, FALSE);
    if (menu == nullptr) return "no menu\n";
    std::string report;
    int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        char text[256] = {};
        MENUITEMINFOA info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STRING;
        info.dwTypeData = text;
        info.cch = sizeof text;
        if (!GetMenuItemInfoA(menu, static_cast<UINT>(i), TRUE, &info)) {
            report += "unreadable\n";
        } else if (info.fType & MFT_SEPARATOR) {
            report += "separator\n";
        } else {
            report += "item " + std::to_string(info.wID) + " " + text + "\n";
        }
    }
    return report;
}

WNDPROC g_dialogProc = nullptr;
HWND g_window = nullptr;
std::string g_paintLog;

using DrawIconFunction = BOOL(WINAPI*)(HDC, int, int, HICON);
DrawIconFunction g_drawIcon = nullptr;

// Stands in for the program's DrawIcon import while the probe runs: notes what is drawn where.
BOOL WINAPI noteDrawIcon(HDC dc, int x, int y, HICON icon) {
    HICON programIcon = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(128));
    g_paintLog += "DrawIcon " + std::to_string(x) + " " + std::to_string(y) +
                  (icon == programIcon ? " program-icon" : " other-icon") +
                  (WindowFromDC(dc) == g_window ? " window-dc" : " other-dc") + "\n";
    return g_drawIcon(dc, x, y, icon);
}

// Points the program's import of `function` from `dll` at `replacement`; returns the old target.
void* replaceImport(const char* dll, const char* function, void* replacement) {
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleA(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* entry =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         entry->Name != 0; ++entry) {
        if (lstrcmpiA(reinterpret_cast<const char*>(base + entry->Name), dll) != 0) continue;
        auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* byName =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (lstrcmpA(reinterpret_cast<const char*>(byName->Name), function) != 0) continue;
            DWORD protection = 0;
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE,
                           &protection);
            void* old = reinterpret_cast<void*>(slots->u1.Function);
            slots->u1.Function = reinterpret_cast<DWORD_PTR>(replacement);
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
            return old;
        }
    }
    return nullptr;
}

// Runs instead of the dialog's own procedure while the probe paints. A minimised window has an
// empty client area, so nothing it paints could be seen; the probe gives it one covering the
// whole window and notes the messages of the painting. All else goes through unchanged.
LRESULT CALLBACK probeWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCALCSIZE && IsIconic(hwnd)) return 0;
    if (message == WM_PAINT) g_paintLog += "WM_PAINT\n";
    if (message == WM_ICONERASEBKGND) {
        g_paintLog +=
            std::string("WM_ICONERASEBKGND") +
            (WindowFromDC(reinterpret_cast<HDC>(wParam)) == hwnd ? " window-dc" : " other-dc") +
            "\n";
    }
    return CallWindowProcA(g_dialogProc, hwnd, message, wParam, lParam);
}

// Makes the minimised window repaint with a client area of its minimised size and reports
// "client <width> <height> iconic <0|1> icon <cx> <cy>" followed by the painting's log.
std::string paintMinimised(HWND hwnd) {
    if (!IsIconic(hwnd)) return "not minimised\n";
    g_window = hwnd;
    g_paintLog.clear();
    g_drawIcon = reinterpret_cast<DrawIconFunction>(
        replaceImport("user32.dll", "DrawIcon", reinterpret_cast<void*>(noteDrawIcon)));
    if (g_drawIcon == nullptr) return "the program imports no DrawIcon\n";
    g_dialogProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(probeWindowProc)));
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    RECT client{};
    GetClientRect(hwnd, &client);
    std::string report = "client " + std::to_string(client.right) + " " +
                         std::to_string(client.bottom) + " iconic " +
                         std::to_string(IsIconic(hwnd) ? 1 : 0) + " icon " +
                         std::to_string(GetSystemMetrics(SM_CXICON)) + " " +
                         std::to_string(GetSystemMetrics(SM_CYICON)) + "\n";
    g_paintLog.clear();
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    report += g_paintLog;
    SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_dialogProc));
    replaceImport("user32.dll", "DrawIcon", reinterpret_cast<void*>(g_drawIcon));
    return report;
}

// Runs the probe when the driver's marker message is taken from the queue. Posted messages come
// in order, so everything posted before the marker, a drop for instance, has been handled by then.
template <typename Probe>
LRESULT runAtMarker(Probe probe, int code, WPARAM wParam, LPARAM lParam) {
    const auto* msg = reinterpret_cast<const MSG*>(lParam);
    if (code == HC_ACTION && wParam == PM_REMOVE && msg->message == WM_NULL &&
        msg->wParam == kProbeMarker) {
        HWND hwnd = mainWindowOfThisThread();
        if (hwnd != nullptr) sendToDriver(probe(hwnd));
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

std::string reportSynced(HWND) {
    return "synced\n";
}

// Paints every window of the program's thread at once, as it would at its next idle moment, and
// says so: a screenshot taken after the answer shows what the windows draw, not what was there
// before they first painted.
BOOL CALLBACK paintWindow(HWND hwnd, LPARAM) {
    if (IsWindowVisible(hwnd)) {
        RedrawWindow(hwnd, nullptr, nullptr,
                     RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    }
    return TRUE;
}

std::string paintAll(HWND) {
    EnumThreadWindows(GetCurrentThreadId(), paintWindow, 0);
    GdiFlush();
    return "painted\n";
}

// "busy" while the window shows the working-in-background cursor over its inside, else "idle":
// asks the window which cursor it sets, as the system does when the pointer moves over it.
std::string reportCursor(HWND hwnd) {
    SetCursor(LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW)));
    SendMessageA(hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd),
                 MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    const HCURSOR busy = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_APPSTARTING));
    return GetCursor() == busy ? "busy\n" : "idle\n";
}

// What the program told the taskbar, one line per call: "state <flags>" or "value <done>
// <total>". The calls are noted through the taskbar object's own function table, which every
// object of its kind in the process shares.
std::string g_taskbarLog;
using SetProgressValueFunction = HRESULT(STDMETHODCALLTYPE*)(ITaskbarList3*,
                                                             HWND,
                                                             ULONGLONG,
                                                             ULONGLONG);
using SetProgressStateFunction = HRESULT(STDMETHODCALLTYPE*)(ITaskbarList3*, HWND, TBPFLAG);
SetProgressValueFunction g_setProgressValue = nullptr;
SetProgressStateFunction g_setProgressState = nullptr;
// Their places in the table: IUnknown's three, ITaskbarList's five, ITaskbarList2's one.
constexpr int kSetProgressValueSlot = 9;
constexpr int kSetProgressStateSlot = 10;

HRESULT STDMETHODCALLTYPE noteProgressValue(ITaskbarList3* self,
                                            HWND hwnd,
                                            ULONGLONG done,
                                            ULONGLONG total) {
    g_taskbarLog += "value " + std::to_string(done) + " " + std::to_string(total) + "\n";
    return g_setProgressValue(self, hwnd, done, total);
}

HRESULT STDMETHODCALLTYPE noteProgressState(ITaskbarList3* self, HWND hwnd, TBPFLAG flags) {
    g_taskbarLog += "state " + std::to_string(static_cast<int>(flags)) + "\n";
    return g_setProgressState(self, hwnd, flags);
}

void* replaceSlot(void** table, int slot, void* replacement) {
    DWORD protection = 0;
    VirtualProtect(&table[slot], sizeof table[slot], PAGE_READWRITE, &protection);
    void* old = table[slot];
    table[slot] = replacement;
    VirtualProtect(&table[slot], sizeof table[slot], protection, &protection);
    return old;
}

std::string watchTaskbar(HWND) {
    if (g_setProgressValue != nullptr) return "watching\n";
    // The table will point into this DLL after the driver unhooks it: it must stay loaded.
    HMODULE self = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                            reinterpret_cast<LPCSTR>(&watchTaskbar), &self)) {
        return "cannot pin the probe\n";
    }
    ITaskbarList3* taskbar = nullptr;
    if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                reinterpret_cast<void**>(&taskbar)))) {
        return "no taskbar object\n";
    }
    void** table = *reinterpret_cast<void***>(taskbar);
    g_setProgressValue = reinterpret_cast<SetProgressValueFunction>(
        replaceSlot(table, kSetProgressValueSlot, reinterpret_cast<void*>(noteProgressValue)));
    g_setProgressState = reinterpret_cast<SetProgressStateFunction>(
        replaceSlot(table, kSetProgressStateSlot, reinterpret_cast<void*>(noteProgressState)));
    taskbar->Release();
    return "watching\n";
}

std::string reportTaskbar(HWND) {
    return g_taskbarLog.empty() ? "nothing\n" : g_taskbarLog;
}

}  // namespace

// Called in Kestrin's thread whenever it takes a message from its queue; reports its system menu.
extern "C" __declspec(dllexport) LRESULT CALLBACK
    ReadSystemMenuHook(int code, WPARAM wParam, LPARAM lParam) {
    return runAtMarker(describeSystemMenu, code, wParam, lParam);
}

// Called in Kestrin's thread whenever it takes a message from its queue; reports what the
// minimised window paints.
extern "C" __declspec(dllexport) LRESULT CALLBACK
    PaintMinimisedHook(int code, WPARAM wParam, LPARAM lParam) {
    return runAtMarker(paintMinimised, code, wParam, lParam);
}

// Called in Kestrin's thread whenever it takes a message from its queue; answers once all that
// was posted before the marker has been handled.
extern "C" __declspec(dllexport) LRESULT CALLBACK SyncHook(int code, WPARAM wParam, LPARAM lParam) {
    return runAtMarker(reportSynced, code, wParam, lParam);
}

// Called in Kestrin's thread whenever it takes a message from its queue; paints its windows.
extern "C" __declspec(dllexport) LRESULT CALLBACK
    PaintHook(int code, WPARAM wParam, LPARAM lParam) {
    return runAtMarker(paintAll, code, wParam, lParam);
}

// Called in Kestrin's thread whenever it takes a message from its queue; reports whether the
// window shows it is converting.
extern "C" __declspec(dllexport) LRESULT CALLBACK
    CursorHook(int code, WPARAM wParam, LPARAM lParam) {
    return runAtMarker(reportCursor, code, wParam, lParam);
}

// Called in Kestrin's thread whenever it takes a message from its queue; from then on notes
// what the program tells the taskbar.
extern "C" __declspec(dllexport) LRESULT CALLBACK
    WatchTaskbarHook(int code, WPARAM wParam, LPARAM lParam) {
    return runAtMarker(watchTaskbar, code, wParam, lParam);
}

// Called in Kestrin's thread whenever it takes a message from its queue; reports what the
// program told the taskbar since the watch began.
extern "C" __declspec(dllexport) LRESULT CALLBACK
    TaskbarLogHook(int code, WPARAM wParam, LPARAM lParam) {
    return runAtMarker(reportTaskbar, code, wParam, lParam);
}
