// The drop's names, one after the other, through the full conversion.
#include "convert_drop.h"

#include "convert.h"

void ConvertDrop(const std::vector<std::string>& names, const DropProgress& progress) {
    for (const std::string& name : names) {
        // Each outcome is the file's own; the window reports none of them.
        kestrin::ConvertDroppedPmp(name);
        if (!progress(1)) return;
    }
}
