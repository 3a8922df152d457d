// Win32 implementation of the engine's file and time calls, for the Windows program. Names are
// UTF-8 inside the program and UTF-16 here, in the long-path form, so that no name is ever
// taken under another spelling or cut at the classic 260-character limit.
#include <aclapi.h>
#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <vector>

#include "fresh_name.h"
#include "platform.h"
#include "utf8.h"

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

// The system's own words for an error code, without the closing full stop and line end.
std::string systemText(DWORD code) {
    wchar_t* message = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::string text = length ? Utf8FromWide(message, length).value_or("") : std::string();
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
    const std::optional<std::wstring> wide = WideFromUtf8(utf8);
    if (!wide || wide->empty()) return {};
    if (wide->rfind(L"\\\\?\\", 0) == 0) return *wide;
    const DWORD fullSize = GetFullPathNameW(wide->c_str(), 0, nullptr, nullptr);
    if (fullSize == 0) return {};
    std::wstring full(fullSize, L'\0');
    const DWORD written = GetFullPathNameW(wide->c_str(), fullSize, &full[0], nullptr);
    if (written == 0 || written >= fullSize) return {};
    full.resize(written);
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// Whether another machine may hold files on the drive of a long path: a share, or a drive
// mapped to one.
bool isRemote(const std::wstring& longPath) {
    if (longPath.rfind(L"\\\\?\\UNC\\", 0) == 0) return true;
    const std::wstring root = longPath.substr(4, 2) + L"\\";
    return GetDriveTypeW(root.c_str()) == DRIVE_REMOTE;
}

// An entry read through a folder's handle: its name and what the listing tells of it.
struct ListedEntry {
    std::string name;
    DWORD attributes;
    DWORD reparseTag;
    std::uint64_t index;
};

// The entries of an open folder but "." and "..", one at a time, read through its handle;
// false with the system's code.
bool readEntries(HANDLE folder, const std::function<void(const ListedEntry&)>& each, DWORD& code) {
    alignas(8) std::uint8_t buffer[16 * 1024];
    for (FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;;
         kind = FileIdBothDirectoryInfo) {
        if (!GetFileInformationByHandleEx(folder, kind, buffer, sizeof buffer)) {
            code = GetLastError();
            // A drive's empty root has not even ".": its first reading finds nothing at all.
            return code == ERROR_NO_MORE_FILES ||
                   (kind == FileIdBothDirectoryRestartInfo && code == ERROR_FILE_NOT_FOUND);
        }
        for (std::size_t at = 0;;) {
            const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + at);
            // A name that is not valid UTF-16 (a lone surrogate) has no UTF-8 spelling to give
            // it back by: it is passed over, as anything else not ours to convert.
            const std::optional<std::string> name =
                Utf8FromWide(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
            if (name && *name != "." && *name != "..") {
                // A reparse point's listing gives its tag where the extended attributes' size
                // would be.
                each({*name, entry->FileAttributes, entry->EaSize,
                      static_cast<std::uint64_t>(entry->FileId.QuadPart)});
            }
            if (entry->NextEntryOffset == 0) break;
            at += entry->NextEntryOffset;
        }
    }
}

// A long path ("\\?\C:\...") in the system's own form ("\??\C:\..."), as native calls take it.
std::wstring systemPathOf(const std::wstring& longPath) {
    return L"\\??\\" + longPath.substr(4);
}

// The size and last-write time through the handle: two cheap calls, where the one that gives
// both also asks the volume for its serial number.
bool sizeAndStamp(HANDLE file, std::uint64_t& size, std::int64_t& stamp) {
    LARGE_INTEGER length;
    FILETIME lastWrite;
    if (!GetFileSizeEx(file, &length) || !GetFileTime(file, nullptr, nullptr, &lastWrite))
        return false;
    size = static_cast<std::uint64_t>(length.QuadPart);
    stamp = ticksOf(lastWrite);
    return true;
}

// A file marked for deletion goes when its last handle closes, however the process ends.
bool markForDeletion(HANDLE file, bool deleteIt) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = deleteIt;
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

bool setAttributes(HANDLE file, DWORD attributes) {
    FILE_BASIC_INFO basic{};  // times of 0 stay as they are
    basic.FileAttributes = attributes;
    return SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic);
}

