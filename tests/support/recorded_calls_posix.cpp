// POSIX side of the seam: this futimens, linked into the test program, comes before the C
// library's, records the call and passes it on.
#include <dlfcn.h>
#include <sys/stat.h>

#include <mutex>

#include "recorded_calls.h"

namespace kestrin::test {

namespace {

std::mutex g_lock;
std::vector<TimesAsked>* g_recording = nullptr;

}  // namespace

bool systemSetsCreationTimes() {
    return false;
}

RecordedTimeCalls::RecordedTimeCalls() {
    std::lock_guard<std::mutex> guard(g_lock);
    g_recording = new std::vector<TimesAsked>;
}

RecordedTimeCalls::~RecordedTimeCalls() {
    std::lock_guard<std::mutex> guard(g_lock);
    delete g_recording;
    g_recording = nullptr;
}

std::vector<TimesAsked> RecordedTimeCalls::calls() const {
    std::lock_guard<std::mutex> guard(g_lock);
    return *g_recording;
}

}  // namespace kestrin::test

extern "C" int futimens(int fd, const struct timespec times[2]) {
    using kestrin::test::g_lock;
    using kestrin::test::g_recording;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        if (g_recording) {
            kestrin::test::TimesAsked asked{};
            asked.lastAccessedLeftAlone = times && times[0].tv_nsec == UTIME_OMIT;
            if (times && times[1].tv_nsec != UTIME_OMIT) asked.lastWritten = times[1].tv_sec;
            g_recording->push_back(asked);
        }
    }
    using Futimens = int (*)(int, const struct timespec*);
    static const auto real = reinterpret_cast<Futimens>(dlsym(RTLD_NEXT, "futimens"));
    return real(fd, times);
}
