// The drop's names, one after the other, through the engine's batch of a drop.
#include "convert_drop.h"

#include "convert.h"

void ConvertDrop(const std::vector<std::string>& names, const DropProgress& progress) {
    kestrin::DropBatch batch;
    for (const std::string& name : names) {
        // Each outcome is the file's own; the window reports none of them.
        batch.add(name);
        if (!progress(1)) break;
    }
    // What was written goes onto the disk before the drop is over, after a stop too.
    batch.finish();
}
