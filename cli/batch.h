// Running the conversions of a batch on one or more threads, reporting in input order.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "conversion.h"

namespace kestrin::cli {

// Calls `convert` for each index of `fileKeys`, on up to `jobs` threads, and hands every
// result to `report` on the calling thread, in index order, as soon as it and all before
// it are done. Indices that share a key (name the same file) never run at the same time,
// and run in index order, so that the outcome is the one of running them one by one.
void runBatch(const std::vector<std::vector<std::string>>& fileKeys,
              unsigned jobs,
              const std::function<Result(std::size_t)>& convert,
              const std::function<void(std::size_t, const Result&)>& report);

}  // namespace kestrin::cli
