// Test-only helper that drives the running Kestrin window from outside with ordinary window
// messages.
#include <windows.h>
// After windows.h, which it needs.
#include <oleacc.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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
int printClientRect(const char* title) {
    HWND hwnd = waitForDialog(title, kDefaultWaitMs);
    if (hwnd == nullptr) return fail("window not found");
    RECT client{};
    GetClientRect(hwnd, &client);
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    std::printf("%ld %ld %ld %ld %d %d\n", origin.x, origin.y, client.right, client.bottom,
                IsIconic(hwnd) ? 1 : 0, IsWindowEnabled(hwnd) ? 1 : 0);
    return 0;
}

// Each control of a window in the order of its template: "<id> <visible 0|1> <left> <top>
// <right> <bottom>", in pixels of its client area.
int printControls(const char* title) {
    HWND hwnd = waitForDialog(title, kDefaultWaitMs);
    if (hwnd == nullptr) return fail("window not found");
    for (HWND child = GetWindow(hwnd, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        RECT rect{};
        GetWindowRect(child, &rect);
        MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT*>(&rect), 2);
        std::printf("%d %d %ld %ld %ld %ld\n", GetDlgCtrlID(child), IsWindowVisible(child) ? 1 : 0,
                    rect.left, rect.top, rect.right, rect.bottom);
    }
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
// holding `text` twice as centred static text at 4, 25 and 4, 45 dialog units, 122 x 8 each
// (or `widthPx` pixels wide when given): first with mnemonic processing off, then with it on.
// Screenshots compare the program's prompt with both. Runs until the window is closed or `ms`
// have passed.
int showPromptReferences(const std::wstring& text, DWORD ms, int widthPx) {
    // No caption: the X window Wine makes is then the client area itself, as for the program.
    // Wide enough for a widened prompt too.
    HWND window = createDialogInProgramFont(WS_POPUP, 260, 60, referenceProc);
    if (window == nullptr) return fail("could not create the reference window");
    SetWindowTextW(window, L"Prompt reference");
    const HFONT font = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
    const int tops[] = {25, 45};
    const DWORD prefixStyles[] = {SS_NOPREFIX, 0};
    for (int i = 0; i < 2; ++i) {
        RECT rect{4, tops[i], 4 + 122, tops[i] + 8};
        MapDialogRect(window, &rect);
        if (widthPx > 0) rect.right = rect.left + widthPx;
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

// Runs one probe of the hook DLL inside the program's own thread and gives its report: things
// like GetSystemMenu only work there under Wine. Empty when no report came.
std::string noReport(const char* what) {
    fail(what);
    return {};
}

std::string probeReport(const char* hookDll, const char* probeName) {
    HWND hwnd = mainWindowOrNull();
    if (hwnd == nullptr) return noReport("main window not found");
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = receiverProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "KestrinProbeReceiver";
    RegisterClassA(&windowClass);
    HWND receiver = CreateWindowA("KestrinProbeReceiver", "", WS_POPUP, 0, 0, 0, 0, nullptr,
                                  nullptr, windowClass.hInstance, nullptr);
    if (receiver == nullptr) return noReport("could not create the receiving window");
    HMODULE dll = LoadLibraryA(hookDll);
    if (dll == nullptr) return noReport("could not load the hook DLL");
    auto hookProc =
        reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(dll, probeName)));
    if (hookProc == nullptr) return noReport("hook procedure not found");
    DWORD thread = GetWindowThreadProcessId(hwnd, nullptr);
    HHOOK hook = SetWindowsHookExA(WH_GETMESSAGE, hookProc, dll, thread);
    if (hook == nullptr) return noReport("SetWindowsHookEx failed");
    g_probeReceived = false;
    g_probeReport.clear();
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
    FreeLibrary(dll);
    if (!g_probeReceived) return noReport("no answer from the hook");
    return g_probeReport;
}

int runProbe(const char* hookDll, const char* probeName) {
    const std::string report = probeReport(hookDll, probeName);
    if (report.empty()) return 1;
    std::printf("%s", report.c_str());
    return 0;
}

// Returns once the window no longer shows that it is converting, asking every 50 ms.
int waitUntilIdle(const char* hookDll, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    for (;;) {
        const std::string report = probeReport(hookDll, "CursorHook");
        if (report.empty()) return 1;
        if (report == "idle\n") return 0;
        if (GetTickCount() - start > timeoutMs) return fail("the window stayed busy");
        Sleep(50);
    }
}

// Asks the window for an answer every `intervalMs`, each within 1 s, for `totalMs`, until it is
// gone or until the file `stopFile` exists (Wine without a window manager holds a closing window
// unanswering for 2 s while it waits for X to take it down): "pings <n> unanswered <n> slowest
// <ms>", then one line "unanswered at <ms>" for each ping that went unanswered, counted from the
// first.
int pingWindow(DWORD totalMs, DWORD intervalMs, const std::wstring& stopFile) {
    HWND hwnd = mainWindowOrNull();
    if (hwnd == nullptr) return fail("main window not found");
    int pings = 0, unanswered = 0;
    DWORD slowest = 0;
    std::string misses;
    DWORD start = GetTickCount();
    while (GetTickCount() - start < totalMs && IsWindow(hwnd) &&
           GetFileAttributesW(stopFile.c_str()) == INVALID_FILE_ATTRIBUTES) {
        DWORD_PTR result = 0;
        const DWORD sent = GetTickCount();
        const LRESULT answered =
            SendMessageTimeoutA(hwnd, WM_NULL, 0, 0, SMTO_NORMAL, 1000, &result);
        const DWORD took = GetTickCount() - sent;
        if (!IsWindow(hwnd)) break;
        ++pings;
        if (answered == 0) {
            ++unanswered;
            misses += "unanswered at " + std::to_string(sent - start) + "\n";
        }
        if (took > slowest) slowest = took;
        if (took < intervalMs) Sleep(intervalMs - took);
    }
    std::printf("pings %d unanswered %d slowest %lu\n%s", pings, unanswered, slowest,
                misses.c_str());
    return 0;
}

// Starts a program with the command line held, in UTF-8, by the file `path`: exactly that line,
// however long, as Windows passes it on.
int startWithCommandLine(const char* path) {
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return fail("cannot open the command-line file");
    std::string utf8;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        utf8.append(buffer, got);
    std::fclose(file);
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                           static_cast<int>(utf8.size()), nullptr, 0);
    if (length <= 0 && !utf8.empty()) return fail("the command line is not UTF-8");
    std::wstring line(static_cast<std::size_t>(length) + 1, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), line.data(),
                        length);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return fail("CreateProcess failed");
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
}

