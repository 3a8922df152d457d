// Standard streams, console events and the entry point of the Windows build. The command line
// is read in UTF-16 and handed on in UTF-8; text reaches a console as UTF-16 through
// WriteConsoleW, whatever its code page, and a file or pipe as UTF-8.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <vector>

#include "console.h"
#include "program.h"
#include "quote.h"
#include "stop_request.h"
#include "utf8.h"

namespace kestrin::cli {

namespace {

std::atomic<bool> g_interrupted{false};
HANDLE g_runOver = nullptr;  // set once the temporary files are gone

HANDLE handleOf(std::FILE* stream) {
    return GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
}

bool isConsole(HANDLE handle) {
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) != 0;
}

BOOL WINAPI onConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    g_interrupted = true;
    kestrin::requestStop();
    // A closed console ends the process as soon as this returns: the run has the few seconds
    // the system allows to remove its temporary files first.
    if (event == CTRL_CLOSE_EVENT) WaitForSingleObject(g_runOver, 4000);
    return TRUE;
}

// Straight to the file or pipe, so that nothing waits in a buffer when the other stream is
// written; errno as the C runtime's strerror words a closed pipe and a full disk.
bool writeBytes(HANDLE handle, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        const std::size_t rest = text.size() - done;
        const DWORD piece = rest < (1u << 20) ? static_cast<DWORD>(rest) : (1u << 20);
        DWORD written = 0;
        if (!WriteFile(handle, text.data() + done, piece, &written, nullptr) || written == 0) {
            switch (GetLastError()) {
                case ERROR_NO_DATA:
                case ERROR_BROKEN_PIPE:
                case ERROR_PIPE_NOT_CONNECTED: errno = EPIPE; break;  // Wine's word for it
                case ERROR_DISK_FULL:
                case ERROR_HANDLE_DISK_FULL: errno = ENOSPC; break;
                default: errno = EIO; break;
            }
            return false;
        }
        done += written;
    }
    return true;
}

}  // namespace

const bool kListLinesEndInCrLf = true;

std::string shellQuoted(const std::string& name) {
    return quoteForCmd(name);
}

bool isTerminal(std::FILE* stream) {
    return isConsole(handleOf(stream));
}

bool writeText(std::FILE* stream, const std::string& text) {
    const HANDLE handle = handleOf(stream);
    static const bool outIsConsole = isConsole(GetStdHandle(STD_OUTPUT_HANDLE));
    static const bool errIsConsole = isConsole(GetStdHandle(STD_ERROR_HANDLE));
    if (!(stream == stderr ? errIsConsole : outIsConsole)) return writeBytes(handle, text);
    const std::optional<std::wstring> wide = WideFromUtf8(text);
    if (!wide) {
        errno = EILSEQ;
        return false;
    }
    for (std::size_t done = 0; done < wide->size();) {
        const std::size_t rest = wide->size() - done;
        const DWORD piece = rest < 8192 ? static_cast<DWORD>(rest) : 8192;
        DWORD written = 0;
        if (!WriteConsoleW(handle, wide->data() + done, piece, &written, nullptr) || written == 0) {
            errno = EIO;
            return false;
        }
        done += written;
    }
    return true;
}

void wipeLine(std::FILE* stream) {
    const HANDLE handle = handleOf(stream);
    CONSOLE_SCREEN_BUFFER_INFO screen{};
    if (!GetConsoleScreenBufferInfo(handle, &screen)) {
        writeText(stream, "\r\033[K");
        return;
    }
    const COORD start{0, screen.dwCursorPosition.Y};
    DWORD blanked = 0;
    FillConsoleOutputCharacterW(handle, L' ', static_cast<DWORD>(screen.dwSize.X), start, &blanked);
    SetConsoleCursorPosition(handle, start);
}

void stopWhenInterrupted() {
    g_runOver = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // A process started in a new process group has Ctrl+C turned off; it stays off, as an
    // ignored signal does on POSIX. Ctrl+Break and the closing still reach the handler.
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

bool wasInterrupted() {
    return g_interrupted;
}

int endAsInterrupted() {
    std::fflush(stdout);
    if (g_runOver) SetEvent(g_runOver);
    // What a console program stopped by Ctrl+C or Ctrl+Break ends with when it does not
    // handle the event: cmd and PowerShell tell it apart from a failure.
    return static_cast<int>(STATUS_CONTROL_C_EXIT);
}

}  // namespace kestrin::cli

int wmain(int argc, wchar_t** argv) {
    // Lists of names are read as they are, UTF-8 with "\n" line ends, the same files the Linux
    // build reads; reports are written so, past the C runtime.
    _setmode(_fileno(stdin), _O_BINARY);
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) {
        std::optional<std::string> argument = Utf8FromWide(argv[i], wcslen(argv[i]));
        if (!argument) {
            kestrin::cli::writeText(
                stderr, "kestrin-convert: an argument is not valid UTF-16 (a lone surrogate)\n");
            return 2;
        }
        arguments.push_back(std::move(*argument));
    }
    std::vector<char*> pointers;
    for (std::string& argument : arguments)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    return kestrin::cli::runProgram(argc, pointers.data());
}
