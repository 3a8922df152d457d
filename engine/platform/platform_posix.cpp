// POSIX implementation of the engine's file and time calls, for the native build.
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/magic.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform.h"

namespace kestrin::platform {

namespace {

std::string systemText(int error) {
    return std::strerror(error);
}

std::int64_t stampOf(const struct stat& info) {
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

int fdOf(std::intptr_t handle) {
    return static_cast<int>(handle);
}

#ifdef __linux__
// A lease's break notice is SIGIO, whose default ends the process; ignored instead (once a
// run, unless the program handles it itself), the writer still waits for our close.
void ignoreLeaseBreakNotices() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        if (sigaction(SIGIO, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            signal(SIGIO, SIG_IGN);
    });
}

// A file name through the /proc view of an open descriptor, for the calls that take no
// descriptor: linking an unnamed file, reading an access list through a held folder.
std::string procPathOf(int fd, const std::string& name = {}) {
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (!name.empty()) path += "/" + name;
    return path;
}
#endif

#ifdef __linux__
// Network and FUSE file systems, where a lock taken here may not reach a run on another
// machine (or is only what the daemon makes of it).
bool isSharedWithOtherMachines(unsigned long type) {
    switch (type) {
        case FUSE_SUPER_MAGIC:
        case NFS_SUPER_MAGIC:
        case SMB_SUPER_MAGIC:
        case CIFS_SUPER_MAGIC:
        case SMB2_SUPER_MAGIC:
        case V9FS_MAGIC:
        case CEPH_SUPER_MAGIC:
        case AFS_SUPER_MAGIC:
        case CODA_SUPER_MAGIC: return true;
        default: return false;
    }
}
#endif

#ifdef __linux__
// The type the mount table gives the file system of device `device` ("fuse.fusefat"): a FUSE
// daemon's own name is told nowhere else.
std::string mountedTypeOf(dev_t device) {
    std::ifstream table("/proc/self/mountinfo");
    const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string id, parent, numbers;
        fields >> id >> parent >> numbers;
        const std::size_t after = line.find(" - ");
        if (numbers != wanted || after == std::string::npos) continue;
        std::istringstream rest(line.substr(after + 3));
        std::string type;
        rest >> type;
        return type;
    }
    return {};
}

// The name of a file system's type, by its magic number where the kernel has one of its own
// (btrfs gives each subvolume a device the mount table does not list), else from the table.
std::string typeNameOf(unsigned long magic, dev_t device) {
    switch (magic) {
        case EXT4_SUPER_MAGIC: return "ext4";  // ext2 and ext3 share it
        case XFS_SUPER_MAGIC: return "xfs";
        case BTRFS_SUPER_MAGIC: return "btrfs";
        case TMPFS_MAGIC: return "tmpfs";
        default: return mountedTypeOf(device);
    }
}
#endif

// What a file system refused once, by its device, so that later outputs do not ask it again:
// on a share each refusal is a round trip to the server. Kept for the folders told to
// remember them (Folder::rememberRefusals).
class Refusals {
  public:
    bool known(std::uint64_t fileSystem) {
        std::lock_guard<std::mutex> guard(m_lock);
        return std::find(m_refused.begin(), m_refused.end(), fileSystem) != m_refused.end();
    }
    void note(std::uint64_t fileSystem) {
        std::lock_guard<std::mutex> guard(m_lock);
        if (std::find(m_refused.begin(), m_refused.end(), fileSystem) == m_refused.end())
            m_refused.push_back(fileSystem);
    }

