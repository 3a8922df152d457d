// The stop request is one lock-free flag, so a signal handler may set it.
#include "stop_request.h"

#include <atomic>

namespace kestrin {

namespace {
std::atomic<bool> g_stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);
}  // namespace

void requestStop() {
    g_stopRequested.store(true);
}

bool stopRequested() {
    return g_stopRequested.load();
}

}  // namespace kestrin
