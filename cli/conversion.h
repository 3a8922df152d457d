// What the run does with one input, and the verdict it reports for it.
#pragma once

#include <string>
#include <vector>

#include "inputs.h"
#include "options.h"

namespace kestrin::cli {

struct Result {
    enum class Verdict { Converted, Skipped, Failed };
    Verdict verdict;
    std::string output;  // the file written (or, in a dry run, that would be)
    std::string reason;  // plain words for a skip or a failure
};

// Converts one input as the options ask. Safe to call from several threads at once.
Result convertInput(const Input& input, const Options& options);

// Names for the files an input reads and writes, equal for two inputs exactly when they
// touch the same file: the input by its file identity (links give one file many paths),
// the output by one absolute spelling of its path. None for what writes nothing.
std::vector<std::string> fileKeys(const Input& input, const Options& options);

}  // namespace kestrin::cli
