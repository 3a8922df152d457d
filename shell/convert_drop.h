// The conversion of one drop: its names handed to the engine in the order of the drop.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Called each time more of the drop's files are converted, with how many; false: convert no
// more.
using DropProgress = std::function<bool(std::size_t filesDone)>;

// Converts the dropped names in their order, `progress` told of each file as soon as it is
// written or has failed; once it says stop, the files begun are finished and no other is
// begun. Every output written is on the disk and in place when it returns.
void ConvertDrop(const std::vector<std::string>& names, const DropProgress& progress);
