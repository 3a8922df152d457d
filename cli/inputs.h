// The list of things a run handles, made from the paths on the command line.
#pragma once

#include <string>
#include <vector>

namespace kestrin::cli {

struct Input {
    enum class Kind {
        File,              // a path given by the user, or a PMP file found in a folder
        SkippedFolder,     // a folder given without -r
        UnreadableFolder,  // a folder (or one below it) that could not be listed
    };
    Kind kind;
    std::string path;
};

// Each path in the order given; with `recursive`, each folder is replaced by the regular
// files with PMP names below it, depth first, names sorted byte by byte.
std::vector<Input> collectInputs(const std::vector<std::string>& paths, bool recursive);

}  // namespace kestrin::cli
