// The few operating-system file and time calls the engine needs; one implementation per platform.
// Each gives primitives only: what to do when one of them says no is decided above, once.
// Each file is opened once and worked on through its handle; paths are UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "outcome.h"

namespace kestrin::platform {

// A point in universal time, in whole seconds since 1970-01-01 00:00:00 UTC (negative before).
struct UniversalTime {
    std::int64_t secondsSinceEpoch;
};

// How far local time is ahead of universal time at that moment, in seconds; empty if the
// platform cannot tell for that moment.
std::optional<std::int64_t> utcOffsetAt(UniversalTime moment);

// What tells this process and this moment apart from any other, to seed temporary names.
std::uint64_t processAndMoment();

// How many files this process may have open at once, where the system sets a limit.
std::optional<std::size_t> openFilesAllowed();

// Makes room for `count` open files at once, to be called while the process has one thread:
// where the table of open files must grow later, with other threads running, the growth
// waits until every processor has let go of the old table, for tens of milliseconds.
void roomForOpenFiles(std::size_t count);

// Has every thread allocate from one heap, to be called while the process has one thread:
// where each thread keeps a heap of its own, the memory a run holds grows with its threads
// and varies with how their allocations fall.
void oneHeapForAllThreads();

// A path as the folder that holds it and its own name in that folder ("." for a bare name).
struct PathInFolder {
    std::string folder;
    std::string name;
};
PathInFolder splitPath(const std::string& path);

// The name made whole as the system reads it, so that its folder and its own name can be told
// apart: on Windows "C:x" in drive C's current folder, a "\\"-rooted name on the current
// drive, "." and ".." gone and trailing dots and spaces trimmed, as GetFullPathNameW makes it
// (a name already in the long form, or one it cannot make whole, is left as it is). On POSIX
// the name itself, which the system reads as it stands.
std::string wholePath(const std::string& path);

// What a name given on the command line stands for when its last part holds the wildcards
// "*" or "?": on Windows, where cmd and PowerShell pass them on as typed, each program expands
// them itself, and `matches` gets the names in that folder that match as the system matches
// them (letter case aside), with the folder part as given, hidden and system files left out as
// dir leaves them. Failed with the system's words in `error` when the folder cannot be read.
// AsIs for any other name, and for every name on POSIX, where the shell has expanded them.
enum class Expansion { AsIs, Expanded, Failed };
Expansion expandPattern(const std::string& name,
                        std::vector<std::string>& matches,
                        std::string& error);

// What tells a file apart from every other on the machine: its file system (volume serial on
// Windows, device on POSIX) and its number there (file index, inode).
struct FileIdentity {
    std::uint64_t fileSystem;
    std::uint64_t index;

    bool operator==(const FileIdentity& other) const {
        return fileSystem == other.fileSystem && index == other.index;
    }
    bool operator!=(const FileIdentity& other) const { return !(*this == other); }
    bool operator<(const FileIdentity& other) const {
        return fileSystem != other.fileSystem ? fileSystem < other.fileSystem : index < other.index;
    }
};

enum class FileKind { File, Folder, Link, Other, Unknown };

struct FileFacts {
    FileKind kind;
    FileIdentity identity;
};
// What is under `path` and which file it is, following links when `followLinks`; empty with the
// system's words in `error` when it cannot be looked at.
std::optional<FileFacts> lookUp(const std::string& path, bool followLinks, std::string& error);

// What is under a name in a folder, looked at without following a link: nothing, something of
// that kind, or NotKnown where the look failed for another reason. `readOnly`: no write
// permission for anyone (POSIX), the read-only attribute (Windows).
struct NameFacts {
    enum class There { Nothing, Something, NotKnown };
    There there = There::Nothing;
    FileKind kind = FileKind::Unknown;
    bool readOnly = false;
};
// The system's words for a folder found where a file is to be published.
std::string folderInTheWay();

// Whether the system's own lookup of a name ignores its letter case on every file system, as
// Windows's does.
bool lookupsIgnoreCase();

// An entry of a folder's listing. The listing tells its kind and its number where the system
// gives them with the names (Unknown, empty otherwise).
struct FolderEntry {
    std::string name;
    FileKind kind;
    std::optional<std::uint64_t> index;
};
// Whether `c` parts a path into folders and a name ("/"; on Windows "\\" too).
bool isPathSeparator(char c);
// `name` inside `folder`, with the platform's separator.
std::string joinPath(const std::string& folder, const std::string& name);

class Folder;

// How an input is opened. A name given is followed wherever it leads: the user chose it. A name
// a walk found is opened as the file listed or not at all: in the held folder it was listed in
// (`foundIn`), never through a link unless `followLinks`, and only while it is still the file
// listed (`listed`, where known).
struct InputName {
    InputName(std::string name) : path(std::move(name)) {}  // a name given
    InputName(const char* name) : path(name) {}

