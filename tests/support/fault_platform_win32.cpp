// Win32 side of the fault helpers: the read-only attribute and a helper process holding a file.
#include <windows.h>

#include <string>

#include "fault_platform.h"

namespace kestrin::test {

namespace {

// Blocks a file through Win32 and lifts the block when the returned object is destroyed. A
// read-only file is marked before its AttributeBlock is built, so that object only has to reset
// the attributes. A held file belongs to a helper process joined to this one by two pipes: one
// brings back a single answer byte, the other keeps the helper waiting until its write end is
// closed.
class AttributeBlock : public Block {
  public:
    explicit AttributeBlock(std::string path) : m_path(std::move(path)) {}
    // FILE_ATTRIBUTE_NORMAL replaces the whole attribute set, so a hidden or system mark the file
    // had before is dropped along with read-only.
    ~AttributeBlock() override { SetFileAttributesA(m_path.c_str(), FILE_ATTRIBUTE_NORMAL); }

  private:
    std::string m_path;
};

class HoldingProcess : public Block {
  public:
    HoldingProcess(PROCESS_INFORMATION process, HANDLE release)
        : m_process(process), m_release(release) {}
    ~HoldingProcess() override {
        CloseHandle(m_release);  // the helper lets go when its input ends
        // The pipe has to be closed before this wait, or the helper would still be waiting for
        // input and the full ten seconds would pass.
        WaitForSingleObject(m_process.hProcess, 10000);
        CloseHandle(m_process.hProcess);
        CloseHandle(m_process.hThread);
    }

  private:
    PROCESS_INFORMATION m_process;
    HANDLE m_release;
};

// The helper program sits beside this test program.
std::string helperPath() {
    char self[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string path(self, length);
    // The + 1 keeps the separator; with no separator find_last_of gives npos, which wraps to 0 and
    // leaves the bare program name.
    return path.substr(0, path.find_last_of("\\/") + 1) + "kestrin_hold_file.exe";
}

}  // namespace

std::unique_ptr<Block> makeFileReadOnly(const std::string& path) {
    if (!SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY)) return nullptr;
    return std::make_unique<AttributeBlock>(path);
}

std::unique_ptr<Block> makeFolderReadOnly(const std::string&) {
    // The read-only attribute of a Windows folder does not stop files being created in it;
    // only a read-only file system does.
    return nullptr;
}

std::unique_ptr<Block> holdInAnotherProcess(const std::string& path, Sharing sharing) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readyRead, readyWrite, releaseRead, releaseWrite;
    if (!CreatePipe(&readyRead, &readyWrite, &inherit, 0)) return nullptr;
    if (!CreatePipe(&releaseRead, &releaseWrite, &inherit, 0)) {
        CloseHandle(readyRead);
        CloseHandle(readyWrite);
        return nullptr;
    }
    // Both pipes were created inheritable, so this process's own ends are taken out again. A copy
    // of releaseWrite in the helper would keep its input open after the destructor closes ours.
    SetHandleInformation(readyRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(releaseWrite, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = releaseRead;
    startup.hStdOutput = readyWrite;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    // Indexed by the Sharing value, so the order must follow that enum: ReadWrite is 2 and picks 1
    // | 2, passed to the helper as "3".
    const DWORD shareModes[] = {0, FILE_SHARE_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE};
    std::string commandLine = "\"" + helperPath() + "\" \"" + path + "\" " +
                              std::to_string(shareModes[static_cast<int>(sharing)]);
    PROCESS_INFORMATION process{};
    const bool started = CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &process) != 0;
    // The helper's ends are closed here before reading; otherwise a helper that dies without
    // answering would leave ReadFile waiting on a pipe this process itself holds open.
    CloseHandle(readyWrite);
    CloseHandle(releaseRead);
    char held = 'n';
    DWORD got = 0;
    if (started) ReadFile(readyRead, &held, 1, &got, nullptr);
    CloseHandle(readyRead);
    if (!started) {
        CloseHandle(releaseWrite);
        return nullptr;
    }
    // Built before the answer is checked, so that a refused hold also goes through the destructor,
    // which ends the helper and closes the handles.
    auto holder = std::make_unique<HoldingProcess>(process, releaseWrite);
    if (got != 1 || held != 'y') return nullptr;
    return holder;
}

}  // namespace kestrin::test