// The list of files in the layout the desktop shell hands over as CF_HDROP: a DROPFILES header,
// then each wide name with its zero, then one more zero.
HGLOBAL fileList(const std::vector<std::wstring>& names) {
    std::size_t characters = 1;
    for (const std::wstring& name : names)
        characters += name.size() + 1;
    HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + characters * sizeof(wchar_t));
    if (memory == nullptr) return nullptr;
    auto* header = static_cast<DROPFILES*>(GlobalLock(memory));
    header->pFiles = sizeof(DROPFILES);
    header->fWide = TRUE;
    auto* text = reinterpret_cast<wchar_t*>(header + 1);
    for (const std::wstring& name : names) {
        std::memcpy(text, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
        text += name.size() + 1;
    }
    GlobalUnlock(memory);
    return memory;
}

// A data object offering a list of files, and nothing else, as Explorer offers a selection.
class FileListData : public IDataObject {
  public:
    explicit FileListData(std::vector<std::wstring> names) : m_names(std::move(names)) {}
    virtual ~FileListData() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDataObject)) {
            *object = static_cast<IDataObject*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++m_references); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = --m_references;
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
        if (QueryGetData(format) != S_OK) return DV_E_FORMATETC;
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = fileList(m_names);
        medium->pUnkForRelease = nullptr;
        return medium->hGlobal != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
        return format->cfFormat == CF_HDROP && (format->tymed & TYMED_HGLOBAL) &&
                       format->dwAspect == DVASPECT_CONTENT
                   ? S_OK
                   : DV_E_FORMATETC;
    }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
        out->ptd = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** formats) override {
        if (direction != DATADIR_GET) return E_NOTIMPL;
        FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        return SHCreateStdEnumFmtEtc(1, &format, formats);
    }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override {
        return OLE_E_ADVISENOTSUPPORTED;
    }

  private:
    std::vector<std::wstring> m_names;
    LONG m_references = 1;
};

