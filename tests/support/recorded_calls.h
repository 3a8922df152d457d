// A seam at the system calls that set an output's times: a test sees what the engine asked of
// the system itself, where no file system here could show it (a creation time, under Wine or
// on Linux).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace kestrin::test {

// One call that set a file's times, in seconds since 1970-01-01 UTC; empty for a time the
// call left alone. The creation time is always empty where the system has no call to set it.
struct TimesAsked {
    std::optional<std::int64_t> created;
    std::optional<std::int64_t> lastWritten;
    bool lastAccessedLeftAlone;
};

// Whether the system has a call that sets a file's creation time (Windows; not POSIX).
bool systemSetsCreationTimes();

// Records every such call of this process while the object lives; one at a time.
class RecordedTimeCalls {
  public:
    RecordedTimeCalls();
    ~RecordedTimeCalls();
    RecordedTimeCalls(const RecordedTimeCalls&) = delete;
    RecordedTimeCalls& operator=(const RecordedTimeCalls&) = delete;

    std::vector<TimesAsked> calls() const;
};

// The two platform halves of the seam: the hook into the system call, put in and taken out by
// RecordedTimeCalls, hands each call to recordTimesAsked.
void hookTimeCalls(bool on);
void recordTimesAsked(const TimesAsked& asked);

}  // namespace kestrin::test
