// Workers take the next index from a shared counter; the caller prints each result once
// every earlier one is printed, so the report reads the same whatever the number of workers.
#include "batch.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace kestrin::cli {

void runBatch(const std::vector<std::vector<std::string>>& fileKeys,
              unsigned jobs,
              const std::function<Result(std::size_t)>& convert,
              const std::function<void(std::size_t, const Result&)>& report) {
    const std::size_t count = fileKeys.size();
    const std::size_t workerCount = std::min<std::size_t>(jobs, count);
    if (workerCount <= 1) {
        for (std::size_t i = 0; i < count; ++i)
            report(i, convert(i));
        return;
    }

    // For each index, the latest ones before it that share a key; they must finish first.
    std::vector<std::vector<std::size_t>> mustFollow(count);
    std::map<std::string, std::size_t> lastWithKey;
    for (std::size_t i = 0; i < count; ++i) {
        for (const std::string& key : fileKeys[i]) {
            const auto [last, isNew] = lastWithKey.try_emplace(key, i);
            if (!isNew) mustFollow[i].push_back(std::exchange(last->second, i));
        }
    }

    std::mutex lock;
    std::condition_variable changed;
    std::size_t next = 0;
    std::vector<bool> finished(count, false);
    std::vector<std::optional<Result>> results(count);
    auto work = [&] {
        std::unique_lock<std::mutex> guard(lock);
        while (next < count) {
            const std::size_t i = next++;
            // Those indices were taken earlier and wait only for ones earlier still, so this ends.
            changed.wait(guard, [&] {
                return std::all_of(mustFollow[i].begin(), mustFollow[i].end(),
                                   [&](std::size_t before) { return finished[before]; });
            });
            guard.unlock();
            Result result = convert(i);
            guard.lock();
            finished[i] = true;
            results[i] = std::move(result);
            changed.notify_all();
        }
    };
    std::vector<std::thread> workers;
    for (std::size_t w = 0; w < workerCount; ++w) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer workers than asked for still finish the batch
        }
    }
    if (workers.empty()) work();

    for (std::size_t i = 0; i < count; ++i) {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return results[i].has_value(); });
        const Result result = std::move(*results[i]);
        results[i].reset();
        guard.unlock();
        report(i, result);
    }
    for (std::thread& worker : workers)
        worker.join();
}

}  // namespace kestrin::cli
