// Win32 implementation of the engine's file and time calls, for the Windows program. Names are
// UTF-8 inside the engine and UTF-16 here, in the long-path form, so that no name is ever
// taken under another spelling or cut at the classic 260-character limit.
#include <windows.h>

#include <vector>

#include "fresh_name.h"
#include "platform.h"

namespace kestrin::platform {

namespace {

// FILETIME counts 100 ns from 1601-01-01; UniversalTime counts seconds from 1970-01-01.
constexpr std::int64_t kTicksPerSecond = 10000000;
constexpr std::int64_t kEpochDifferenceSeconds = 11644473600;

FILETIME toFileTime(std::int64_t secondsSinceEpoch) {
    const std::uint64_t ticks =
        static_cast<std::uint64_t>(secondsSinceEpoch + kEpochDifferenceSeconds) * kTicksPerSecond;
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return ft;
}

std::int64_t ticksOf(const FILETIME& ft) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) |
                                     ft.dwLowDateTime);
}

HANDLE handleOf(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

std::intptr_t fromHandle(HANDLE handle) {
    return reinterpret_cast<std::intptr_t>(handle);
}

std::string utf8FromWide(const wchar_t* text, int length) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) WideCharToMultiByte(CP_UTF8, 0, text, length, &utf8[0], size, nullptr, nullptr);
    return utf8;
}

// The system's own words for an error code, without the closing full stop and line end.
std::string systemText(DWORD code) {
    wchar_t* message = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::string text = length ? utf8FromWide(message, static_cast<int>(length)) : std::string();
    LocalFree(message);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                             text.back() == '.')) {
        text.pop_back();
    }
    return text.empty() ? "error " + std::to_string(code) : text;
}

// A UTF-8 name as the wide long-path form ("\\?\C:\...", "\\?\UNC\server\..."). Empty for a
// name that is not valid UTF-8, which no file can have.
std::wstring longPathOf(const std::string& utf8) {
    const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                         static_cast<int>(utf8.size()), nullptr, 0);
    if (size <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                        &wide[0], size);
    if (wide.rfind(L"\\\\?\\", 0) == 0) return wide;
    const DWORD fullSize = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (fullSize == 0) return {};
    std::wstring full(fullSize, L'\0');
    const DWORD written = GetFullPathNameW(wide.c_str(), fullSize, &full[0], nullptr);
    if (written == 0 || written >= fullSize) return {};
    full.resize(written);
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

std::wstring folderOf(const std::wstring& path) {
    return path.substr(0, path.find_last_of(L'\\'));
}

std::uint64_t processAndMoment() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32) ^
           static_cast<std::uint64_t>(now.QuadPart);
}

bool writeAll(HANDLE file, const std::uint8_t* data, std::size_t count, std::string& error) {
    while (count > 0) {
        const DWORD piece = count < (1u << 30) ? static_cast<DWORD>(count) : (1u << 30);
        DWORD written = 0;
        if (!WriteFile(file, data, piece, &written, nullptr) || written == 0) {
            error = systemText(GetLastError());
            return false;
        }
        data += written;
        count -= written;
    }
    return true;
}

std::string utf8OfLongPath(const std::wstring& path) {
    return utf8FromWide(path.data(), static_cast<int>(path.size()));
}

}  // namespace

std::optional<std::int64_t> utcOffsetAt(UniversalTime moment) {
    const FILETIME universal = toFileTime(moment.secondsSinceEpoch);
    SYSTEMTIME universalFields;
    SYSTEMTIME localFields;
    FILETIME local;
    if (!FileTimeToSystemTime(&universal, &universalFields) ||
        !SystemTimeToTzSpecificLocalTime(nullptr, &universalFields, &localFields) ||
        !SystemTimeToFileTime(&localFields, &local)) {
        return std::nullopt;
    }
    return (ticksOf(local) - ticksOf(universal)) / kTicksPerSecond;
}

InputFile::InputFile(const std::string& path) : m_handle(fromHandle(INVALID_HANDLE_VALUE)) {
    const std::wstring name = longPathOf(path);
    if (name.empty()) {
        m_error = systemText(ERROR_INVALID_NAME);
        return;
    }
    // Share mode 0: the open fails while any other handle holds the file, whatever it allows,
    // and no other program can open it for writing until we are done.
    const HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        const DWORD attributes = GetFileAttributesW(name.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            m_state = State::NotAFile;
        } else if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) {
            m_state = State::InUse;
        } else {
            m_error = systemText(code);
        }
        return;
    }
    m_handle = fromHandle(file);
    // Only disk files are inputs; this also refuses devices and pipes opened by name.
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        m_state = State::NotAFile;
        return;
    }
    m_size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    m_lastWriteStamp = ticksOf(info.ftLastWriteTime);
    m_state = State::Open;
}

InputFile::~InputFile() {
    close();
}

void InputFile::close() {
    if (handleOf(m_handle) != INVALID_HANDLE_VALUE) CloseHandle(handleOf(m_handle));
    m_handle = fromHandle(INVALID_HANDLE_VALUE);
}

std::int64_t InputFile::readAt(std::uint64_t offset, void* buffer, std::size_t count) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD piece = count < (1u << 30) ? static_cast<DWORD>(count) : (1u << 30);
    DWORD got = 0;
    if (!ReadFile(handleOf(m_handle), buffer, piece, &got, &at)) {
        const DWORD code = GetLastError();
        if (code == ERROR_HANDLE_EOF) return 0;
        m_error = systemText(code);
        return -1;
    }
    return got;
}