    std::string path;
    bool followLinks = true;
    std::optional<FileIdentity> listed;
    std::shared_ptr<Folder> foundIn;
};

// A file opened by name for reading as a stream, such as a list of names; null with errno set.
std::FILE* openForReading(const std::string& path);

// An existing regular file, opened for reading without blocking and held with sole access
// until the object ends: no other handle may be open on it (Windows), or none that holds it
// locked or is open for writing (POSIX, as far as the system can tell).
class InputFile {
  public:
    explicit InputFile(const InputName& name);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // How its opening went: ok() when it is open; else why not (CannotOpenInput with the
    // system's words, NotAFile, InUse, or NotAsListed: a walked name that is now a link, or
    // another file than the one listed).
    ConversionResult opened() const {
        return {m_opened, m_opened == Outcome::CannotOpenInput ? m_error : std::string()};
    }
    // The system's words for why the last read failed.
    const std::string& error() const { return m_error; }
    // Taken once the file was open.
    std::uint64_t size() const { return m_size; }

    // Reads up to `count` bytes from `offset`; the number read (0 at the end), or -1 on error.
    std::int64_t readAt(std::uint64_t offset, void* buffer, std::size_t count);
    // Whether anything has opened it for writing since it was opened, where the system tells
    // (a lease); empty elsewhere.
    std::optional<bool> writtenSinceOpen();
    // Its size and last-write time now, through the handle; false when they cannot be read.
    bool sizeAndStampNow(std::uint64_t& size, std::int64_t& stamp);
    // Asks the system to read the whole file ahead of the reads, in as few requests as it
    // makes; only a hint, for where each read is a round trip to a server.
    void readAhead();
    // Its last-write time when it was opened, as sizeAndStampNow gives it.
    std::int64_t stampAtOpen() const { return m_lastWriteStamp; }
    // Lets go of the file once it has been read, before its output is put in place: the
    // output's name may be another link to this very file.
    void close();

  private:
    friend class OutputFile;
    std::intptr_t m_handle;
    Outcome m_opened = Outcome::CannotOpenInput;
    std::string m_error;
    std::uint64_t m_size = 0;
    std::int64_t m_lastWriteStamp = 0;
    unsigned m_permissions = 0;
    bool m_leased = false;  // a writer that opens it meanwhile breaks the lease
};

// The folder outputs are written into, opened once: each name in it is made, linked and moved
// relative to this handle, so a folder moved or replaced by a link meanwhile receives a whole
// file or none, never a part of a batch somewhere else.
class Folder {
  public:
    explicit Folder(const std::string& path);
    // The folder `name` found inside `parent`, opened there without following a link: a link
    // swapped in for it since it was listed is refused, as a name that is not a folder.
    struct Existing {};
    Folder(Folder& parent, const std::string& name, Existing);
    // A new hidden folder of that name inside `parent`, made only if nothing of that name is
    // there (so never through a link), and gone again with the object (on Windows, with the
    // process however it ends) once empty: where a batch's temporary files are made apart.
    Folder(Folder& parent, const std::string& name);
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    bool isOpen() const { return m_open; }
    const std::string& error() const { return m_error; }
    // Why a new folder was not made: something of its name is there.
    bool nameWasTaken() const { return m_nameWasTaken; }
    // Why a folder found was not opened: something else than a folder is under its name now.
    bool wasNotAFolder() const { return m_wasNotAFolder; }