// Wine keeps no access list of its own: it makes one up from the Linux permission bits, and
// turns one it is given back into bits that grant more than the original did (a file of mode
// 600 would become 775). There the outputs keep the permissions Wine gives new files.
bool keepsAccessLists() {
    static const bool underWine =
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    return !underWine;
}

// Gives `file` the access list of the file behind `from`, so a private photo's output is
// private too.
void copyAccessList(HANDLE file, HANDLE from) {
    if (!keepsAccessLists()) return;
    PACL list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(from, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &list,
                        nullptr, &descriptor) != ERROR_SUCCESS) {
        return;
    }
    if (list)
        SetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, list,
                        nullptr);
    LocalFree(descriptor);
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

std::uint64_t processAndMoment() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32) ^
           static_cast<std::uint64_t>(now.QuadPart);
}

// Handles are limited only by memory, and their table grows without waiting for anyone.
std::optional<std::size_t> openFilesAllowed() {
    return std::nullopt;
}

void roomForOpenFiles(std::size_t) {}

// The C runtime allocates from its one heap for every thread already.
void oneHeapForAllThreads() {}

PathInFolder splitPath(const std::string& path) {
    const auto slash = path.find_last_of("\\/");
    // "C:x" is x in the current folder of drive C.
    if (slash == std::string::npos && path.size() > 2 && path[1] == ':')
        return {path.substr(0, 2), path.substr(2)};
    if (slash == std::string::npos) return {".", path};
    std::string folder = path.substr(0, slash);
    // "C:" alone is the current folder of drive C, not its root.
    if (folder.empty() || folder.back() == ':') folder += '\\';
    return {folder, path.substr(slash + 1)};
}

std::string wholePath(const std::string& path) {
    const std::optional<std::wstring> wide = WideFromUtf8(path);
    if (!wide || wide->empty() || wide->rfind(L"\\\\?\\", 0) == 0) return path;
    const DWORD size = GetFullPathNameW(wide->c_str(), 0, nullptr, nullptr);
    if (size == 0) return path;
    std::wstring full(size, L'\0');
    const DWORD written = GetFullPathNameW(wide->c_str(), size, &full[0], nullptr);
    if (written == 0 || written >= size) return path;
    return Utf8FromWide(full.data(), written).value_or(path);
}

Expansion expandPattern(const std::string& name,
                        std::vector<std::string>& matches,
                        std::string& error) {
    const PathInFolder where = splitPath(name);
    if (where.name.find_first_of("*?") == std::string::npos) return Expansion::AsIs;
    const std::wstring pattern = longPathOf(name);
    if (pattern.empty()) {
        error = systemText(ERROR_INVALID_NAME);
        return Expansion::Failed;
    }
    const std::string prefix = name.substr(0, name.size() - where.name.size());
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND) return Expansion::Expanded;
        error = systemText(code);
        return Expansion::Failed;
    }
    do {
        const std::wstring wide = found.cFileName;
        if (wide == L"." || wide == L"..") continue;
        if (found.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) continue;
        const std::optional<std::string> match = Utf8FromWide(wide.data(), wide.size());
        if (match) matches.push_back(prefix + *match);
    } while (FindNextFileW(search, &found));
    const DWORD code = GetLastError();
    FindClose(search);
    if (code == ERROR_NO_MORE_FILES) return Expansion::Expanded;
    error = systemText(code);
    return Expansion::Failed;
}

namespace {

FileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& info) {
    return {info.dwVolumeSerialNumber,
            static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
}

// Symbolic links and junctions; other reparse points (a cloud or deduplicated file) are the
// files or folders they stand for.
bool isLink(DWORD attributes, DWORD reparseTag) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
           (reparseTag == IO_REPARSE_TAG_SYMLINK || reparseTag == IO_REPARSE_TAG_MOUNT_POINT);
}

// What a name's attributes tell, without its reparse tag: a link reads as what it stands for.
NameFacts factsOf(DWORD attributes) {
    return {NameFacts::There::Something,
            attributes & FILE_ATTRIBUTE_DIRECTORY ? FileKind::Folder : FileKind::File,
            (attributes & FILE_ATTRIBUTE_READONLY) != 0};
}

}  // namespace

