// The one batch of every front end: inputs begun ahead, written by workers and put onto the
// disk a group at a time while the next group is written, handed back in input order.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "write_beside.h"

namespace kestrin {

// A group goes to the disk once this many outputs are written; more than that, up to the
// largest group, go with it where they were written while the last flush took its time: a
// slow disk is then flushed less often.
constexpr std::size_t kGroupToStart = 128;
constexpr std::size_t kLargestGroup = 192;

// One input of a batch, as the front end that made it knows it. Its steps run on the batch's
// threads, never two of one input at once.
class BatchInput {
  public:
    virtual ~BatchInput() = default;

    // Opens the input and begins its output; none when nothing is to be written, the input's
    // result given already. A begun output without an input or file is final: its result is
    // `prepared.result`.
    virtual std::optional<BegunOutput> begin(HeldFolders& folders) = 0;
    // The result of its output once final: Converted only once it is on the disk and in place,
    // Stopped for an input the batch was told to leave before it began it.
    virtual void settle(const ConversionResult& result) = 0;

    // Names for what it touches (its input file, its output) that two inputs share exactly
    // when they must not run at the same time: the later waits until the earlier is final.
    std::vector<std::string> keys;
};

// What the batch is given its inputs by, and hands them back to.
class BatchFront {
  public:
    virtual ~BatchFront() = default;

    // The next input, or none once there are no more; on the thread that runs the batch.
    virtual std::unique_ptr<BatchInput> next() = 0;
    // Told on a worker's thread each time it is done with an input (its output written, not
    // yet on the disk, or its result final), by several workers at once; false: begin no more
    // inputs. Those begun go on to the disk, the ones not begun are settled Stopped.
    virtual bool wrote() { return true; }
    // Each input once settled, in input order, on the thread that runs the batch.
    virtual void report(BatchInput& input) = 0;
};

// Takes inputs from the front until it has none and writes each on `workers` threads (at
// least one), while a thread of its own begins the next few inputs ahead of them. The longest
// run of written outputs that waits for no unwritten one goes onto the disk together while the
// workers write the next: a flush as the file system needs, each output published in input
// order, each folder flushed once, the names made durable by the next group's flush. Only a few
// groups are taken ahead, so memory does not grow with the batch. Once it returns every input
// is settled and reported, and nothing is left of an output not put in place.
void runBatch(BatchFront& front, unsigned workers);

}  // namespace kestrin
