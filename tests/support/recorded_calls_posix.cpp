// POSIX side of the seam: this futimens, linked into the test program, comes before the C
// library's, records the call and passes it on.
#include <dlfcn.h>
#include <sys/stat.h>

#include <atomic>

#include "recorded_calls.h"

namespace kestrin::test {

namespace {

std::atomic<bool> g_hooked{false};

}  // namespace

bool systemSetsCreationTimes() {
    return false;
}

void hookTimeCalls(bool on) {
    g_hooked = on;
}

}  // namespace kestrin::test

extern "C" int futimens(int fd, const struct timespec times[2]) {
    if (kestrin::test::g_hooked) {
        kestrin::test::TimesAsked asked{};
        asked.lastAccessedLeftAlone = times && times[0].tv_nsec == UTIME_OMIT;
        if (times && times[1].tv_nsec != UTIME_OMIT) asked.lastWritten = times[1].tv_sec;
        kestrin::test::recordTimesAsked(asked);
    }
    using Futimens = int (*)(int, const struct timespec*);
    static const auto real = reinterpret_cast<Futimens>(dlsym(RTLD_NEXT, "futimens"));
    return real(fd, times);
}
