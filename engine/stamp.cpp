// Header time stamping of a converted file.
#include "stamp.h"

#include "local_time.h"

namespace kestrin {

static std::optional<platform::UniversalTime> universalTimeOf(const PmpDateTime& record) {
    const CalendarTime local = decodePmpDateTime(record);
    // A record that is no real date is not applied at all, rather than as whatever time a
    // calendar conversion would make of it.
    if (!isValidCalendarTime(local)) return std::nullopt;
    return universalFromLocal(local);
}

bool StampFileTimes(platform::OutputFile& output,
                    const PmpDateTime& createdAt,
                    const PmpDateTime& modifiedAt) {
    return output.setTimes(universalTimeOf(createdAt), universalTimeOf(modifiedAt));
}

}  // namespace kestrin
