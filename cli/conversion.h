// What the run does with one input, and the verdict it reports for it.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "batch.h"
#include "convert.h"
#include "inputs.h"
#include "options.h"
#include "output_registry.h"
#include "plan.h"

namespace kestrin::cli {

struct Result {
    enum class Verdict { Converted, Skipped, Failed, Stopped };
    Result(Verdict what, std::string why = {}, std::string note = {})
        : verdict(what), reason(std::move(why)), warning(std::move(note)) {}

    Verdict verdict;
    std::string reason;   // plain words for a skip or a failure
    std::string warning;  // plain words for what the user should know of the file
};

// What the options ask of every input.
Request requestOf(const Options& options);

// The file that the options make of `path`, a name given (`named`) or found in a folder: the
// full conversion's ".jpg", the plain one's ".JPG", or for --restore the ".PMP" beside an
// output; or why the name is none of those.
OutputName outputNameOf(const std::string& path, const Options& options, bool named);

// One input of the run in the engine's batch: refused where an earlier input of the run has
// its output, else carried through as its plan says; its verdict, once final, is what the
// report says of it. A converted output is recorded as this input's.
class RunInput : public BatchInput {
  public:
    RunInput(Input input, const Request& request, const Options& options, OutputRegistry& registry);

    std::optional<BegunOutput> begin(HeldFolders& folders) override;
    void settle(const ConversionResult& result) override;

    const Input& input() const { return m_input; }
    const Result& verdict() const { return *m_verdict; }

  private:
    Input m_input;
    Plan m_plan;  // for a file
    const Options& m_options;
    OutputRegistry& m_registry;
    std::optional<Result> m_verdict;
};

}  // namespace kestrin::cli
