// One rule for local times around clock changes, whatever the platform's own calls would pick.
#include "local_time.h"

namespace kestrin {

namespace {

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(std::int64_t year, int month, int day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

constexpr std::int64_t kDay = 86400;

}  // namespace

std::optional<platform::UniversalTime> universalFromLocal(const CalendarTime& local) {
    // The wall-clock reading as if it were universal time; the answer lies within a day of it.
    const std::int64_t wall = daysFromCivil(local.year, local.month, local.day) * kDay +
                              local.hour * 3600 + local.minute * 60 + local.second;
    const auto offsetBefore = platform::utcOffsetAt({wall - kDay});
    const auto offsetAfter = platform::utcOffsetAt({wall + kDay});
    if (!offsetBefore || !offsetAfter) return std::nullopt;

    std::optional<std::int64_t> earliest;
    for (const std::int64_t offset : {*offsetBefore, *offsetAfter}) {
        const std::int64_t candidate = wall - offset;
        const auto offsetThere = platform::utcOffsetAt({candidate});
        if (offsetThere && *offsetThere == offset && (!earliest || candidate < *earliest)) {
            earliest = candidate;
        }
    }
    // No offset gives that reading: the clock jumped over it.
    return platform::UniversalTime{earliest ? *earliest : wall - *offsetBefore};
}

}  // namespace kestrin
