// Running the conversions of a batch on several threads, reporting in input order.
#pragma once

#include <functional>
#include <optional>

#include "conversion.h"
#include "inputs.h"

namespace kestrin::cli {

// Takes inputs from `next` until it has none, converts each with `convert` on up to `jobs`
// threads, and hands every result to `report` on the calling thread, in input order, as soon
// as it and all before it are done. Only a few inputs per thread are taken ahead, so memory
// does not grow with the batch. Inputs that share a key never run at the same time, and run
// in input order, so that the outcome is the one of running them one by one.
void runBatch(const std::function<std::optional<Input>()>& next,
              unsigned jobs,
              const std::function<Result(const Input&)>& convert,
              const std::function<void(const Input&, const Result&)>& report);

}  // namespace kestrin::cli