std::optional<FileFacts> lookUp(const std::string& path, bool followLinks, std::string& error) {
    const std::wstring name = longPathOf(path);
    if (name.empty()) {
        error = systemText(ERROR_INVALID_NAME);
        return std::nullopt;
    }
    // Attributes alone: no share mode of another program's handle stands in the way.
    const DWORD flags =
        FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    const HANDLE file = CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, flags, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = systemText(GetLastError());
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_ATTRIBUTE_TAG_INFO tag{};
    const bool known = GetFileInformationByHandle(file, &info) &&
                       GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag);
    const DWORD code = GetLastError();
    const DWORD type = GetFileType(file);
    CloseHandle(file);
    if (!known) {
        error = systemText(code);
        return std::nullopt;
    }
    FileKind kind = FileKind::File;
    if (!followLinks && isLink(info.dwFileAttributes, tag.ReparseTag)) {
        kind = FileKind::Link;
    } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        kind = FileKind::Folder;
    } else if (type != FILE_TYPE_DISK) {
        kind = FileKind::Other;
    }
    return FileFacts{kind, identityOf(info)};
}

bool lookupsIgnoreCase() {
    return true;
}

std::string folderInTheWay() {
    return systemText(ERROR_ACCESS_DENIED);  // as publishing over it says
}

bool isPathSeparator(char c) {
    return c == '\\' || c == '/';
}

std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    const char last = folder.back();
    return last == '\\' || last == '/' || last == ':' ? folder + name : folder + "\\" + name;
}

std::FILE* openForReading(const std::string& path) {
    const std::wstring name = longPathOf(path);
    if (name.empty()) {
        errno = EILSEQ;
        return nullptr;
    }
    return _wfopen(name.c_str(), L"rb");
}

