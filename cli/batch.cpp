// The calling thread lists inputs into a short window; workers take the first one that waits
// for no earlier one; the caller prints the window's front once it is done, so the report
// reads the same whatever the number of workers.
#include "batch.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace kestrin::cli {

namespace {

constexpr std::size_t kAheadPerWorker = 4;

struct Slot {
    Input input;
    bool started = false;
    std::optional<Result> result;
};

bool shareAKey(const Input& a, const Input& b) {
    for (const std::string& key : a.keys) {
        if (std::find(b.keys.begin(), b.keys.end(), key) != b.keys.end()) return true;
    }
    return false;
}

// The first slot not started whose keys no earlier unfinished slot holds.
Slot* startable(std::deque<Slot>& window) {
    for (auto slot = window.begin(); slot != window.end(); ++slot) {
        if (slot->started) continue;
        const bool waits = std::any_of(window.begin(), slot, [&](const Slot& earlier) {
            return !earlier.result && shareAKey(earlier.input, slot->input);
        });
        if (!waits) return &*slot;
    }
    return nullptr;
}

}  // namespace

void runBatch(const std::function<std::optional<Input>()>& next,
              unsigned jobs,
              const std::function<Result(const Input&)>& convert,
              const std::function<void(const Input&, const Result&)>& report) {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Slot> window;  // only this thread adds and removes; references stay valid
    bool allListed = false;
    auto work = [&] {
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            Slot* slot = nullptr;
            bool finished = false;
            changed.wait(guard, [&] {
                slot = startable(window);
                // A slot that waits for an earlier one is still to run: no leaving before it.
                finished = !slot && allListed &&
                           std::all_of(window.begin(), window.end(),
                                       [](const Slot& s) { return s.started; });
                return slot || finished;
            });
            if (finished) return;
            slot->started = true;
            guard.unlock();
            Result result = convert(slot->input);
            guard.lock();
            slot->result = std::move(result);
            changed.notify_all();
        }
    };
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < jobs; ++w) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer workers than asked for still finish the batch
        }
    }
    const std::size_t ahead = kAheadPerWorker * std::max<std::size_t>(workers.size(), 1);

    for (;;) {
        while (!allListed && window.size() < ahead) {
            std::optional<Input> input = next();  // reads folders: not under the lock
            std::lock_guard<std::mutex> guard(lock);
            if (input) {
                window.push_back(Slot{std::move(*input), false, std::nullopt});
            } else {
                allListed = true;
            }
            changed.notify_all();
        }
        std::unique_lock<std::mutex> guard(lock);
        if (window.empty()) break;
        if (workers.empty() && !window.front().result) {
            // No thread could be started: convert here, in order.
            guard.unlock();
            Result result = convert(window.front().input);
            guard.lock();
            window.front().result = std::move(result);
        }
        changed.wait(guard, [&] { return window.front().result.has_value(); });
        Slot done = std::move(window.front());
        window.pop_front();
        guard.unlock();
        report(done.input, *done.result);
    }
    for (std::thread& worker : workers)
        worker.join();
}

}  // namespace kestrin::cli