    // Whether each new name in it costs a reading of the whole folder, as under Wine, which
    // looks for a name in any letter case that way: a batch's temporary files are then best
    // made in a small folder of their own.
    bool newNamesAreCostly() const { return m_newNamesAreCostly; }

    // Whether one flush of the whole file system (OutputFile::flushFileSystem) puts every file
    // written into it on the disk. Not so where the system passes the flush to someone else
    // (FUSE, network file systems), nor where it cannot be asked at all.
    bool fileSystemFlushReachesDisk() const { return m_fileSystemFlushReachesDisk; }
    // Which folder it is, where the system tells.
    const std::optional<FileIdentity>& identity() const { return m_identity; }
    // Which file system holds it (0 where the platform does not tell).
    std::uint64_t fileSystemId() const { return m_fileSystemId; }
    // The kind of file system that holds it, by the name the system gives it ("ext4", "vfat",
    // "fuse.fusefat"); empty where the platform does not tell (Windows).
    const std::string& fileSystemType() const { return m_fileSystemType; }
    // Whether a flush of the folder puts the names in it on the disk. A FUSE daemon may never
    // pass it on; there a flush of each file after its name has to carry the name.
    bool folderFlushReachesDisk() const { return m_folderFlushReachesDisk; }
    // Whether what its file system refuses of one output published into it is taken as refused
    // for the later ones, which then do not ask again (each asking of a share is a round trip
    // to its server). Off until the engine says so.
    void rememberRefusals(bool remember) { m_remembersRefusals = remember; }
    bool remembersRefusals() const { return m_remembersRefusals; }
    // Makes the names published in it durable. False with an empty error when the folder may
    // not be flushed through this handle (one the user may write to but not read).
    bool flush(std::string& error);

    // Whether a run on another machine would see the locks this one takes in it: not so on a
    // network or FUSE file system, nor where the system cannot tell.
    bool locksReachEveryRun() const { return m_locksReachEveryRun; }
    // Calls `each` with every entry in it but "." and "..", read through its handle, one at a
    // time; false with the system's words in `error` when it cannot be read.
    bool forEachEntry(const std::function<void(const FolderEntry&)>& each, std::string& error);

    // Whether this process may make a new file in it, as far as the system tells without
    // making one: the folder's permissions or access list, a read-only file system; false
    // with the system's words in `error`.
    bool takesNewFiles(std::string& error);
    // What is under `name` in it now.
    NameFacts lookAt(const std::string& name);
    // What is under `name` in it and which file it is, following a link when `followLinks`;
    // empty where it cannot be looked at.
    std::optional<FileFacts> lookUp(const std::string& name, bool followLinks);

  private:
    friend class InputFile;
    friend class OutputFile;
    friend class Leftover;
    void learnFileSystem();

    std::intptr_t m_handle;
    bool m_open = false;
    bool m_listsFileNumbers = false;
    bool m_locksReachEveryRun = false;
    bool m_nameWasTaken = false;
    bool m_wasNotAFolder = false;
    bool m_newNamesAreCostly = false;
    Folder* m_madeIn = nullptr;  // the parent of a folder made here, which removes it
    std::string m_name;          // its name there
    bool m_fileSystemFlushReachesDisk = false;
    bool m_folderFlushReachesDisk = false;
    std::uint64_t m_fileSystemId = 0;
    std::optional<FileIdentity> m_identity;
    bool m_remembersRefusals = false;
    std::string m_fileSystemType;
    std::string m_path;  // the platform's own spelling of it
    std::string m_error;
};

// What a run may have left under a temporary's name in a held folder, opened through the folder
// without following a link and held by its proof of life: every live run holds that of each
// temporary it made (POSIX: a lock on the file; Windows: the file, and the hidden folder it was
// made in, open without delete sharing), so once held here no live run is using it.
class Leftover {
  public:
    Leftover(Folder& folder, const std::string& name);
    ~Leftover();
    Leftover(const Leftover&) = delete;
    Leftover& operator=(const Leftover&) = delete;