namespace {

// An input a walk found, opened by its name in the very folder it was listed in, as the open by
// its path below opens a name given; INVALID_HANDLE_VALUE with the system's code set.
HANDLE openInFolder(HANDLE folder, const std::string& name, bool followLinks) {
    std::optional<std::wstring> wide = WideFromUtf8(name);
    if (!wide || wide->empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    UNICODE_STRING objectName;
    objectName.Buffer = &(*wide)[0];
    objectName.Length = static_cast<USHORT>(wide->size() * sizeof(wchar_t));
    objectName.MaximumLength = objectName.Length;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &objectName, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK status{};
    HANDLE file = nullptr;
    const NTSTATUS opened =
        NtCreateFile(&file, GENERIC_READ | READ_CONTROL | SYNCHRONIZE, &attributes, &status,
                     nullptr, FILE_ATTRIBUTE_NORMAL, 0, FILE_OPEN,
                     FILE_NON_DIRECTORY_FILE | FILE_SEQUENTIAL_ONLY | FILE_SYNCHRONOUS_IO_NONALERT |
                         (followLinks ? 0 : FILE_OPEN_REPARSE_POINT),
                     nullptr, 0);
    if (opened < 0) {
        SetLastError(RtlNtStatusToDosError(opened));
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

}  // namespace

InputFile::InputFile(const InputName& input) : m_handle(fromHandle(INVALID_HANDLE_VALUE)) {
    const std::wstring name = longPathOf(input.path);
    if (name.empty()) {
        m_error = systemText(ERROR_INVALID_NAME);
        return;
    }
    // Share mode 0: the open fails while any other handle holds the file, whatever it allows,
    // and no other program can open it for writing until we are done. READ_CONTROL: a new
    // output takes its access list. A link a walk did not choose is opened itself, never
    // what it points to.
    const HANDLE file =
        input.foundIn
            ? openInFolder(handleOf(input.foundIn->m_handle), splitPath(input.path).name,
                           input.followLinks)
            : CreateFileW(name.c_str(), GENERIC_READ | READ_CONTROL, 0, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN |
                              (input.followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT),
                          nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        const DWORD attributes = GetFileAttributesW(name.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            m_opened = Outcome::NotAFile;
        } else if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) {
            m_opened = Outcome::InUse;
        } else {
            m_error = systemText(code);
        }
        return;
    }
    m_handle = fromHandle(file);
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandle(file, &info) ||
        !GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag)) {
        m_error = systemText(GetLastError());
        return;
    }
    if ((!input.followLinks && isLink(info.dwFileAttributes, tag.ReparseTag)) ||
        (input.listed && identityOf(info) != *input.listed)) {
        m_opened = Outcome::NotAsListed;
        return;
    }
    // Only disk files are inputs; this also refuses devices and pipes opened by name. A folder
    // cannot be opened this way at all.
    if (GetFileType(file) != FILE_TYPE_DISK || !sizeAndStamp(file, m_size, m_lastWriteStamp)) {
        m_opened = Outcome::NotAFile;
        return;
    }
    m_opened = Outcome::Converted;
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

void InputFile::readAhead() {
    // Windows's cache reads ahead on its own, and shares are its own client's.
}

std::optional<bool> InputFile::writtenSinceOpen() {
    // No other Windows program can open it for writing while we hold it, but a Linux one under
    // Wine can, and nothing tells of that.
    return std::nullopt;
}

bool InputFile::sizeAndStampNow(std::uint64_t& size, std::int64_t& stamp) {
    return sizeAndStamp(handleOf(m_handle), size, stamp);
}

namespace {

// A folder opened to make names in, list and flush: write access lets it be flushed, read
// access listed; where neither is granted, names can still be made through it. Backup semantics
// let a folder be opened at all.
HANDLE openFolder(const std::wstring& name, DWORD flags) {
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    flags |= FILE_FLAG_BACKUP_SEMANTICS;
    for (const DWORD access : {DWORD(GENERIC_READ | GENERIC_WRITE), DWORD(GENERIC_READ),
                               DWORD(FILE_TRAVERSE | SYNCHRONIZE)}) {
        const HANDLE folder =
            CreateFileW(name.c_str(), access, share, nullptr, OPEN_EXISTING, flags, nullptr);
        const DWORD code = GetLastError();
        if (folder != INVALID_HANDLE_VALUE ||
            (code != ERROR_ACCESS_DENIED && code != ERROR_WRITE_PROTECT))
            return folder;
    }
    return INVALID_HANDLE_VALUE;
}

}  // namespace

Folder::Folder(const std::string& path) : m_handle(fromHandle(INVALID_HANDLE_VALUE)) {
    const std::wstring name = longPathOf(path);
    if (name.empty()) {
        m_error = systemText(ERROR_INVALID_NAME);
        return;
    }
    m_path = Utf8FromWide(name.data(), name.size()).value_or("");
    const HANDLE folder = openFolder(name, 0);
    if (folder == INVALID_HANDLE_VALUE) {
        m_error = systemText(GetLastError());
        return;
    }
    m_handle = fromHandle(folder);
    m_open = true;
    learnFileSystem();
}

Folder::Folder(Folder& parent, const std::string& name, Existing)
    : m_handle(fromHandle(INVALID_HANDLE_VALUE)), m_path(parent.m_path + "\\" + name) {
    const std::wstring path = longPathOf(m_path);
    if (path.empty()) {
        m_error = systemText(ERROR_INVALID_NAME);
        return;
    }
    // The link itself, never what it stands for: a link swapped in for the folder listed is
    // refused as not a folder.
    const HANDLE folder = openFolder(path, FILE_FLAG_OPEN_REPARSE_POINT);
    if (folder == INVALID_HANDLE_VALUE) {
        m_error = systemText(GetLastError());
        return;
    }
    m_handle = fromHandle(folder);
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(folder, FileAttributeTagInfo, &tag, sizeof tag) ||
        isLink(tag.FileAttributes, tag.ReparseTag) ||
        !(tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        m_wasNotAFolder = true;
        m_error = systemText(ERROR_DIRECTORY);
        return;
    }
    m_open = true;
    learnFileSystem();
}

void Folder::learnFileSystem() {
    // Windows flushes one file at a time; there is no flush of a whole file system. A
    // folder's flush writes its entries out (Wine makes it the folder's fsync).
    m_fileSystemFlushReachesDisk = false;
    m_folderFlushReachesDisk = true;
    m_newNamesAreCostly = true;
    m_listsFileNumbers = true;
    const std::wstring name = longPathOf(m_path);
    m_locksReachEveryRun = !isRemote(name);
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(handleOf(m_handle), &info)) {
        m_identity = identityOf(info);
        m_fileSystemId = info.dwVolumeSerialNumber;
    }
    // The folder's type is left untold: asked through this handle under Wine, the folder's
    // flush after a move was no longer seen on the folder's descriptor. Every output's times
    // are then set again after its name.
}

