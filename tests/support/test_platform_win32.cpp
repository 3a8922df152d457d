// Win32 side of the test helpers.
#include <windows.h>

#include "test_platform.h"
#include "utf8.h"

namespace kestrin::test {

namespace {

// Reads and sets file times as Unix seconds, opens files so that tests can provoke sharing
// conflicts, and redirects TMP for an object's lifetime. Times pass through toSeconds and
// toFileTime, which are inverses for whole seconds. Opened handles go to a HandleHolder, returned
// as a Block whose destruction ends the hold.
constexpr std::int64_t kTicksPerSecond = 10000000;
constexpr std::int64_t kEpochDifferenceSeconds = 11644473600;

// FILETIME counts 100 ns ticks from 1601. 116444736000000000 ticks give 11644473600 seconds, less
// the offset 0, the Unix epoch. Fractions of a second are dropped.
std::int64_t toSeconds(const FILETIME& ft) {
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return static_cast<std::int64_t>(ticks / kTicksPerSecond) - kEpochDifferenceSeconds;
}

// The offset is added before the unsigned cast, so seconds must not be below -11644473600.
FILETIME toFileTime(std::int64_t seconds) {
    const auto ticks = static_cast<std::uint64_t>(seconds + kEpochDifferenceSeconds) *
                       static_cast<std::uint64_t>(kTicksPerSecond);
    return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

// Owns its handle; callers rule out INVALID_HANDLE_VALUE before constructing one.
class HandleHolder : public Block {
  public:
    explicit HandleHolder(HANDLE h) : m_h(h) {}
    ~HandleHolder() override { CloseHandle(m_h); }

  private:
    HANDLE m_h;
};

}  // namespace

std::optional<FileTimes> readFileTimes(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
    return FileTimes{toSeconds(data.ftCreationTime), toSeconds(data.ftLastWriteTime),
                     toSeconds(data.ftLastAccessTime)};
}

bool setAllFileTimes(const std::string& path,
                     std::int64_t created,
                     std::int64_t lastWritten,
                     std::int64_t lastAccessed) {
    HANDLE h = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const FILETIME c = toFileTime(created), w = toFileTime(lastWritten),
                   a = toFileTime(lastAccessed);
    // SetFileTime takes creation, access, write, so a precedes w, unlike this function's own
    // parameter order.
    const bool ok = SetFileTime(h, &c, &a, &w) != 0;
    CloseHandle(h);
    return ok;
}

std::unique_ptr<Block> holdFile(const std::string& path) {
    // The most permissive sharing another program could grant still must not let a probe in.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<HandleHolder>(h);
}

// Without FILE_SHARE_DELETE, deleting or renaming the file fails while the Block lives.
std::unique_ptr<Block> openForWriting(const std::string& path) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<HandleHolder>(h);
}

bool isHidden(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    // The failure value has all bits set, so without the first test a missing file would count as
    // hidden.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN);
}

bool keepsCreationTime(const std::string& folder) {
    const std::string probe = folder + "\\creation-probe";
    HANDLE h = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    // The two times differ so that a file system reporting the write time as the creation time is
    // told apart from one that stores both.
    const std::int64_t created = 1000000000, written = 1100000000;
    const bool kept = setAllFileTimes(probe, created, written, written) &&
                      readFileTimes(probe)->created == created;
    DeleteFileA(probe.c_str());
    return kept;
}

// GetTempPathW asks TMP first.
TemporaryEnvironment::TemporaryEnvironment(const std::string& folder) {
    if (folder.empty()) return;
    wchar_t before[32768];
    const DWORD length = GetEnvironmentVariableW(L"TMP", before, 32768);
    // A length of 0 means unset or empty, and one of 32768 or more means the buffer was too small;
    // m_before then stays empty.
    if (length > 0 && length < 32768) m_before = Utf8FromWide(before, length);
    const std::optional<std::wstring> wide = WideFromUtf8(folder);
    // Stays false when the folder is empty, is invalid UTF-8 or the call fails, and the destructor
    // then leaves TMP alone.
    m_set = wide && SetEnvironmentVariableW(L"TMP", wide->c_str());
}

TemporaryEnvironment::~TemporaryEnvironment() {
    if (!m_set) return;
    const std::optional<std::wstring> before = m_before ? WideFromUtf8(*m_before) : std::nullopt;
    // A null value removes TMP, which is how a variable that was unset before gets restored.
    SetEnvironmentVariableW(L"TMP", before ? before->c_str() : nullptr);
}

}  // namespace kestrin::test
