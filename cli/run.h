// The run of a batch: workers write the conversions, one publisher puts them onto the disk a
// group at a time, and the calling thread lists the inputs and reports them in input order.
#pragma once

#include <functional>
#include <optional>

#include "conversion.h"
#include "inputs.h"
#include "options.h"
#include "output_registry.h"

namespace kestrin::cli {

// Takes inputs from `next` until it has none and converts each as the options ask, on
// `options.jobs` workers (at least one), while a thread of its own opens the next few inputs
// and begins their outputs ahead of them. Every written output goes to one publisher, which puts
// the longest run of written outputs that waits for no unwritten one onto the disk together,
// while the workers write the next: a flush as the file system needs, each output published
// in input order, each folder flushed once. Each input is handed to `report` on the calling
// thread, in input order, only once its output is on the disk and in place. An input that
// shares a key with one not yet finished (the same input or output file) waits for it, so the
// outcome is the one of running them one by one. Only a few groups are taken ahead, so memory
// does not grow with the batch.
void runInputs(const std::function<std::optional<Input>()>& next,
               const Options& options,
               OutputRegistry& registry,
               const std::function<void(const Input&, const Result&)>& report);

}  // namespace kestrin::cli