Folder::Folder(Folder& parent, const std::string& name)
    : m_handle(fromHandle(INVALID_HANDLE_VALUE)), m_path(parent.m_path + "\\" + name) {
    const std::wstring path = longPathOf(m_path);
    if (path.empty()) {
        m_error = systemText(ERROR_INVALID_NAME);
        return;
    }
    // Made, hidden and marked to go with its last handle in one call, so that it goes with the
    // process too once its files have, however soon the process ends. A name that is taken,
    // a link included, is refused. Held without delete sharing for its whole life: the proof
    // of life that keeps another run clearing the folder from taking it for a dead run's.
    std::wstring systemName = systemPathOf(path);
    UNICODE_STRING nameOfFolder;
    nameOfFolder.Buffer = &systemName[0];
    nameOfFolder.Length = static_cast<USHORT>(systemName.size() * sizeof(wchar_t));
    nameOfFolder.MaximumLength = nameOfFolder.Length;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &nameOfFolder, OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    IO_STATUS_BLOCK status{};
    HANDLE folder = nullptr;
    const NTSTATUS made =
        NtCreateFile(&folder, GENERIC_READ | GENERIC_WRITE | DELETE | SYNCHRONIZE, &attributes,
                     &status, nullptr, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_CREATE,
                     FILE_DIRECTORY_FILE | FILE_DELETE_ON_CLOSE | FILE_OPEN_REPARSE_POINT |
                         FILE_SYNCHRONOUS_IO_NONALERT,
                     nullptr, 0);
    if (made < 0) {
        const DWORD code = RtlNtStatusToDosError(made);
        m_nameWasTaken = code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS;
        m_error = systemText(code);
        return;
    }
    m_madeIn = &parent;
    m_name = name;
    m_handle = fromHandle(folder);
    m_open = true;
    m_folderFlushReachesDisk = true;
    m_locksReachEveryRun = parent.m_locksReachEveryRun;
}

Folder::~Folder() {
    if (m_open) CloseHandle(handleOf(m_handle));
    if (!m_madeIn) return;
    // Gone with its last handle where the files made in it have gone; that it went is put on
    // the disk too, or a power cut may bring it back.
    RemoveDirectoryW(longPathOf(m_path).c_str());
    FlushFileBuffers(handleOf(m_madeIn->m_handle));
}

bool Folder::forEachEntry(const std::function<void(const FolderEntry&)>& each, std::string& error) {
    DWORD code = 0;
    const bool read = readEntries(
        handleOf(m_handle),
        [&](const ListedEntry& entry) {
            FileKind kind = FileKind::File;
            if (isLink(entry.attributes, entry.reparseTag)) {
                kind = FileKind::Link;
            } else if (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) {
                kind = FileKind::Folder;
            }
            std::optional<std::uint64_t> index;
            // A number is only of use with the volume it is on.
            if (m_identity) index = entry.index;
            each({entry.name, kind, index});
        },
        code);
    if (!read) error = systemText(code);
    return read;
}

bool Folder::flush(std::string& error) {
    // Wine makes this the folder's fsync; Windows writes the folder's entries out.
    if (FlushFileBuffers(handleOf(m_handle))) return true;
    const DWORD code = GetLastError();
    error = code == ERROR_ACCESS_DENIED ? std::string() : systemText(code);
    // A file system with nothing to flush for folders.
    return code == ERROR_INVALID_FUNCTION || code == ERROR_NOT_SUPPORTED;
}

