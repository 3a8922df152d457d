// What the run does with one input, and the verdict it reports for it.
#pragma once

#include <string>

#include "inputs.h"
#include "options.h"

namespace kestrin::cli {

struct Result {
    enum class Verdict { Converted, Skipped, Failed };
    Verdict verdict;
    std::string output;  // the file written (or, in a dry run, that would be)
    const char* reason;  // plain words for a skip or a failure
};

// Converts one input as the options ask. Safe to call from several threads at once.
Result convertInput(const Input& input, const Options& options);

// The file an input would write, in one absolute spelling, so that inputs that write the
// same file can be found; empty when it writes nothing.
std::string outputKey(const Input& input, const Options& options);

}  // namespace kestrin::cli
