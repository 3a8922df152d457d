// Test helper: runs a program on a console of its own, as a user at a console window does.
// "screen": the program writes to the console itself; once it has ended, the text on the
// console's screen is printed as UTF-8, a line each. Otherwise the program's standard streams
// are the helper's, and once COUNT ".jpg" files are in FOLDER it is interrupted by
// GenerateConsoleCtrlEvent: "c" sends Ctrl+C to everything on the console, "break-group"
// Ctrl+Break to the new process group the program was started in. "break" and "close" deliver
// Ctrl+Break and the closing of the console as Windows itself does, by a thread started in the
// program at kernel32's CtrlRoutine (Wine 8's GenerateConsoleCtrlEvent sends Ctrl+C alone).
// "cmd": LINE is typed into cmd.exe (run as "cmd /s /c LINE") on a screen 400 columns wide, and
// the screen printed as for "screen". Last comes the program's exit status, in hex.
// Usage: console_session screen|c|break|break-group|close FOLDER COUNT PROGRAM [ARGUMENT...]
//        console_session cmd FOLDER 0 LINE
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>

namespace {

int jpegsIn(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((folder + L"\\*.jpg").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    int count = 0;
    do {
        ++count;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return count;
}

// The command line of the program and its arguments, each quoted as CommandLineToArgvW reads
// it back (the test's names hold no quote marks or trailing backslashes).
std::wstring commandLine(int first, int argc, wchar_t** argv) {
    std::wstring line;
    for (int i = first; i < argc; ++i) {
        if (i > first) line += L' ';
        line += L'"';
        line += argv[i];
        line += L'"';
    }
    return line;
}

void writeOut(HANDLE output, const std::string& text) {
    DWORD written = 0;
    WriteFile(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// Each line of the screen up to the cursor, its trailing blanks cut, as UTF-8.
std::string screenText() {
    const HANDLE screen =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(screen, &info)) return "no screen buffer\n";
    std::string text;
    for (SHORT row = 0; row <= info.dwCursorPosition.Y; ++row) {
        std::wstring line(static_cast<std::size_t>(info.dwSize.X), L' ');
        DWORD read = 0;
        ReadConsoleOutputCharacterW(screen, line.data(), static_cast<DWORD>(line.size()),
                                    COORD{0, row}, &read);
        line.resize(read);
        while (!line.empty() && line.back() == L' ')
            line.pop_back();
        const int size = WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()),
                                             nullptr, 0, nullptr, nullptr);
        std::string utf8(static_cast<std::size_t>(size), '\0');
        WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), utf8.data(),
                            size, nullptr, nullptr);
        text += utf8 + "\n";
    }
    CloseHandle(screen);
    return text;
}

// The helper sits out the events it sends to the whole console.
BOOL WINAPI sitOut(DWORD) {
    return TRUE;
}

HANDLE inheritable(HANDLE handle) {
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    return handle;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 5) return 2;
    const std::wstring mode = argv[1];
    const bool typed = mode == L"cmd";
    const bool onScreen = mode == L"screen" || typed;
    const bool toGroup = mode == L"break-group";
    const std::wstring folder = argv[2];
    const int count = _wtoi(argv[3]);
    // The streams the test reads, kept before the new console takes their place.
    const HANDLE input = inheritable(GetStdHandle(STD_INPUT_HANDLE));
    const HANDLE output = inheritable(GetStdHandle(STD_OUTPUT_HANDLE));
    const HANDLE error = inheritable(GetStdHandle(STD_ERROR_HANDLE));
    FreeConsole();
    if (!AllocConsole()) {
        std::fprintf(stderr, "console_session: no console: %lu\n", GetLastError());
        return 3;
    }
    if (typed) {
        // Wide enough that no line of a test's report wraps onto the next row.
        const HANDLE screen =
            CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        SetConsoleScreenBufferSize(screen, COORD{400, 300});
        CloseHandle(screen);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = onScreen ? 0 : STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = error;
    PROCESS_INFORMATION process{};
    std::wstring line =
        typed ? L"cmd.exe /s /c \"" + std::wstring(argv[4]) + L"\"" : commandLine(4, argc, argv);
    // A new process group has Ctrl+C turned off; Ctrl+Break reaches it.
    const DWORD flags = toGroup ? CREATE_NEW_PROCESS_GROUP : 0;
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                        &startup, &process)) {
        std::fprintf(stderr, "console_session: cannot start: %lu\n", GetLastError());
        return 3;
    }
    SetConsoleCtrlHandler(sitOut, TRUE);
    while (!onScreen && jpegsIn(folder) < count &&
           WaitForSingleObject(process.hProcess, 1) == WAIT_TIMEOUT) {
    }
    if (!onScreen) {
        BOOL sent = FALSE;
        if (mode == L"c" || toGroup) {
            sent = GenerateConsoleCtrlEvent(toGroup ? CTRL_BREAK_EVENT : CTRL_C_EVENT,
                                            toGroup ? process.dwProcessId : 0);
        } else {
            const auto routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void*>(
                GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CtrlRoutine")));
            const DWORD event = mode == L"close" ? CTRL_CLOSE_EVENT : CTRL_BREAK_EVENT;
            const HANDLE thread =
                routine
                    ? CreateRemoteThread(process.hProcess, nullptr, 0, routine,
                                         reinterpret_cast<void*>(std::uintptr_t{event}), 0, nullptr)
                    : nullptr;
            sent = thread != nullptr;
            if (thread) CloseHandle(thread);
        }
        if (!sent) {
            std::fprintf(stderr, "console_session: not sent: %lu\n", GetLastError());
            // A run whose list has not ended would wait for it.
            TerminateProcess(process.hProcess, 1);
        }
    }
    if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 1);
        std::fprintf(stderr, "console_session: still running a minute later\n");
        return 3;
    }
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    if (onScreen) writeOut(output, screenText());
    char text[32];
    std::snprintf(text, sizeof text, "exit status 0x%08lx\n", status);
    writeOut(output, text);
    return 0;
}