// A drag source that lets go after the drag has been over the target for a few rounds of the
// drag loop, as a hand would; no mouse button needs to be held.
class LetGoSoon : public IDropSource {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDropSource)) {
            *object = static_cast<IDropSource*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape, DWORD) override {
        if (escape) return DRAGDROP_S_CANCEL;
        return ++m_rounds < 6 ? S_OK : DRAGDROP_S_DROP;
    }
    HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD effect) override {
        m_lastEffect = effect;
        return DRAGDROP_S_USEDEFAULTCURSORS;
    }
    DWORD m_lastEffect = DROPEFFECT_NONE;

  private:
    int m_rounds = 0;
};

// Drags the files named by the arguments from `first` on (or listed in "@FILE") over the middle
// of the main window with OLE and lets go: "effect <final effect> feedback <effect shown while over
// it>".
int oleDrag(int argc, int first) {
    HWND hwnd = mainWindowOrNull();
    if (hwnd == nullptr) return fail("main window not found");
    if (FAILED(OleInitialize(nullptr))) return fail("OleInitialize failed");
    std::vector<std::wstring> names;
    for (int i = first; i < argc; ++i) {
        const std::wstring argument = wideArgument(i);
        // "@FILE": the names are the lines of FILE, in UTF-8, for more than a command line holds.
        if (argument.empty() || argument[0] != L'@') {
            names.push_back(argument);
            continue;
        }
        std::FILE* list = _wfopen(argument.c_str() + 1, L"rb");
        if (list == nullptr) return fail("cannot open the list of names");
        std::string line;
        for (int c; (c = std::fgetc(list)) != EOF;) {
            if (c != '\n') {
                line += static_cast<char>(c);
                continue;
            }
            const int length = MultiByteToWideChar(CP_UTF8, 0, line.data(),
                                                   static_cast<int>(line.size()), nullptr, 0);
            std::wstring name(static_cast<std::size_t>(length), L'\0');
            MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), name.data(),
                                length);
            names.push_back(name);
            line.clear();
        }
        std::fclose(list);
    }
    RECT rect{};
    GetWindowRect(hwnd, &rect);
    SetCursorPos((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    auto* data = new FileListData(std::move(names));
    LetGoSoon source;
    DWORD effect = DROPEFFECT_NONE;
    const HRESULT result =
        DoDragDrop(data, &source, DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK, &effect);
    data->Release();
    OleUninitialize();
    if (result != DRAGDROP_S_DROP) return fail("the drag did not end in a drop");
    std::printf("effect %lu feedback %lu\n", effect, source.m_lastEffect);
    return 0;
}

// What a screen reader hears for each visible control of the dialog `title`, one line each in
// the order of the controls: "<id> <name>", the name in UTF-8, "(none)" when it has none.
int printAccessibleNames(const char* title) {
    HWND dialog = waitForDialog(title, kDefaultWaitMs);
    if (dialog == nullptr) return fail("dialog not found");
    if (FAILED(CoInitialize(nullptr))) return fail("CoInitialize failed");
    for (HWND control = GetWindow(dialog, GW_CHILD); control != nullptr;
         control = GetWindow(control, GW_HWNDNEXT)) {
        if (!IsWindowVisible(control)) continue;
        IAccessible* accessible = nullptr;
        if (FAILED(AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT),
                                              IID_IAccessible,
                                              reinterpret_cast<void**>(&accessible)))) {
            return fail("no accessible object");
        }
        VARIANT self;
        VariantInit(&self);
        self.vt = VT_I4;
        self.lVal = CHILDID_SELF;
        BSTR name = nullptr;
        const HRESULT got = accessible->get_accName(self, &name);
        std::string text = "(none)";
        if (got == S_OK && name != nullptr) {
            const int length =
                WideCharToMultiByte(CP_UTF8, 0, name, -1, nullptr, 0, nullptr, nullptr);
            text.assign(static_cast<std::size_t>(length > 0 ? length - 1 : 0), '\0');
            WideCharToMultiByte(CP_UTF8, 0, name, -1, text.data(), length, nullptr, nullptr);
        }
        SysFreeString(name);
        accessible->Release();
        std::printf("%d %s\n", GetDlgCtrlID(control), text.c_str());
    }
    CoUninitialize();
    return 0;
}