bool InputFile::unchangedSinceOpen() {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handleOf(m_handle), &info)) return false;
    const std::uint64_t size =
        (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    return size == m_size && ticksOf(info.ftLastWriteTime) == m_lastWriteStamp;
}

OutputFile::OutputFile(const std::string& target, const InputFile&)
    : m_target(target), m_handle(fromHandle(INVALID_HANDLE_VALUE)) {
    const std::wstring wideTarget = longPathOf(target);
    if (wideTarget.empty()) {
        m_error = systemText(ERROR_INVALID_NAME);
        return;
    }
    const std::wstring folder = folderOf(wideTarget) + L"\\";
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = freshName(processAndMoment());
        const std::wstring candidate = folder + std::wstring(name.begin(), name.end());
        // CREATE_NEW: a name someone planted, a link included, is never opened. Hidden from
        // file managers and photo programs until it is complete.
        const HANDLE file = CreateFileW(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            m_handle = fromHandle(file);
            m_temporary = utf8OfLongPath(candidate);
            return;
        }
        const DWORD code = GetLastError();
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
            m_error = systemText(code);
            return;
        }
    }
    m_error = systemText(ERROR_FILE_EXISTS);
}

OutputFile::~OutputFile() {
    if (handleOf(m_handle) != INVALID_HANDLE_VALUE) CloseHandle(handleOf(m_handle));
    if (!m_temporary.empty()) DeleteFileW(longPathOf(m_temporary).c_str());
}

bool OutputFile::isOpen() const {
    return handleOf(m_handle) != INVALID_HANDLE_VALUE;
}

bool OutputFile::write(const void* data, std::size_t count) {
    return writeAll(handleOf(m_handle), static_cast<const std::uint8_t*>(data), count, m_error);
}

OutputFile::KernelCopy OutputFile::copyInKernel(InputFile&, std::uint64_t&, std::uint64_t&) {
    return KernelCopy::NotInKernel;  // Windows has no copy between two open handles
}

bool OutputFile::setTimes(const std::optional<UniversalTime>& created,
                          const std::optional<UniversalTime>& lastWritten) {
    FILETIME creation{};
    FILETIME lastWrite{};
    if (created) creation = toFileTime(created->secondsSinceEpoch);
    if (lastWritten) lastWrite = toFileTime(lastWritten->secondsSinceEpoch);
    // A null pointer leaves that time unchanged; the last-access time is never passed.
    if (!SetFileTime(handleOf(m_handle), created ? &creation : nullptr, nullptr,
                     lastWritten ? &lastWrite : nullptr)) {
        m_error = systemText(GetLastError());
        return false;
    }
    return true;
}

bool OutputFile::flush() {
    if (!FlushFileBuffers(handleOf(m_handle))) {
        m_error = systemText(GetLastError());
        return false;
    }
    return true;
}

OutputFile::Placed OutputFile::moveIntoPlace(Replace replace) {
    // Visible again under its real name: cleared on the handle, not through the name.
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!SetFileInformationByHandle(handleOf(m_handle), FileBasicInfo, &basic, sizeof basic)) {
        m_error = systemText(GetLastError());
        return Placed::Failed;
    }
    const HANDLE file = handleOf(m_handle);
    m_handle = fromHandle(INVALID_HANDLE_VALUE);
    if (!CloseHandle(file)) {
        m_error = systemText(GetLastError());
        return Placed::Failed;
    }
    const std::wstring temporary = longPathOf(m_temporary);
    const std::wstring wideTarget = longPathOf(m_target);
    // A new output's name is looked up once, by a move that replaces nothing: Wine reads the
    // whole folder for every name that does not exist yet.
    DWORD code = MoveFileExW(temporary.c_str(), wideTarget.c_str(), MOVEFILE_WRITE_THROUGH)
                     ? ERROR_SUCCESS
                     : GetLastError();
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) {
        if (replace == Replace::Never) return Placed::TargetExists;
        // Windows refuses to replace a read-only file, but Wine run as root does not; refuse it
        // here so that the user's mark holds everywhere.
        const DWORD existing = GetFileAttributesW(wideTarget.c_str());
        if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_READONLY)) {
            return Placed::TargetReadOnly;
        }
        if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_DIRECTORY)) {
            m_error = systemText(ERROR_ACCESS_DENIED);
            return Placed::Failed;
        }
        // Another program replacing the same name at that moment makes the move fail for an
        // instant; a few short retries ride that out, a file held open still fails soon.
        for (int attempt = 0; attempt < 20; ++attempt) {
            code = MoveFileExW(temporary.c_str(), wideTarget.c_str(),
                               MOVEFILE_WRITE_THROUGH | MOVEFILE_REPLACE_EXISTING)
                       ? ERROR_SUCCESS
                       : GetLastError();
            if (code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION) break;
            Sleep(25);
        }
    }
    if (code != ERROR_SUCCESS) {
        m_error = systemText(code);
        return Placed::Failed;
    }
    m_temporary.clear();
    return Placed::Done;
}

bool flushTogether(const std::vector<OutputFile*>& files, std::string& error) {
    // Windows flushes one file at a time.
    for (OutputFile* file : files) {
        if (!file->flush()) {
            error = file->error();
            return false;
        }
    }
    return true;
}

TargetLook lookAtTarget(const std::string&, std::string&) {
    // Wine reads the whole folder for each lookup of a name that is not there; the move looks
    // the name up once and tells the same.
    return TargetLook::NotKnown;
}

bool flushFolderOf(const std::string&, std::string&) {
    // MOVEFILE_WRITE_THROUGH: the move is on the disk when MoveFileExW returns.
    return true;
}

}  // namespace kestrin::platform
