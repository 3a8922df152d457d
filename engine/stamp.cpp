// Header time stamping of a converted file.
#include "stamp.h"

#include "platform/platform.h"

namespace kestrin {

static std::optional<platform::UniversalTime> universalTimeOf(const PmpDateTime& record) {
    const CalendarTime local = decodePmpDateTime(record);
    // A record that is no real date is not applied at all, rather than as whatever time a
    // calendar conversion would make of it.
    if (!isValidCalendarTime(local)) return std::nullopt;
    return platform::localToUniversal(local);
}

bool StampFileTimes(const std::string& path,
                    const PmpDateTime& createdAt,
                    const PmpDateTime& modifiedAt) {
    return platform::setFileTimes(path, universalTimeOf(createdAt), universalTimeOf(modifiedAt));
}

}  // namespace kestrin