    // Whether it is open and its proof of life taken here.
    bool isHeld() const { return m_held; }
    FileKind kind() const { return m_kind; }
    // Whether the user this process runs as owns it.
    bool isOwnedByThisUser() const { return m_ownedByThisUser; }
    // Seconds since it last changed (its contents, name or attributes).
    std::int64_t secondsSinceChange() const { return m_secondsSinceChange; }
    // A held folder's entries, one at a time (their kinds File, Folder or Other); false when it
    // cannot be read.
    bool forEachEntry(const std::function<void(const FolderEntry&)>& each);
    // Removes a file inside a held folder: one the run that made the folder left.
    bool removeInside(const std::string& name);
    // Removes a held file, or a held folder that is empty, if it is still under its name.
    bool remove();

  private:
    Folder& m_folder;
    std::string m_name;
    std::intptr_t m_handle;
    bool m_held = false;
    FileKind m_kind = FileKind::Unknown;
    bool m_ownedByThisUser = false;
    std::int64_t m_secondsSinceChange = 0;
    FileIdentity m_identity{};
};

// A new file in a held folder, written, stamped and flushed through its handle and published
// under its name in one step once complete. Until then no name it may be given is touched; a
// file never published is gone with the object (and, where the system allows, with the
// process, however it ends).
class OutputFile {
  public:
    static constexpr std::size_t kCopyPiece = 256 * 1024;

    // Published into `folder`; made in `madeIn` (a folder inside it, on the same file system)
    // until then, or in `folder` itself.
    explicit OutputFile(Folder& folder);
    OutputFile(Folder& folder, Folder& madeIn);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    enum class Created { Done, NameTaken, Unsupported, Failed };
    // A file with no name at all, where the system and file system have them. It takes the
    // input's permission bits less the umask, as a new output does.
    Created createUnnamed(const InputFile& source);
    // A file of this name, hidden, made only if no file or link of that name is there.
    Created createExclusive(const std::string& name, const InputFile& source);
    bool isOpen() const;
    // The system's words for the last failure.
    const std::string& error() const { return m_error; }

    // Writes at `at` in the file, whatever was written before: the pieces of a file may be
    // written in any order.
    bool write(std::uint64_t at, const void* data, std::size_t count);
    enum class Copied { Done, InputEnded, ReadFailed, WriteFailed };
    enum class CopyWay { InKernel, ThroughBuffer };
    // Copies `count` bytes of the input from `offset` to `at` in the file: InKernel where the
    // platform can (else as ThroughBuffer), or ThroughBuffer, read into a buffer of kCopyPiece
    // bytes and written from there. The `afterCount` bytes of `after` are written right after
    // the stretch: through the buffer in one write with its last piece, where they fit.
    Copied copyFrom(InputFile& input,
                    std::uint64_t offset,
                    std::uint64_t count,
                    std::uint64_t at,
                    CopyWay way,
                    const std::uint8_t* after = nullptr,
                    std::size_t afterCount = 0);
    // Starts putting that stretch of the file on the disk and returns without waiting for it,
    // so that a flush after a long copy waits for its end only. Does nothing where the system
    // has no such call.
    void startWriteback(std::uint64_t at, std::uint64_t count);
    // An empty time is left as the writing set it; the last-access time is never changed: it
    // is left alone, or with `passAccessTime` passed on as it stands. A file published closed
    // and not opened again has them set by its name, through the held folder.
    bool setTimes(const std::optional<UniversalTime>& created,
                  const std::optional<UniversalTime>& lastWritten);
    void passAccessTime(bool pass) { m_passAccessTime = pass; }
    // Puts its contents and times on the disk.
    bool flush();
    // Puts every file written to its file system on the disk at once (where the system can;
    // elsewhere it does nothing and succeeds), through its folder once the file is closed.
    bool flushFileSystem();

