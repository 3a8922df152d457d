// POSIX implementation of the engine's file and time calls, for the native build.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "fresh_name.h"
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

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::uint64_t processAndMoment() {
    static const pid_t process = getpid();
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return (static_cast<std::uint64_t>(process) << 32) ^ static_cast<std::uint64_t>(now.tv_nsec);
}

// A short read lease: the kernel grants it only while no other process has the file open for
// writing, the nearest POSIX has to an open that refuses a writer still busy with the file.
// A writer that opens the file meanwhile waits until the lease ends with our read.
bool refusesLease(int fd) {
#ifdef __linux__
    // The lease's break notice would otherwise be SIGIO, whose default ends the process;
    // SIGURG is ignored by default and the writer waits for our close all the same.
    fcntl(fd, F_SETSIG, SIGURG);
    if (fcntl(fd, F_SETLEASE, F_RDLCK) == 0) return false;
    // Only the file's owner may take a lease; for anyone else the lock alone has to do.
    return errno == EAGAIN;
#else
    (void)fd;
    return false;
#endif
}

bool writeAll(int fd, const std::uint8_t* data, std::size_t count, std::string& error) {
    while (count > 0) {
        const ssize_t written = ::write(fd, data, count);
        if (written < 0) {
            if (errno == EINTR) continue;
            error = systemText(errno);
            return false;
        }
        data += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

std::optional<std::int64_t> utcOffsetAt(UniversalTime moment) {
    const std::time_t seconds = static_cast<std::time_t>(moment.secondsSinceEpoch);
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr) return std::nullopt;
    return static_cast<std::int64_t>(local.tm_gmtoff);
}

InputFile::InputFile(const std::string& path) : m_handle(-1) {
    // Non-blocking, so that a FIFO put in the file's place cannot hold up the open.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        m_error = systemText(errno);
        return;
    }
    m_handle = fd;
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        m_error = systemText(errno);
        return;
    }
    // Opening a folder for reading succeeds on POSIX, so the type is tested on the handle.
    if (!S_ISREG(info.st_mode)) {
        m_state = State::NotAFile;
        return;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || refusesLease(fd)) {
        m_state = State::InUse;
        return;
    }
    m_size = static_cast<std::uint64_t>(info.st_size);
    m_lastWriteStamp = stampOf(info);
    m_permissions = info.st_mode & 0777;
    m_state = State::Open;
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

bool InputFile::unchangedSinceOpen() {
    struct stat info {};
    if (fstat(fdOf(m_handle), &info) != 0) return false;
    return static_cast<std::uint64_t>(info.st_size) == m_size && stampOf(info) == m_lastWriteStamp;
}

OutputFile::OutputFile(const std::string& target, const InputFile& source)
    : m_target(target), m_handle(-1) {
    const std::string folder = folderOf(target) + "/";
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = folder + freshName(processAndMoment());
        // O_EXCL with O_NOFOLLOW: a name someone planted, a link included, is never opened.
        const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            static_cast<mode_t>(source.m_permissions));
        if (fd >= 0) {
            m_handle = fd;
            m_temporary = candidate;
            break;
        }
        if (errno != EEXIST) {
            m_error = systemText(errno);
            return;
        }
    }
    if (m_handle < 0) {
        m_error = systemText(EEXIST);
        return;
    }
    // A replaced output keeps who may read it: a private photo stays private.
    struct stat earlier {};
    if (lstat(target.c_str(), &earlier) == 0 && S_ISREG(earlier.st_mode)) {
        // rename() would replace a write-protected file whenever the folder is writable, and
        // permission bits do not stop the superuser at all; its owner meant it to stay.
        m_targetReadOnly = (earlier.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
        if (fchown(fdOf(m_handle), earlier.st_uid, earlier.st_gid) != 0) {
            // Only the superuser may give a file away; the group alone may still be ours to set.
            (void)!fchown(fdOf(m_handle), static_cast<uid_t>(-1), earlier.st_gid);
        }
        fchmod(fdOf(m_handle), earlier.st_mode & 07777);
    }
}

OutputFile::~OutputFile() {
    if (m_handle >= 0) ::close(fdOf(m_handle));
    if (!m_temporary.empty()) unlink(m_temporary.c_str());
}

bool OutputFile::isOpen() const {
    return m_handle >= 0;
}

