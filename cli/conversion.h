// What the run does with one input, and the verdict it reports for it.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "convert.h"
#include "inputs.h"
#include "options.h"
#include "output_registry.h"
#include "write_beside.h"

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

// What a worker makes of one input: its output written whole, waiting to be put on the disk
// with its group (`output.file` set), or else the input's final verdict. It is made in two
// parts, so that the next input can be begun on another thread while this one's copy is
// under way: beginInput opens the input and begins the output, finishInput copies. The
// choice between the full, the plain and the EXIF conversion, the restore and the dry run is
// made here. Safe to call from several threads at once for inputs that share no key.
struct Written {
    PreparedOutput output;
    std::optional<Result> verdict;
};
struct Begun {
    BegunOutput output;
    std::optional<Result> verdict;  // final already: nothing was begun
};
Begun beginInput(const Input& input,
                 const Options& options,
                 OutputRegistry& registry,
                 HeldFolders& folders);
Written finishInput(const Input& input,
                    Begun begun,
                    const Options& options,
                    OutputRegistry& registry);

// The verdict on a file's conversion once its group is on the disk; a converted output is
// recorded as this input's.
Result verdictOf(const Input& input,
                 const ConversionResult& result,
                 const Options& options,
                 OutputRegistry& registry);

}  // namespace kestrin::cli