// The width in pixels of `text` on one line in the program's font, "&&" drawn as one "&".
int printTextWidth(const std::wstring& text) {
    HWND probe = createDialogInProgramFont(WS_POPUP, 10, 10, nullptr);
    if (probe == nullptr) return fail("could not create the measuring dialog");
    HDC dc = GetDC(probe);
    HGDIOBJ old =
        SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(probe, WM_GETFONT, 0, 0)));
    RECT needed{};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &needed,
              DT_CALCRECT | DT_SINGLELINE);
    SelectObject(dc, old);
    ReleaseDC(probe, dc);
    DestroyWindow(probe);
    std::printf("%ld\n", needed.right);
    return 0;
}

int usage() {
    std::fprintf(
        stderr,
        "usage: gui_driver wait TITLE [MS] | wait-gone TITLE [MS] | browse | close | about"
        " | press TITLE ID | choose PATH | wait-menu [MS] | show-prompts TEXT [MS [WIDTH]]"
        " | dismiss TITLE | minimise | client-rect [TITLE] | controls [TITLE] | paint HOOK_DLL | "
        "dlu-to-pixels W H | text-width TEXT"
        " | menu HOOK_DLL | paint-minimised HOOK_DLL | sync HOOK_DLL | cursor HOOK_DLL"
        " | idle HOOK_DLL [MS] | watch-taskbar HOOK_DLL | taskbar HOOK_DLL"
        " | ping TOTAL_MS INTERVAL_MS STOP_FILE | start COMMAND_LINE_FILE | ole-drag PATH|@LIST..."
        " | accessible-names TITLE\n");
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
        return showPromptReferences(wideArgument(2), timeout(3),
                                    argc >= 5 ? std::atoi(argv[4]) : 0);
    if (command == "dismiss" && argc >= 3) {
        HWND window = findDialog(argv[2]);
        if (window == nullptr) return fail("window not found");
        PostMessageA(window, WM_CLOSE, 0, 0);
        return 0;
    }
    if (command == "text-width" && argc >= 3) return printTextWidth(wideArgument(2));
    if (command == "client-rect") return printClientRect(argc >= 3 ? argv[2] : kMainTitle);
    if (command == "controls") return printControls(argc >= 3 ? argv[2] : kMainTitle);
    if (command == "paint" && argc >= 3) return runProbe(argv[2], "PaintHook");
    if (command == "dlu-to-pixels" && argc >= 4) {
        return printDialogUnitsInPixels(std::atoi(argv[2]), std::atoi(argv[3]));
    }
    if (command == "menu" && argc >= 3) return runProbe(argv[2], "ReadSystemMenuHook");
    if (command == "paint-minimised" && argc >= 3) return runProbe(argv[2], "PaintMinimisedHook");
    if (command == "sync" && argc >= 3) return runProbe(argv[2], "SyncHook");
    if (command == "cursor" && argc >= 3) return runProbe(argv[2], "CursorHook");
    if (command == "idle" && argc >= 3) return waitUntilIdle(argv[2], timeout(3));
    if (command == "watch-taskbar" && argc >= 3) return runProbe(argv[2], "WatchTaskbarHook");
    if (command == "taskbar" && argc >= 3) return runProbe(argv[2], "TaskbarLogHook");
    if (command == "accessible-names" && argc >= 3) return printAccessibleNames(argv[2]);
    if (command == "ole-drag" && argc >= 3) return oleDrag(argc, 2);
    if (command == "start" && argc >= 3) return startWithCommandLine(argv[2]);
    if (command == "ping" && argc >= 5) return pingWindow(timeout(2), timeout(3), wideArgument(4));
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
