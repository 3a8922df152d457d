// Local calendar times recorded by the camera, turned into universal time.
#pragma once

#include <optional>

#include "platform/platform.h"
#include "pmp_format.h"

namespace kestrin {

// Reads a valid local time with the offset the local zone had at that date. Around a clock
// change both platforms take one rule: a time that occurs twice is its first occurrence, and
// a time that was skipped is read with the offset in force before the change.
std::optional<platform::UniversalTime> universalFromLocal(const CalendarTime& local);

}  // namespace kestrin