    // What is under `name` in the folder now, remembered for takeAccessOfEarlier.
    NameFacts lookAtEarlier(const std::string& name);
    // Gives this file the access of the file lookAtEarlier last saw (permissions, owner where
    // the process may set it, access list).
    void takeAccessOfEarlier();

    enum class Published { Done, NameTaken, Busy, NotWhileOpen, Failed };
    // Gives the file `name` in its folder in one step, replacing a file there only when
    // `replace`: NameTaken when one is there and may not be replaced; Busy when another program
    // has it open in a way that bars the move for now; NotWhileOpen when the file system will
    // not move a file that is open at all (some network clients). An unnamed file can only
    // take a name nobody has. The handle stays open: the file may yet be flushed.
    Published publish(const std::string& name, bool replace);
    // publish for a file system that will not move an open file: closes the file (flushed
    // first), moves it by name through the held folder and, when `reopen`, opens it again
    // under its new name, so that it can still be flushed. A name that may not be replaced is
    // looked at first: NameTaken then leaves the file open and unmoved. A file that could not
    // be moved once closed is removed.
    Published publishClosed(const std::string& name, bool replace, bool reopen);
    // Gives an unnamed file a temporary name nobody has, from which it can then be published
    // over an earlier file; the name goes with the object unless published. Its proof of life
    // is taken first.
    Published giveName(const std::string& name);
    bool isNamed() const { return !m_name.empty(); }

  private:
    // The part of copyFrom that the kernel can do between the two files, from `offset` on,
    // moving `offset`, `count` and `at` on by what it copied; NotInKernel when it can do no
    // more.
    enum class KernelCopy { Done, NotInKernel, InputEnded, ReadFailed, WriteFailed };
    KernelCopy copyInKernel(InputFile& input,
                            std::uint64_t& offset,
                            std::uint64_t& count,
                            std::uint64_t& at);

    Folder& m_folder;
    Folder& m_madeIn;
    std::intptr_t m_handle;
    std::string m_name;  // empty while it has none
    bool m_published = false;
    bool m_passAccessTime = false;
    std::string m_earlierName;  // as lookAtEarlier saw it
    unsigned m_earlierOwner = 0, m_earlierGroup = 0, m_earlierPermissions = 0;  // POSIX
    // POSIX: its last-access time as it was made, where that was looked at, for setTimes to
    // pass on without asking again (nanoseconds below 0 where not known).
    std::int64_t m_madeAccessSeconds = 0, m_madeAccessNanoseconds = -1;
    // Windows: a second handle on the folder it was made apart in, opened after the file's
    // own, so that when a killed process's handles are closed in order the folder's last one
    // comes after the file, and the emptied folder goes with it.
    std::intptr_t m_madeInKeeper;
    std::string m_error;
};

// A file of the run's own, for what it must remember of every input but need not hold in
// memory: made in the system's folder for temporary files under no name another program can
// open (POSIX), or under a fresh hidden name that goes when it is closed, however the process
// ends (Windows). Not open, with the system's words in error(), where none can be made.
class ScratchFile {
  public:
    ScratchFile();
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    bool isOpen() const { return m_open; }
    const std::string& error() const { return m_error; }
    // Writes all of `count` bytes at `at`.
    bool writeAt(std::uint64_t at, const void* data, std::size_t count);
    // Reads all of `count` bytes from `at`, which were written before.
    bool readAt(std::uint64_t at, void* buffer, std::size_t count);

  private:
    std::intptr_t m_handle;
    bool m_open = false;
    std::string m_error;
};

}  // namespace kestrin::platform
