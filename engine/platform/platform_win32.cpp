// Win32 implementation of the engine's file and time calls, for the Windows program.
#include <windows.h>

#include "platform.h"

namespace kestrin::platform {

namespace {

// Closes a Win32 file handle on every path out of a function.
struct Handle {
    HANDLE h;
    ~Handle() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

// FILETIME counts 100 ns from 1601-01-01; UniversalTime counts seconds from 1970-01-01.
constexpr std::int64_t kTicksPerSecond = 10000000;
constexpr std::int64_t kEpochDifferenceSeconds = 11644473600;

FILETIME toFileTime(const UniversalTime& time) {
    const std::uint64_t ticks =
        static_cast<std::uint64_t>(time.secondsSinceEpoch + kEpochDifferenceSeconds) *
        kTicksPerSecond;
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return ft;
}

UniversalTime fromFileTime(const FILETIME& ft) {
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return UniversalTime{static_cast<std::int64_t>(ticks / kTicksPerSecond) -
                         kEpochDifferenceSeconds};
}

}  // namespace

std::optional<std::uint32_t> probeFileSize(const std::string& path) {
    // Share mode 0: the open fails while any other handle holds the file, whatever it allows.
    Handle file{CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (file.h == INVALID_HANDLE_VALUE) return std::nullopt;
    // Only disk files are inputs; this also refuses devices and pipes opened by name.
    if (GetFileType(file.h) != FILE_TYPE_DISK) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file.h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return std::nullopt;
    }
    DWORD high = 0;
    const DWORD low = GetFileSize(file.h, &high);
    if (low == INVALID_FILE_SIZE || high != 0) return std::nullopt;
    return static_cast<std::uint32_t>(low);
}

std::optional<UniversalTime> localToUniversal(const CalendarTime& local) {
    SYSTEMTIME localTime{};
    localTime.wYear = static_cast<WORD>(local.year);
    localTime.wMonth = static_cast<WORD>(local.month);
    localTime.wDay = static_cast<WORD>(local.day);
    localTime.wHour = static_cast<WORD>(local.hour);
    localTime.wMinute = static_cast<WORD>(local.minute);
    localTime.wSecond = static_cast<WORD>(local.second);
    // LocalFileTimeToFileTime would apply today's offset; this applies the rules of the date.
    SYSTEMTIME universalTime;
    FILETIME ft;
    if (!TzSpecificLocalTimeToSystemTime(nullptr, &localTime, &universalTime) ||
        !SystemTimeToFileTime(&universalTime, &ft)) {
        return std::nullopt;
    }
    return fromFileTime(ft);
}

bool setFileTimes(const std::string& path,
                  const std::optional<UniversalTime>& created,
                  const std::optional<UniversalTime>& lastWritten) {
    Handle file{CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (file.h == INVALID_HANDLE_VALUE) return false;
    FILETIME creation{};
    FILETIME lastWrite{};
    if (created) creation = toFileTime(*created);
    if (lastWritten) lastWrite = toFileTime(*lastWritten);
    // A null pointer leaves that time unchanged; the last-access time is never passed.
    return SetFileTime(file.h, created ? &creation : nullptr, nullptr,
                       lastWritten ? &lastWrite : nullptr) != 0;
}

bool replaceFile(const std::string& from, const std::string& to) {
    // Windows refuses to replace a read-only file, but Wine run as root does not; refuse it
    // here so that the user's mark holds everywhere.
    const DWORD existing = GetFileAttributesA(to.c_str());
    if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_READONLY)) return false;
    return MoveFileExA(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace kestrin::platform
