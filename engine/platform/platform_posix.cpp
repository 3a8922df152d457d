// POSIX implementation of the engine's file and time calls, for the native build.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "platform.h"

namespace kestrin::platform {

namespace {

// Closes a descriptor on every path out of a function.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
};

}  // namespace

std::optional<std::uint32_t> probeFileSize(const std::string& path) {
    // O_NONBLOCK keeps a FIFO from blocking the open; such a file is refused below anyway.
    Descriptor file{open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0) return std::nullopt;
    struct stat info {};
    // Opening a folder for reading succeeds on POSIX, so the type must be tested here.
    if (fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    // POSIX has no open that refuses sharing. The nearest honest form is an exclusive advisory
    // lock: a file that another program holds locked is refused, but a plain open elsewhere
    // does not stop the conversion.
    if (flock(file.fd, LOCK_EX | LOCK_NB) != 0) return std::nullopt;
    if (info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) >= 0xFFFFFFFFu) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(info.st_size);
}

std::optional<UniversalTime> localToUniversal(const CalendarTime& local) {
    std::tm fields{};
    fields.tm_year = local.year - 1900;
    fields.tm_mon = local.month - 1;
    fields.tm_mday = local.day;
    fields.tm_hour = local.hour;
    fields.tm_min = local.minute;
    fields.tm_sec = local.second;
    fields.tm_isdst = -1;  // let the zone's rules for that date decide on daylight saving
    errno = 0;
    const std::time_t seconds = std::mktime(&fields);
    if (seconds == static_cast<std::time_t>(-1) && errno != 0) return std::nullopt;
    return UniversalTime{static_cast<std::int64_t>(seconds)};
}

bool setFileTimes(const std::string& path,
                  const std::optional<UniversalTime>& created,
                  const std::optional<UniversalTime>& lastWritten) {
    // POSIX cannot set a creation (birth) time, so the created record is not applied here;
    // the last-write time is set in any case.
    (void)created;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // last access stays as it is
    if (lastWritten) {
        times[1].tv_sec = static_cast<std::time_t>(lastWritten->secondsSinceEpoch);
        times[1].tv_nsec = 0;
    } else {
        times[1].tv_sec = 0;
        times[1].tv_nsec = UTIME_OMIT;
    }
    Descriptor file{open(path.c_str(), O_WRONLY | O_CLOEXEC)};
    if (file.fd < 0) return false;
    return futimens(file.fd, times) == 0;
}

bool replaceFile(const std::string& from, const std::string& to) {
    // rename() would replace a write-protected file whenever the folder is writable, and
    // permission bits do not stop the superuser at all; its owner meant it to stay.
    struct stat existing {};
    if (stat(to.c_str(), &existing) == 0 &&
        (existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        return false;
    }
    return std::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace kestrin::platform