bool Folder::takesNewFiles(std::string& error) {
    const std::wstring path = longPathOf(m_path);
    // A write-protected medium (a CD) takes nothing, whatever its access lists say. Asked
    // through a handle of its own: the held one is flushed, and by its name Wine reads the
    // volume's label and complains on the console where it may not.
    const HANDLE look = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    DWORD flags = 0;
    const bool protectedVolume =
        look != INVALID_HANDLE_VALUE &&
        GetVolumeInformationByHandleW(look, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
        (flags & FILE_READ_ONLY_VOLUME);
    if (look != INVALID_HANDLE_VALUE) CloseHandle(look);
    if (protectedVolume) {
        error = systemText(ERROR_WRITE_PROTECT);
        return false;
    }
    // A share's server decides for the user it knows there, whom the access list read here
    // may not name: there only the making of the file tells.
    if (isRemote(path)) return true;
    // The folder's access list, checked for adding a file as the making of one checks it.
    // Wine makes one up from the Linux permission bits, which do not bind Wine run as root:
    // there a folder without write permission is refused by a dry run, written by a real one.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(
            path.c_str(), SE_FILE_OBJECT,
            OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
            nullptr, nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return true;  // not told: the making of the file tells
    HANDLE process = nullptr;
    HANDLE token = nullptr;
    BOOL granted = TRUE;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &process) &&
        DuplicateToken(process, SecurityImpersonation, &token)) {
        GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                                   FILE_ALL_ACCESS};
        PRIVILEGE_SET privileges{};
        DWORD privilegesSize = sizeof privileges;
        DWORD access = 0;
        if (!AccessCheck(descriptor, token, FILE_ADD_FILE, &mapping, &privileges, &privilegesSize,
                         &access, &granted))
            granted = TRUE;
    }
    if (token) CloseHandle(token);
    if (process) CloseHandle(process);
    LocalFree(descriptor);
    if (!granted) error = systemText(ERROR_ACCESS_DENIED);
    return granted;
}

NameFacts Folder::lookAt(const std::string& name) {
    // One lookup of the name, for a dry run, which must tell what publishing then meets.
    const DWORD attributes = GetFileAttributesW(longPathOf(m_path + "\\" + name).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) return factsOf(attributes);
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return {};
    return {NameFacts::There::NotKnown};
}

std::optional<FileFacts> Folder::lookUp(const std::string& name, bool followLinks) {
    std::string error;
    return platform::lookUp(m_path + "\\" + name, followLinks, error);
}

OutputFile::OutputFile(Folder& folder) : OutputFile(folder, folder) {}

OutputFile::OutputFile(Folder& folder, Folder& madeIn)
    : m_folder(folder),
      m_madeIn(madeIn),
      m_handle(fromHandle(INVALID_HANDLE_VALUE)),
      m_madeInKeeper(fromHandle(INVALID_HANDLE_VALUE)) {}

OutputFile::~OutputFile() {
    const HANDLE file = handleOf(m_handle);
    if (handleOf(m_madeInKeeper) != INVALID_HANDLE_VALUE) CloseHandle(handleOf(m_madeInKeeper));
    if (file == INVALID_HANDLE_VALUE) return;
    const bool marked = !m_published && markForDeletion(file, true);
    CloseHandle(file);
    if (!m_published && !marked) {
        DeleteFileW(longPathOf(m_madeIn.m_path + "\\" + m_name).c_str());
    }
}

OutputFile::Created OutputFile::createUnnamed(const InputFile&) {
    return Created::Unsupported;  // Windows files always have a name
}

OutputFile::Created OutputFile::createExclusive(const std::string& name, const InputFile& source) {
    const std::wstring path = longPathOf(m_madeIn.m_path + "\\" + name);
    // CREATE_NEW: a name someone planted, a link included, is never opened. Hidden from file
    // managers and photo programs until it is complete; DELETE, so that it can be marked to
    // go with its handle and moved through it.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE | DELETE | READ_CONTROL | WRITE_DAC,
                                    0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return Created::NameTaken;
        m_error = systemText(code);
        return Created::Failed;
    }
    m_handle = fromHandle(file);
    m_name = name;
    markForDeletion(file, true);
    if (&m_madeIn != &m_folder) {
        m_madeInKeeper = fromHandle(CreateFileW(
            longPathOf(m_madeIn.m_path).c_str(), FILE_TRAVERSE | SYNCHRONIZE,
            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    }
    // A new output is as private as its input.
    copyAccessList(file, handleOf(source.m_handle));
    return Created::Done;
}

bool OutputFile::isOpen() const {
    return handleOf(m_handle) != INVALID_HANDLE_VALUE;
}

bool OutputFile::write(std::uint64_t at, const void* data, std::size_t count) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (count > 0) {
        const DWORD piece = count < (1u << 30) ? static_cast<DWORD>(count) : (1u << 30);
        // On a handle opened for plain writes, the offset given is where the write goes.
        OVERLAPPED place{};
        place.Offset = static_cast<DWORD>(at);
        place.OffsetHigh = static_cast<DWORD>(at >> 32);
        DWORD written = 0;
        if (!WriteFile(handleOf(m_handle), bytes, piece, &written, &place) || written == 0) {
            m_error = systemText(GetLastError());
            return false;
        }
        bytes += written;
        at += written;
        count -= written;
    }
    return true;
}

