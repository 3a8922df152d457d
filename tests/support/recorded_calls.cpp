// The recording of the seam, shared by both platforms' hooks.
#include "recorded_calls.h"

#include <mutex>

namespace kestrin::test {

namespace {

// Collects hooked time calls in one process-wide list that exists only while a RecordedTimeCalls
// object lives. This lock guards both the pointer and the list, since hooked calls can come from
// other threads.
std::mutex g_lock;
std::vector<TimesAsked>* g_recording = nullptr;

}  // namespace

RecordedTimeCalls::RecordedTimeCalls() {
    std::lock_guard<std::mutex> guard(g_lock);
    g_recording = new std::vector<TimesAsked>;
    hookTimeCalls(true);
}

RecordedTimeCalls::~RecordedTimeCalls() {
    std::lock_guard<std::mutex> guard(g_lock);
    hookTimeCalls(false);
    delete g_recording;
    g_recording = nullptr;
}

std::vector<TimesAsked> RecordedTimeCalls::calls() const {
    std::lock_guard<std::mutex> guard(g_lock);
    // Returns a copy, so calls recorded later do not alter what the test holds.
    return *g_recording;
}

void recordTimesAsked(const TimesAsked& asked) {
    std::lock_guard<std::mutex> guard(g_lock);
    // Null for a call that reached the hook but got the lock only after the destructor had removed
    // the list.
    if (g_recording) g_recording->push_back(asked);
}

}  // namespace kestrin::test
