// What the run does with one input, and the verdict it reports for it.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "convert.h"
#include "inputs.h"
#include "options.h"
#include "output_registry.h"

namespace kestrin::cli {

struct Result {
    enum class Verdict { Converted, Skipped, Failed, Stopped };
    Result(Verdict what, std::string why = {}, std::string note = {})
        : verdict(what), reason(std::move(why)), warning(std::move(note)) {}

    Verdict verdict;
    std::string reason;   // plain words for a skip or a failure
    std::string warning;  // plain words for what the user should know of the file
};

// The file that the options make of `path`, a name given (`named`) or found in a folder: the
// full conversion's ".jpg", the plain one's ".JPG", or for --restore the ".PMP" beside an
// output; or why the name is none of those.
OutputName outputNameOf(const std::string& path, const Options& options, bool named);

// Converts one input as the options ask, unless an earlier input of the run wrote the same
// output. Safe to call from several threads at once for inputs that share no key.
Result convertInput(const Input& input, const Options& options, OutputRegistry& registry);

// The two ends of convertInput, for conversions finished later in a group; the caller holds
// the registry's lock. Why an earlier input of the run keeps this one from its output, if so:
std::optional<Result> refusalOf(const Input& input);
// The verdict on a file's conversion; a converted output is recorded as this input's.
Result resultOf(const Input& input, const ConversionResult& result, const Options& options);

}  // namespace kestrin::cli
