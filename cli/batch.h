// Running the conversions of a batch on one or more threads, reporting in input order.
#pragma once

#include <cstddef>
#include <functional>

#include "conversion.h"

namespace kestrin::cli {

// Calls `convert` for each index below `count`, on up to `jobs` threads, and hands every
// result to `report` on the calling thread, in index order, as soon as it and all before
// it are done.
void runBatch(std::size_t count,
              unsigned jobs,
              const std::function<Result(std::size_t)>& convert,
              const std::function<void(std::size_t, const Result&)>& report);

}  // namespace kestrin::cli
