// Workers take the next index from a shared counter; the caller prints each result once
// every earlier one is printed, so the report reads the same whatever the number of workers.
#include "batch.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kestrin::cli {

void runBatch(std::size_t count,
              unsigned jobs,
              const std::function<Result(std::size_t)>& convert,
              const std::function<void(std::size_t, const Result&)>& report) {
    const std::size_t workerCount = std::min<std::size_t>(jobs, count);
    if (workerCount <= 1) {
        for (std::size_t i = 0; i < count; ++i)
            report(i, convert(i));
        return;
    }

    std::vector<std::optional<Result>> results(count);
    std::mutex lock;
    std::condition_variable resultArrived;
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < count; i = next++) {
            Result result = convert(i);
            {
                std::lock_guard<std::mutex> guard(lock);
                results[i] = std::move(result);
            }
            resultArrived.notify_one();
        }
    };
    std::vector<std::thread> workers;
    for (std::size_t w = 0; w < workerCount; ++w)
        workers.emplace_back(work);

    for (std::size_t i = 0; i < count; ++i) {
        std::unique_lock<std::mutex> guard(lock);
        resultArrived.wait(guard, [&] { return results[i].has_value(); });
        const Result result = std::move(*results[i]);
        results[i].reset();
        guard.unlock();
        report(i, result);
    }
    for (std::thread& worker : workers)
        worker.join();
}

}  // namespace kestrin::cli
