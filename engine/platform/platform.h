// The few operating-system file and time calls the engine needs; one implementation per platform.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "../pmp_format.h"

namespace kestrin::platform {

// A point in universal time, in whole seconds since 1970-01-01 00:00:00 UTC (negative before).
struct UniversalTime {
    std::int64_t secondsSinceEpoch;
};

// Size of an existing regular file, taken while holding the file with sole access.
// Empty when the file cannot be opened that way, is not a regular file, or its size does
// not fit 32 bits or equals 0xFFFFFFFF (which a 32-bit probe cannot tell from failure).
std::optional<std::uint32_t> probeFileSize(const std::string& path);

// Turns a valid local calendar time into universal time with the time-zone rules of that
// date, daylight saving included. Empty if the platform cannot represent the time.
std::optional<UniversalTime> localToUniversal(const CalendarTime& local);

// Sets the creation and last-write times of an existing file; an empty time is left alone,
// and so is the last-access time. Returns whether the file could be opened for it.
bool setFileTimes(const std::string& path,
                  const std::optional<UniversalTime>& created,
                  const std::optional<UniversalTime>& lastWritten);

// Moves a finished file over its target name in one step, replacing any earlier file unless
// that file is marked read-only (whoever runs the program: the superuser too, and Wine's
// read-only attribute, which binds nothing when run as root).
bool replaceFile(const std::string& from, const std::string& to);

}  // namespace kestrin::platform