OutputFile::KernelCopy OutputFile::copyInKernel(InputFile&,
                                                std::uint64_t&,
                                                std::uint64_t&,
                                                std::uint64_t&) {
    return KernelCopy::NotInKernel;  // Windows has no copy between two open handles
}

void OutputFile::startWriteback(std::uint64_t, std::uint64_t) {
    // Windows has no call that starts a flush without waiting for it; its cache writes behind
    // on its own.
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

bool OutputFile::flushFileSystem() {
    return true;  // each file was flushed itself
}

NameFacts OutputFile::lookAtEarlier(const std::string& name) {
    m_earlierName = name;
    const DWORD attributes = GetFileAttributesW(longPathOf(m_folder.m_path + "\\" + name).c_str());
    return attributes == INVALID_FILE_ATTRIBUTES ? NameFacts{} : factsOf(attributes);
}

void OutputFile::takeAccessOfEarlier() {
    if (!keepsAccessLists()) return;
    // Opened for its access list only: any other program may go on using it meanwhile.
    const HANDLE earlier =
        CreateFileW(longPathOf(m_folder.m_path + "\\" + m_earlierName).c_str(), READ_CONTROL,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (earlier == INVALID_HANDLE_VALUE) return;
    copyAccessList(handleOf(m_handle), earlier);
    CloseHandle(earlier);
}

OutputFile::Published OutputFile::giveName(const std::string&) {
    m_error = systemText(ERROR_NOT_SUPPORTED);  // it has one from the start
    return Published::Failed;
}

OutputFile::Published OutputFile::publish(const std::string& name, bool replace) {
    const HANDLE file = handleOf(m_handle);
    const std::wstring target = longPathOf(m_folder.m_path + "\\" + name);
    if (target.empty()) {
        m_error = systemText(ERROR_INVALID_NAME);
        return Published::Failed;
    }
    // Moved by its handle, so no other file can be moved instead. The new name is the system's
    // own form of the whole path ("\??\C:\..."): Wine takes no name relative to a folder here.
    const std::wstring systemName = systemPathOf(target);
    const std::size_t nameBytes = systemName.size() * sizeof(wchar_t);
    std::vector<std::uint8_t> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = replace ? TRUE : FALSE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(nameBytes);
    std::copy(systemName.begin(), systemName.end(), rename->FileName);
    // Kept once it has its name, and visible again: both set on the handle, not the name.
    if (!markForDeletion(file, false) || !setAttributes(file, FILE_ATTRIBUTE_NORMAL)) {
        m_error = systemText(GetLastError());
        return Published::Failed;
    }
    if (SetFileInformationByHandle(file, FileRenameInfo, rename,
                                   static_cast<DWORD>(buffer.size()))) {
        m_name = name;
        m_published = true;
        return Published::Done;
    }
    const DWORD code = GetLastError();
    markForDeletion(file, true);
    setAttributes(file, FILE_ATTRIBUTE_HIDDEN);
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return Published::NameTaken;
    m_error = systemText(code);
    if (replace && (code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION))
        return Published::Busy;
    return Published::Failed;
}

OutputFile::Published OutputFile::publishClosed(const std::string& name, bool replace, bool) {
    // Windows moves an open file through its handle, so publish never asks for this.
    return publish(name, replace);
}

Leftover::Leftover(Folder& folder, const std::string& name)
    : m_folder(folder), m_name(name), m_handle(fromHandle(INVALID_HANDLE_VALUE)) {
    // Opened for deletion without delete sharing: refused while a live run holds it, file or
    // hidden folder, and no live run can open it meanwhile. A link is opened itself.
    const HANDLE held = CreateFileW(
        longPathOf(folder.m_path + "\\" + name).c_str(),
        DELETE | FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (held == INVALID_HANDLE_VALUE) return;
    m_handle = fromHandle(held);
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_STANDARD_INFO standard{};
    if (!GetFileInformationByHandle(held, &info) ||
        !GetFileInformationByHandleEx(held, FileStandardInfo, &standard, sizeof standard))
        return;
    m_kind = info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT ? FileKind::Other
             : standard.Directory                                 ? FileKind::Folder
                                                                  : FileKind::File;
    // Files on a Windows disk belong to whoever may open them for deletion.
    m_ownedByThisUser = true;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    m_secondsSinceChange = (ticksOf(now) - ticksOf(info.ftLastWriteTime)) / kTicksPerSecond;
    m_identity = identityOf(info);
    m_held = true;
}

Leftover::~Leftover() {
    if (handleOf(m_handle) != INVALID_HANDLE_VALUE) CloseHandle(handleOf(m_handle));
}

bool Leftover::forEachEntry(const std::function<void(const FolderEntry&)>& each) {
    if (m_kind != FileKind::Folder) return false;
    // Read through the handle held: a listing by name would be refused the folder it holds.
    DWORD code = 0;
    return readEntries(
        handleOf(m_handle),
        [&](const ListedEntry& entry) {
            const FileKind found = entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT ? FileKind::Other
                                   : entry.attributes & FILE_ATTRIBUTE_DIRECTORY ? FileKind::Folder
                                                                                 : FileKind::File;
            each({entry.name, found, std::nullopt});
        },
        code);
}

bool Leftover::removeInside(const std::string& name) {
    return DeleteFileW(longPathOf(m_folder.m_path + "\\" + m_name + "\\" + name).c_str());
}

bool Leftover::remove() {
    // Through the handle held: it goes when that closes, whatever its name is by then.
    return m_held && markForDeletion(handleOf(m_handle), true);
}

ScratchFile::ScratchFile() : m_handle(fromHandle(INVALID_HANDLE_VALUE)) {
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH) {
        m_error = systemText(GetLastError());
        return;
    }
    // A name of the temporary form, so that one a power cut leaves is cleared like the others.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::optional<std::wstring> name = WideFromUtf8(freshName(processAndMoment()));
        const HANDLE file = CreateFileW(
            (std::wstring(folder, length) + *name).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
            nullptr, CREATE_NEW,
            FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            m_handle = fromHandle(file);
            m_open = true;
            return;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) break;
    }
    m_error = systemText(GetLastError());
}

ScratchFile::~ScratchFile() {
    if (m_open) CloseHandle(handleOf(m_handle));
}

namespace {

// Calls `step` (ReadFile or WriteFile) at `offset` until all of `count` bytes are through;
// false with the system's words in `error` otherwise.
template <typename Byte, typename Step>
bool throughAll(Byte* bytes,
                std::size_t count,
                std::uint64_t offset,
                Step step,
                std::string& error) {
    while (count > 0) {
        OVERLAPPED place{};
        place.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
        place.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD done = 0;
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(count, 1u << 30));
        if (!step(bytes, piece, &done, &place) || done == 0) {
            error = systemText(GetLastError());
            return false;
        }
        bytes += done;
        offset += done;
        count -= done;
    }
    return true;
}

}  // namespace

bool ScratchFile::writeAt(std::uint64_t offset, const void* data, std::size_t count) {
    const HANDLE file = handleOf(m_handle);
    return throughAll(
        static_cast<const char*>(data), count, offset,
        [file](const char* bytes, DWORD n, DWORD* done, OVERLAPPED* place) {
            return WriteFile(file, bytes, n, done, place);
        },
        m_error);
}

bool ScratchFile::readAt(std::uint64_t offset, void* buffer, std::size_t count) {
    const HANDLE file = handleOf(m_handle);
    return throughAll(
        static_cast<char*>(buffer), count, offset,
        [file](char* bytes, DWORD n, DWORD* done, OVERLAPPED* place) {
            return ReadFile(file, bytes, n, done, place);
        },
        m_error);
}

}  // namespace kestrin::platform