bool OutputFile::write(const void* data, std::size_t count) {
    return writeAll(fdOf(m_handle), static_cast<const std::uint8_t*>(data), count, m_error);
}

OutputFile::KernelCopy OutputFile::copyInKernel(InputFile& input,
                                                std::uint64_t& offset,
                                                std::uint64_t& count) {
#ifdef __linux__
    // The kernel copies between the files without the bytes passing through this process.
    while (count > 0) {
        off_t from = static_cast<off_t>(offset);
        const std::size_t piece = count < (1u << 30) ? static_cast<std::size_t>(count) : (1u << 30);
        const ssize_t copied =
            copy_file_range(fdOf(input.m_handle), &from, fdOf(m_handle), nullptr, piece, 0);
        if (copied > 0) {
            offset += static_cast<std::uint64_t>(copied);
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
    return KernelCopy::NotInKernel;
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
    times[1].tv_sec = lastWritten ? static_cast<std::time_t>(lastWritten->secondsSinceEpoch) : 0;
    times[1].tv_nsec = lastWritten ? 0 : UTIME_OMIT;
    if (futimens(fdOf(m_handle), times) != 0) {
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

OutputFile::Placed OutputFile::moveIntoPlace(Replace replace) {
    if (m_targetReadOnly) return Placed::TargetReadOnly;
    const int fd = fdOf(m_handle);
    m_handle = -1;
    if (::close(fd) != 0) {
        m_error = systemText(errno);
        return Placed::Failed;
    }
    if (replace == Replace::Never) {
        if (renameat2(AT_FDCWD, m_temporary.c_str(), AT_FDCWD, m_target.c_str(),
                      RENAME_NOREPLACE) != 0) {
            if (errno == EEXIST) return Placed::TargetExists;
            m_error = systemText(errno);
            return Placed::Failed;
        }
    } else if (rename(m_temporary.c_str(), m_target.c_str()) != 0) {
        m_error = systemText(errno);
        return Placed::Failed;
    }
    m_temporary.clear();
    return Placed::Done;
}

bool flushTogether(const std::vector<OutputFile*>& files, std::string& error) {
    if (files.size() == 1) {
        const bool flushed = files[0]->flush();
        if (!flushed) error = files[0]->error();
        return flushed;
    }
#ifdef __linux__
    // One flush of each file system holding them: the writing of every file goes out together
    // and one journal commit covers them all, where a flush a file would commit once each.
    std::vector<dev_t> flushed;
    for (OutputFile* file : files) {
        struct stat info {};
        if (fstat(fdOf(file->m_handle), &info) != 0) {
            error = systemText(errno);
            return false;
        }
        if (std::find(flushed.begin(), flushed.end(), info.st_dev) != flushed.end()) continue;
        if (syncfs(fdOf(file->m_handle)) != 0) {
            error = systemText(errno);
            return false;
        }
        flushed.push_back(info.st_dev);
    }
    return true;
#else
    for (OutputFile* file : files) {
        if (!file->flush()) {
            error = file->error();
            return false;
        }
    }
    return true;
#endif
}

TargetLook lookAtTarget(const std::string& target, std::string& error) {
    // The effective ids, as the creation of the temporary file uses them; a read-only file
    // system says so here too.
    if (faccessat(AT_FDCWD, folderOf(target).c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        error = systemText(errno);
        return TargetLook::FolderRefuses;
    }
    struct stat earlier {};
    if (lstat(target.c_str(), &earlier) != 0) return TargetLook::Free;
    if (S_ISDIR(earlier.st_mode)) {
        error = systemText(EISDIR);  // what rename() says of a file moved onto a folder
        return TargetLook::InTheWay;
    }
    // The same rule as the temporary file's creation applies: no write bit, no replacing.
    if (S_ISREG(earlier.st_mode) && (earlier.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        return TargetLook::ReadOnlyFile;
    }
    return TargetLook::EarlierFile;
}

bool flushFolderOf(const std::string& path, std::string& error) {
    // A new name is on the disk only once its folder is.
    const int folder = open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        error = systemText(errno);
        return false;
    }
    const bool flushed = fsync(folder) == 0 || errno == EINVAL;
    if (!flushed) error = systemText(errno);
    ::close(folder);
    return flushed;
}

}  // namespace kestrin::platform
