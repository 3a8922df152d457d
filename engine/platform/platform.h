// The few operating-system file and time calls the engine needs; one implementation per platform.
// Each file is opened once and worked on through its handle; paths are UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrin::platform {

// A point in universal time, in whole seconds since 1970-01-01 00:00:00 UTC (negative before).
struct UniversalTime {
    std::int64_t secondsSinceEpoch;
};

// How far local time is ahead of universal time at that moment, in seconds; empty if the
// platform cannot tell for that moment.
std::optional<std::int64_t> utcOffsetAt(UniversalTime moment);

// An existing regular file, opened for reading without blocking and held with sole access
// until the object ends: no other handle may be open on it (Windows), or none that holds it
// locked or is open for writing (POSIX, as far as the system can tell).
class InputFile {
  public:
    enum class State { Open, CannotOpen, NotAFile, InUse };

    explicit InputFile(const std::string& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    State state() const { return m_state; }
    // The system's words for why it is not open, or why the last read failed.
    const std::string& error() const { return m_error; }
    // Taken once the file was open.
    std::uint64_t size() const { return m_size; }

    // Reads up to `count` bytes from `offset`; the number read (0 at the end), or -1 on error.
    std::int64_t readAt(std::uint64_t offset, void* buffer, std::size_t count);
    // Whether its size and last-write time are still what they were when it was opened.
    bool unchangedSinceOpen();
    // Lets go of the file once it has been read, before its output is moved into place:
    // the output's name may be another link to this very file.
    void close();

  private:
    friend class OutputFile;
    std::intptr_t m_handle;
    State m_state = State::CannotOpen;
    std::string m_error;
    std::uint64_t m_size = 0;
    std::int64_t m_lastWriteStamp = 0;
    unsigned m_permissions = 0;
};

// A new file beside its target under a fresh hidden name, created exclusively (so never
// through a link, never another writer's file), and moved over the target once complete.
// Until then the target is untouched; a file not moved into place is removed again.
class OutputFile {
  public:
    static constexpr std::size_t kCopyPiece = 256 * 1024;

    // A new output takes the input's permission bits less the umask; a replaced one keeps
    // the earlier output's (and its owner, where the process may set it).
    OutputFile(const std::string& target, const InputFile& source);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool isOpen() const;
    // The system's words for the last failure.
    const std::string& error() const { return m_error; }

    bool write(const void* data, std::size_t count);
    enum class Copied { Done, InputEnded, ReadFailed, WriteFailed };
    // Copies `count` bytes of the input from `offset`, in the kernel where the platform can,
    // else through a buffer of kCopyPiece bytes.
    Copied copyFrom(InputFile& input, std::uint64_t offset, std::uint64_t count);
    // An empty time is left as the writing set it; the last-access time is never set.
    bool setTimes(const std::optional<UniversalTime>& created,
                  const std::optional<UniversalTime>& lastWritten);
    // Puts contents and times on the disk.
    bool flush();

    enum class Placed { Done, TargetReadOnly, TargetExists, Failed };
    enum class Replace { Allowed, Never };
    // Moves the file to the target name in one step. An earlier file there is replaced unless
    // it is marked read-only (whoever runs the program: the superuser too), or is kept whatever
    // it is when `replace` is Never. The move is durable once flushFolderOf(target) succeeds.
    Placed moveIntoPlace(Replace replace = Replace::Allowed);

    const std::string& target() const { return m_target; }

  private:
    // The part of copyFrom that the kernel can do between the two files, from `offset` on,
    // moving `offset` and `count` on by what it copied; NotInKernel when it can do no more.
    enum class KernelCopy { Done, NotInKernel, InputEnded, ReadFailed, WriteFailed };
    KernelCopy copyInKernel(InputFile& input, std::uint64_t& offset, std::uint64_t& count);

    friend bool flushTogether(const std::vector<OutputFile*>& files, std::string& error);
    std::string m_target;
    std::string m_temporary;
    std::intptr_t m_handle;
    std::string m_error;
    bool m_targetReadOnly = false;  // seen when the file was created, where that is cheaper
};

// What stands at an output's name before anything is written for it, and whether its folder
// takes a new file; `error` gets the system's words for a folder in the way or a folder that
// takes none. NotKnown where the platform would need a lookup of its own that the move makes
// anyway.
enum class TargetLook { Free, EarlierFile, ReadOnlyFile, InTheWay, FolderRefuses, NotKnown };
TargetLook lookAtTarget(const std::string& target, std::string& error);

// Puts the contents and times of many files on the disk at once, far cheaper than a flush of
// each where the system can flush a whole file system in one go.
bool flushTogether(const std::vector<OutputFile*>& files, std::string& error);

// Makes the names moved into the folder of `path` durable (a no-op where the move already is).
bool flushFolderOf(const std::string& path, std::string& error);

}  // namespace kestrin::platform