  private:
    std::mutex m_lock;
    std::vector<std::uint64_t> m_refused;
};
Refusals g_noReplaceRefused;  // renameat2 with RENAME_NOREPLACE
Refusals g_linksRefused;      // linkat of a named file
Refusals g_openMovesRefused;  // renameat of a file held open

// The file system whose refusals are remembered for the outputs of `folder`, or 0.
std::uint64_t refusalsKeptFor(const Folder& folder) {
    return folder.remembersRefusals() ? folder.fileSystemId() : 0;
}

// Moves `from` in folder `source` to `to` in folder `target` only if nothing is under `to`:
// in one step where the system and file system can; else by a link, which refuses a name that
// is taken, and the removal of the old name; else, where there are no links either (some FUSE
// and network file systems), by a look before the move, unless the caller has just looked
// (`looked`). `fileSystem` is the device of a share or FUSE mount whose refusals are
// remembered, or 0.
int moveWithoutReplacing(int source,
                         const std::string& from,
                         int target,
                         const std::string& to,
                         std::uint64_t fileSystem,
                         bool looked) {
#ifdef RENAME_NOREPLACE
    if (!g_noReplaceRefused.known(fileSystem)) {
        if (renameat2(source, from.c_str(), target, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return -1;
        if (fileSystem != 0) g_noReplaceRefused.note(fileSystem);
    }
#endif
    if (!g_linksRefused.known(fileSystem)) {
        if (linkat(source, from.c_str(), target, to.c_str(), 0) == 0) {
            unlinkat(source, from.c_str(), 0);
            return 0;
        }
        if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return -1;
        if (fileSystem != 0) g_linksRefused.note(fileSystem);
    }
    struct stat there {};
    if (!looked && fstatat(target, to.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    return renameat(source, from.c_str(), target, to.c_str());
}

// Links an unnamed file into a folder under a name nobody has: linkat never replaces.
OutputFile::Published linkUnnamed(int file,
                                  int folder,
                                  const std::string& name,
                                  std::string& error) {
#ifdef __linux__
    // By the descriptor itself where the kernel lets us (it takes a lookup less than the /proc
    // name); older kernels allow that only to a privileged caller, and say ENOENT.
    static std::atomic<bool> byDescriptor{true};
    const bool tried = byDescriptor;
    int linked = tried ? linkat(file, "", folder, name.c_str(), AT_EMPTY_PATH) : -1;
    if (linked != 0 && (!tried || errno == ENOENT)) {
        linked =
            linkat(AT_FDCWD, procPathOf(file).c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW);
        if (linked == 0) byDescriptor = false;
    }
    if (linked == 0) return OutputFile::Published::Done;
    if (errno == EEXIST) return OutputFile::Published::NameTaken;
    error = systemText(errno);
#else
    (void)file;
    (void)folder;
    (void)name;
    error = systemText(ENOSYS);
#endif
    return OutputFile::Published::Failed;
}

}  // namespace

std::optional<std::int64_t> utcOffsetAt(UniversalTime moment) {
    const std::time_t seconds = static_cast<std::time_t>(moment.secondsSinceEpoch);
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr) return std::nullopt;
    return static_cast<std::int64_t>(local.tm_gmtoff);
}

std::uint64_t processAndMoment() {
    static const pid_t process = getpid();
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return (static_cast<std::uint64_t>(process) << 32) ^ static_cast<std::uint64_t>(now.tv_nsec);
}

std::optional<std::size_t> openFilesAllowed() {
    struct rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    return static_cast<std::size_t>(limit.rlim_cur);
}

void roomForOpenFiles(std::size_t count) {
    if (count == 0) return;
    // A descriptor placed at the top of the room grows the table once, here.
    const int probe = open("/", O_PATH | O_CLOEXEC);
    if (probe < 0) return;
    const int top = fcntl(probe, F_DUPFD_CLOEXEC, static_cast<int>(count - 1));
    if (top >= 0) ::close(top);
    ::close(probe);
}

void oneHeapForAllThreads() {
    mallopt(M_ARENA_MAX, 1);
}

PathInFolder splitPath(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::string wholePath(const std::string& path) {
    return path;
}

Expansion expandPattern(const std::string&, std::vector<std::string>&, std::string&) {
    return Expansion::AsIs;
}

namespace {

FileKind fileKindOf(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::File;
    if (S_ISDIR(mode)) return FileKind::Folder;
    if (S_ISLNK(mode)) return FileKind::Link;
    return FileKind::Other;
}

FileKind kindOfEntry(unsigned char type) {
    switch (type) {
        case DT_REG: return FileKind::File;
        case DT_DIR: return FileKind::Folder;
        case DT_LNK: return FileKind::Link;
        case DT_UNKNOWN: return FileKind::Unknown;
        default: return FileKind::Other;
    }
}

FileIdentity identityOf(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

NameFacts factsOf(const struct stat& info) {
    return {NameFacts::There::Something, fileKindOf(info.st_mode),
            (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0};
}

// The entries of the folder open as `folder`, read through a copy of its descriptor, which
// reaches the very folder held. `numbered`: the file numbers listed are the files' own.
bool readEntries(int folder,
                 const std::function<void(const FolderEntry&)>& each,
                 bool numbered,
                 std::string& error) {
    // A folder held only to make names in (O_PATH) may not be read: EBADF.
    const auto fail = [&](int code) {
        error = systemText(code == EBADF ? EACCES : code);
        return false;
    };
    const int own = fcntl(folder, F_DUPFD_CLOEXEC, 0);
    DIR* listing = own < 0 ? nullptr : fdopendir(own);
    if (!listing) {
        const int code = errno;
        if (own >= 0) ::close(own);
        return fail(code);
    }
    // The copy shares the held descriptor's place in the listing, which an earlier one moved.
    rewinddir(listing);
    int failure = 0;
    for (errno = 0;;) {
        const dirent* entry = readdir(listing);
        if (!entry) {
            failure = errno;
            break;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        std::optional<std::uint64_t> index;
        if (numbered) index = static_cast<std::uint64_t>(entry->d_ino);
        each({entry->d_name, kindOfEntry(entry->d_type), index});
    }
    closedir(listing);
    return failure == 0 || fail(failure);
}

// The proof of life of a temporary file or folder that this run holds for the temporary's
// whole life: its lock. It stays with the file, under whatever name, until its last descriptor
// closes, however the process ends. False where another holds it already; where the file
// system takes no locks there is no proof to give, and none for another run to take either.
bool holdAsLive(int fd) {
    return flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
}

}  // namespace

std::optional<FileFacts> lookUp(const std::string& path, bool followLinks, std::string& error) {
    struct stat info {};
    if ((followLinks ? stat(path.c_str(), &info) : lstat(path.c_str(), &info)) != 0) {
        error = systemText(errno);
        return std::nullopt;
    }
    return FileFacts{fileKindOf(info.st_mode), identityOf(info)};
}

bool lookupsIgnoreCase() {
    return false;
}

std::string folderInTheWay() {
    return systemText(EISDIR);
}

bool isPathSeparator(char c) {
    return c == '/';
}

std::string joinPath(const std::string& folder, const std::string& name) {
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::FILE* openForReading(const std::string& path) {
    return std::fopen(path.c_str(), "rb");
}

InputFile::InputFile(const InputName& input) : m_handle(-1) {
    // Non-blocking, so that a FIFO put in the file's place cannot hold up the open. A link a
    // walk did not choose is refused by the open itself, never followed.
    const int flags =
        O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (input.followLinks ? 0 : O_NOFOLLOW);
    // A name the walk found is opened in the very folder it was listed in.
    const int fd = input.foundIn ? openat(fdOf(input.foundIn->m_handle),
                                          splitPath(input.path).name.c_str(), flags)
                                 : open(input.path.c_str(), flags);
    if (fd < 0) {
        if (errno == ELOOP && !input.followLinks) {
            m_opened = Outcome::NotAsListed;
            return;
        }
        m_error = systemText(errno);
        return;
    }
    m_handle = fd;
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        m_error = systemText(errno);
        return;
    }
    // Whatever path led here, it is the file the walk listed or none of ours.
    if (input.listed && identityOf(info) != *input.listed) {
        m_opened = Outcome::NotAsListed;
        return;
    }
    // Opening a folder for reading succeeds on POSIX, so the type is tested on the handle.
    if (!S_ISREG(info.st_mode)) {
        m_opened = Outcome::NotAFile;
        return;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        m_opened = Outcome::InUse;
        return;
    }
#ifdef __linux__
    // A read lease: the kernel grants it only while no other process has the file open for
    // writing, the nearest POSIX has to an open that refuses a writer still busy with the file.
    // A writer that opens the file meanwhile breaks it, and waits until our read is over.
    ignoreLeaseBreakNotices();
    if (fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
        m_leased = true;
    } else if (errno == EAGAIN) {
        m_opened = Outcome::InUse;
        return;
    }
    // Only the file's owner may take a lease; for anyone else the lock and the checks of
    // size and time have to do.
#endif
    m_size = static_cast<std::uint64_t>(info.st_size);
    m_lastWriteStamp = stampOf(info);
    m_permissions = info.st_mode & 0777;
    m_opened = Outcome::Converted;
}

InputFile::~InputFile() {
    close();
}

void InputFile::close() {
    if (m_handle >= 0) ::close(fdOf(m_handle));
    m_handle = -1;
}

std::int64_t InputFile::readAt(std::uint64_t offset, void* buffer, std::size_t count) {
    for (;;) {
        const ssize_t got = pread(fdOf(m_handle), buffer, count, static_cast<off_t>(offset));
        if (got >= 0) return got;
        if (errno == EINTR) continue;
        m_error = systemText(errno);
        return -1;
    }
}

void InputFile::readAhead() {
    (void)posix_fadvise(fdOf(m_handle), 0, 0, POSIX_FADV_WILLNEED);
}

std::optional<bool> InputFile::writtenSinceOpen() {
#ifdef __linux__
    // Every write, truncation or open for writing since our open broke the lease.
    if (m_leased) return fcntl(fdOf(m_handle), F_GETLEASE) != F_RDLCK;
#endif
    return std::nullopt;
}

bool InputFile::sizeAndStampNow(std::uint64_t& size, std::int64_t& stamp) {
    struct stat info {};
    if (fstat(fdOf(m_handle), &info) != 0) return false;
    size = static_cast<std::uint64_t>(info.st_size);
    stamp = stampOf(info);
    return true;
}

Folder::Folder(const std::string& path) : m_handle(-1), m_path(path) {
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#ifdef O_PATH
    // A drop-box folder may be written to but not read: its names are still made through
    // this handle, and flushed another way.
    if (fd < 0 && errno == EACCES) fd = open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#endif
    if (fd < 0) {
        m_error = systemText(errno);
        return;
    }
    m_handle = fd;
    m_open = true;
    learnFileSystem();
}

Folder::Folder(Folder& parent, const std::string& name, Existing)
    : m_handle(-1), m_path(joinPath(parent.m_path, name)) {
    const int at = fdOf(parent.m_handle);
    const int flags = O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = openat(at, name.c_str(), O_RDONLY | flags);
#ifdef O_PATH
    if (fd < 0 && errno == EACCES) fd = openat(at, name.c_str(), O_PATH | flags);
#endif
    if (fd < 0) {
        // A link in the folder's place is refused as what it is: not a folder.
        m_wasNotAFolder = errno == ELOOP || errno == ENOTDIR;
        m_error = systemText(m_wasNotAFolder ? ENOTDIR : errno);
        return;
    }
    m_handle = fd;
    m_open = true;
    learnFileSystem();
}

void Folder::learnFileSystem() {
    const int fd = fdOf(m_handle);
    struct stat self {};
    if (fstat(fd, &self) == 0) {
        m_fileSystemId = static_cast<std::uint64_t>(self.st_dev);
        m_identity = identityOf(self);
    }
    m_listsFileNumbers = true;
#ifdef __linux__
    // Where a file system flush is known to reach the disk: the local disk file systems
    // that write their own journal or tree, memory, which has no disk, and an overlay, which
    // passes it to the file system of its upper layer: never a network or FUSE one, which it
    // refuses there. A FUSE daemon or a network file system never sees it.
    struct statfs info {};
    if (fstatfs(fd, &info) == 0) {
        const auto type = static_cast<unsigned long>(info.f_type);
        switch (type) {
            case EXT4_SUPER_MAGIC:
            case XFS_SUPER_MAGIC:
            case BTRFS_SUPER_MAGIC:
            case TMPFS_MAGIC:
            case OVERLAYFS_SUPER_MAGIC:
                m_fileSystemFlushReachesDisk = true;
                m_folderFlushReachesDisk = true;
                break;
            default: break;
        }
        // A FUSE daemon lists its own file numbers, which the kernel's need not be (fusefat
        // lists none at all): there each file is asked for its own.
        m_listsFileNumbers = type != FUSE_SUPER_MAGIC;
        m_locksReachEveryRun = !isSharedWithOtherMachines(type);
        m_fileSystemType = typeNameOf(type, self.st_dev);
        // A FUSE file system on a block device (exfat-fuse on a card) is this machine's alone,
        // and its locks, which the kernel keeps itself, reach every run.
        if (m_fileSystemType == "fuseblk") m_locksReachEveryRun = true;
    }
#endif
}

Folder::Folder(Folder& parent, const std::string& name)
    : m_handle(-1),
      m_fileSystemFlushReachesDisk(parent.m_fileSystemFlushReachesDisk),
      m_folderFlushReachesDisk(parent.m_folderFlushReachesDisk),
      m_fileSystemId(parent.m_fileSystemId),
      m_fileSystemType(parent.m_fileSystemType),
      m_path(parent.m_path + "/" + name) {
    m_locksReachEveryRun = parent.m_locksReachEveryRun;
    m_listsFileNumbers = parent.m_listsFileNumbers;
    // mkdirat never follows a link: a name that is taken, a link included, is refused.
    if (mkdirat(fdOf(parent.m_handle), name.c_str(), 0700) != 0) {
        m_nameWasTaken = errno == EEXIST;
        m_error = systemText(errno);
        return;
    }
    m_madeIn = &parent;
    m_name = name;
    const int fd = openat(fdOf(parent.m_handle), name.c_str(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        m_error = systemText(errno);
        return;
    }
    m_handle = fd;
    // Another run clearing the folder may take a new empty folder for a dead run's before it
    // is held: then it is that run's to remove, and another name is tried.
    struct stat made {};
    if (!holdAsLive(fd) || fstat(fd, &made) != 0 || made.st_nlink == 0) {
        m_nameWasTaken = true;
        m_madeIn = nullptr;
        return;
    }
    m_open = true;
}

Folder::~Folder() {
    if (m_handle >= 0) ::close(fdOf(m_handle));
    if (m_madeIn && unlinkat(fdOf(m_madeIn->m_handle), m_name.c_str(), AT_REMOVEDIR) == 0)
        fsync(fdOf(m_madeIn->m_handle));  // that it went is on the disk too
}

bool Folder::forEachEntry(const std::function<void(const FolderEntry&)>& each, std::string& error) {
    return readEntries(fdOf(m_handle), each, m_listsFileNumbers, error);
}

bool Folder::flush(std::string& error) {
    if (fsync(fdOf(m_handle)) == 0) return true;
    // EBADF: a handle that may not read the folder cannot flush it either.
    error = errno == EBADF ? std::string() : systemText(errno);
    return errno == EINVAL;  // a file system that has nothing to flush for folders
}

bool Folder::takesNewFiles(std::string& error) {
    // The effective ids, as the making of the file uses them; a read-only file system and a
    // folder that may not be written to are both told here.
    if (faccessat(fdOf(m_handle), ".", W_OK | X_OK, AT_EACCESS) == 0) return true;
    error = systemText(errno);
    return false;
}

NameFacts Folder::lookAt(const std::string& name) {
    struct stat there {};
    if (fstatat(fdOf(m_handle), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) return {};
    return factsOf(there);
}

std::optional<FileFacts> Folder::lookUp(const std::string& name, bool followLinks) {
    struct stat info {};
    if (fstatat(fdOf(m_handle), name.c_str(), &info, followLinks ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return FileFacts{fileKindOf(info.st_mode), identityOf(info)};
}

OutputFile::OutputFile(Folder& folder) : OutputFile(folder, folder) {}

OutputFile::OutputFile(Folder& folder, Folder& madeIn)
    : m_folder(folder), m_madeIn(madeIn), m_handle(-1), m_madeInKeeper(-1) {}

OutputFile::~OutputFile() {
    if (m_handle < 0) return;
    ::close(fdOf(m_handle));
    // An unnamed file is gone with its last handle; a named one is removed unless published.
    if (!m_published && !m_name.empty()) unlinkat(fdOf(m_madeIn.m_handle), m_name.c_str(), 0);
}

OutputFile::Created OutputFile::createUnnamed(const InputFile& source) {
#if defined(__linux__) && defined(O_TMPFILE)
    // The name is given through /proc; without it an unnamed file could never be named.
    static const bool procMounted = access("/proc/self/fd", X_OK) == 0;
    if (!procMounted) return Created::Unsupported;
    const int fd = openat(fdOf(m_folder.m_handle), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC,
                          static_cast<mode_t>(source.m_permissions));
    if (fd >= 0) {
        // Its proof of life is taken only if it is given a temporary's name (giveName): under
        // none, or under its output's, no later run takes it for a dead run's leftover.
        m_handle = fd;
        return Created::Done;
    }
    // Refused by the file system (many FUSE and network ones) rather than for lack of rights.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL || errno == ENOENT)
        return Created::Unsupported;
    m_error = systemText(errno);
    return Created::Failed;
#else
    (void)source;
    return Created::Unsupported;
#endif
}

OutputFile::Created OutputFile::createExclusive(const std::string& name, const InputFile& source) {
    // O_EXCL with O_NOFOLLOW: a name someone planted, a link included, is never opened. The
    // leading dot of the name hides it.
    const int fd = openat(fdOf(m_madeIn.m_handle), name.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          static_cast<mode_t>(source.m_permissions));
    if (fd < 0) {
        if (errno == EEXIST) return Created::NameTaken;
        m_error = systemText(errno);
        return Created::Failed;
    }
    // Between its making and its lock another run clearing the folder may have taken it for a
    // dead run's: then it is that run's to remove, or gone already, and another name is tried.
    struct stat made {};
    if (!holdAsLive(fd) || fstat(fd, &made) != 0 || made.st_nlink == 0) {
        ::close(fd);
        return Created::NameTaken;
    }
    m_handle = fd;
    m_name = name;
    m_madeAccessSeconds = static_cast<std::int64_t>(made.st_atim.tv_sec);
    m_madeAccessNanoseconds = static_cast<std::int64_t>(made.st_atim.tv_nsec);
    return Created::Done;
}

bool OutputFile::isOpen() const {
    return m_handle >= 0;
}

bool OutputFile::write(std::uint64_t at, const void* data, std::size_t count) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (count > 0) {
        const ssize_t written = ::pwrite(fdOf(m_handle), bytes, count, static_cast<off_t>(at));
        if (written < 0) {
            if (errno == EINTR) continue;
            m_error = systemText(errno);
            return false;
        }
        bytes += written;
        at += static_cast<std::uint64_t>(written);
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

OutputFile::KernelCopy OutputFile::copyInKernel(InputFile& input,
                                                std::uint64_t& offset,
                                                std::uint64_t& count,
                                                std::uint64_t& at) {
#ifdef __linux__
    // The kernel copies between the files without the bytes passing through this process.
    while (count > 0) {
        off_t from = static_cast<off_t>(offset);
        off_t to = static_cast<off_t>(at);
        const std::size_t piece = count < (1u << 30) ? static_cast<std::size_t>(count) : (1u << 30);
        const ssize_t copied =
            copy_file_range(fdOf(input.m_handle), &from, fdOf(m_handle), &to, piece, 0);
        if (copied > 0) {
            offset += static_cast<std::uint64_t>(copied);
            at += static_cast<std::uint64_t>(copied);
            count -= static_cast<std::uint64_t>(copied);
            continue;
        }
        if (copied == 0) return KernelCopy::InputEnded;
        if (errno == EINTR) continue;
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
            errno == EPERM) {
            return KernelCopy::NotInKernel;  // not between these files
        }
        m_error = systemText(errno);
        return errno == ENOSPC || errno == EDQUOT || errno == EFBIG ? KernelCopy::WriteFailed
                                                                    : KernelCopy::ReadFailed;
    }
    return KernelCopy::Done;
#else
    (void)input;
    (void)offset;
    (void)count;
    (void)at;
    return KernelCopy::NotInKernel;
#endif
}

void OutputFile::startWriteback(std::uint64_t at, std::uint64_t count) {
#ifdef __linux__
    // Only a hint: what it cannot start, the flush writes all the same.
    (void)sync_file_range(fdOf(m_handle), static_cast<off_t>(at), static_cast<off_t>(count),
                          SYNC_FILE_RANGE_WRITE);
#else
    (void)at;
    (void)count;
#endif
}

bool OutputFile::setTimes(const std::optional<UniversalTime>& created,
                          const std::optional<UniversalTime>& lastWritten) {
    // POSIX cannot set a creation (birth) time, so the created record is not applied here;
    // the last-write time is set in any case.
    (void)created;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // last access stays as it is
    // Nothing reads a file of ours before it is published, so its access time is still the
    // one it was made with, where that was looked at: on a share each look is a round trip.
    const int folder = fdOf(m_folder.m_handle);
    struct stat now {};
    if (m_passAccessTime && m_madeAccessNanoseconds >= 0) {
        times[0].tv_sec = static_cast<std::time_t>(m_madeAccessSeconds);
        times[0].tv_nsec = static_cast<long>(m_madeAccessNanoseconds);
    } else if (m_passAccessTime &&
               (m_handle >= 0 ? fstat(fdOf(m_handle), &now)
                              : fstatat(folder, m_name.c_str(), &now, AT_SYMLINK_NOFOLLOW)) == 0) {
        times[0] = now.st_atim;
    }
    times[1].tv_sec = lastWritten ? static_cast<std::time_t>(lastWritten->secondsSinceEpoch) : 0;
    times[1].tv_nsec = lastWritten ? 0 : UTIME_OMIT;
    // Published closed and not opened again: by its name in the held folder, never through a
    // link put there since.
    const int set = m_handle >= 0 ? futimens(fdOf(m_handle), times)
                                  : utimensat(folder, m_name.c_str(), times, AT_SYMLINK_NOFOLLOW);
    if (set != 0) {
        m_error = systemText(errno);
        return false;
    }
    return true;
}

bool OutputFile::flush() {
    if (fsync(fdOf(m_handle)) != 0) {
        m_error = systemText(errno);
        return false;
    }
    return true;
}

bool OutputFile::flushFileSystem() {
#ifdef __linux__
    // One journal commit for every file written: far cheaper than a flush of each. It also
    // fails once the file system has shut down, which a folder's flush may not tell.
    if (syncfs(fdOf(m_handle >= 0 ? m_handle : m_folder.m_handle)) != 0) {
        m_error = systemText(errno);
        return false;
    }
    return true;
#else
    return flush();
#endif
}

NameFacts OutputFile::lookAtEarlier(const std::string& name) {
    struct stat earlier {};
    m_earlierName = name;
    if (fstatat(fdOf(m_folder.m_handle), name.c_str(), &earlier, AT_SYMLINK_NOFOLLOW) != 0)
        return {};
    m_earlierOwner = earlier.st_uid;
    m_earlierGroup = earlier.st_gid;
    m_earlierPermissions = earlier.st_mode & 07777;
    return factsOf(earlier);
}

void OutputFile::takeAccessOfEarlier() {
    const int fd = fdOf(m_handle);
    const auto owner = static_cast<uid_t>(m_earlierOwner);
    const auto group = static_cast<gid_t>(m_earlierGroup);
    struct stat ours {};
    fstat(fd, &ours);
    if (ours.st_uid != owner || ours.st_gid != group) {
        if (fchown(fd, owner, group) != 0) {
            // Only the superuser may give a file away; the group alone may still be ours to set.
            (void)!fchown(fd, static_cast<uid_t>(-1), group);
        }
    }
#ifdef __linux__
    // The access list, as cp -p keeps it; it sets the permission bits along with it.
    char list[4096];
    const ssize_t size = getxattr(procPathOf(fdOf(m_folder.m_handle), m_earlierName).c_str(),
                                  "system.posix_acl_access", list, sizeof list);
    if (size > 0 &&
        fsetxattr(fd, "system.posix_acl_access", list, static_cast<std::size_t>(size), 0) == 0)
        return;
#endif
    if ((ours.st_mode & 07777) != m_earlierPermissions)
        fchmod(fd, static_cast<mode_t>(m_earlierPermissions));
}

OutputFile::Published OutputFile::giveName(const std::string& name) {
    holdAsLive(fdOf(m_handle));  // before it has any name, so always ours
    const Published linked = linkUnnamed(fdOf(m_handle), fdOf(m_madeIn.m_handle), name, m_error);
    if (linked == Published::Done) m_name = name;
    return linked;
}

OutputFile::Published OutputFile::publish(const std::string& name, bool replace) {
    const int folder = fdOf(m_folder.m_handle);
    if (m_name.empty()) {
        const Published linked = linkUnnamed(fdOf(m_handle), folder, name, m_error);
        if (linked == Published::Done) {
            m_name = name;
            m_published = true;
        }
        return linked;
    }
    const int madeIn = fdOf(m_madeIn.m_handle);
    const std::uint64_t remembered = refusalsKeptFor(m_folder);
    if (g_openMovesRefused.known(remembered)) {
        m_error = systemText(EBUSY);
        return Published::NotWhileOpen;
    }
    const int result = replace
                           ? renameat(madeIn, m_name.c_str(), folder, name.c_str())
                           : moveWithoutReplacing(madeIn, m_name, folder, name, remembered, false);
    if (result != 0) {
        if (errno == EEXIST) return Published::NameTaken;
        m_error = systemText(errno);
        // What an SMB client (smbnetfs) answers for a file it has open; once closed, it moves.
        if (errno == EBUSY || errno == ETXTBSY || errno == EACCES) {
            if (remembered != 0 && errno == EBUSY) g_openMovesRefused.note(remembered);
            return Published::NotWhileOpen;
        }
        return Published::Failed;
    }
    m_name = name;
    m_published = true;
    return Published::Done;
}

OutputFile::Published OutputFile::publishClosed(const std::string& name,
                                                bool replace,
                                                bool reopen) {
    const int folder = fdOf(m_folder.m_handle);
    const int madeIn = fdOf(m_madeIn.m_handle);
    // Looked at while the file is still open, so that a name taken leaves it to be published
    // over that file; the move then asks no more.
    struct stat there {};
    if (!replace && fstatat(folder, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0)
        return Published::NameTaken;
    const bool flushed = fsync(fdOf(m_handle)) == 0;
    const int flushError = errno;
    ::close(fdOf(m_handle));
    m_handle = -1;
    int result = -1;
    if (!flushed) {
        errno = flushError;
    } else {
        result = replace ? renameat(madeIn, m_name.c_str(), folder, name.c_str())
                         : moveWithoutReplacing(madeIn, m_name, folder, name,
                                                refusalsKeptFor(m_folder), true);
    }
    if (result != 0) {
        const Published failed = errno == EEXIST ? Published::NameTaken : Published::Failed;
        m_error = systemText(errno);
        unlinkat(madeIn, m_name.c_str(), 0);  // nothing of ours is left
        return failed;
    }
    m_name = name;
    m_published = true;
    if (!reopen) return Published::Done;
    const int again = openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (again < 0) {
        m_error = systemText(errno);
        return Published::Failed;
    }
    m_handle = again;
    return Published::Done;
}

Leftover::Leftover(Folder& folder, const std::string& name)
    : m_folder(folder), m_name(name), m_handle(-1) {
    const int fd = openat(fdOf(folder.m_handle), name.c_str(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    m_handle = fd;
    struct stat info {};
    if (fstat(fd, &info) != 0) return;
    m_kind = fileKindOf(info.st_mode);
    m_ownedByThisUser = info.st_uid == geteuid();
    m_identity = identityOf(info);
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    m_secondsSinceChange = static_cast<std::int64_t>(now.tv_sec - info.st_ctim.tv_sec);
    m_held = flock(fd, LOCK_EX | LOCK_NB) == 0;
}

Leftover::~Leftover() {
    if (m_handle >= 0) ::close(fdOf(m_handle));
}

bool Leftover::forEachEntry(const std::function<void(const FolderEntry&)>& each) {
    std::string error;
    return m_kind == FileKind::Folder && readEntries(fdOf(m_handle), each, true, error);
}

bool Leftover::removeInside(const std::string& name) {
    return unlinkat(fdOf(m_handle), name.c_str(), 0) == 0;
}

bool Leftover::remove() {
    // Only the very file held: nothing else is ever moved onto a temporary's name, but a name
    // is looked at again all the same.
    const int folder = fdOf(m_folder.m_handle);
    struct stat there {};
    if (!m_held || fstatat(folder, m_name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (identityOf(there) != m_identity) return false;
    return unlinkat(folder, m_name.c_str(), m_kind == FileKind::Folder ? AT_REMOVEDIR : 0) == 0;
}

ScratchFile::ScratchFile() : m_handle(-1) {
#ifdef O_TMPFILE
    const char* folder = std::getenv("TMPDIR");
    if (!folder || !*folder) folder = "/tmp";
    // O_EXCL: it can never be given a name either.
    const int fd = ::open(folder, O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        m_error = systemText(errno);
        return;
    }
    m_handle = fd;
    m_open = true;
#else
    m_error = systemText(ENOTSUP);
#endif
}

ScratchFile::~ScratchFile() {
    if (m_open) ::close(fdOf(m_handle));
}

namespace {

// Calls `step` (pread or pwrite) until all of `count` bytes are through; false with the
// system's words in `error` otherwise (`atEnd`'s where it does no more).
template <typename Byte, typename Step>
bool throughAll(Byte* bytes,
                std::size_t count,
                std::uint64_t at,
                Step step,
                int atEnd,
                std::string& error) {
    while (count > 0) {
        const ssize_t done = step(bytes, count, static_cast<off_t>(at));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            error = systemText(done < 0 ? errno : atEnd);
            return false;
        }
        bytes += done;
        at += static_cast<std::uint64_t>(done);
        count -= static_cast<std::size_t>(done);
    }
    return true;
}

}  // namespace

bool ScratchFile::writeAt(std::uint64_t at, const void* data, std::size_t count) {
    const int fd = fdOf(m_handle);
    return throughAll(
        static_cast<const char*>(data), count, at,
        [fd](const char* bytes, std::size_t n, off_t place) { return pwrite(fd, bytes, n, place); },
        ENOSPC, m_error);
}

bool ScratchFile::readAt(std::uint64_t at, void* buffer, std::size_t count) {
    const int fd = fdOf(m_handle);
    return throughAll(
        static_cast<char*>(buffer), count, at,
        [fd](char* bytes, std::size_t n, off_t place) { return pread(fd, bytes, n, place); }, EIO,
        m_error);
}

}  // namespace kestrin::platform
