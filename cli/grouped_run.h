// One conversion after another, put on the disk in groups: one flush a group, not one a file.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "conversion.h"

namespace kestrin::cli {

// Converts inputs in the order given and reports each, in that order, once its output is on the
// disk and in place. Full and plain conversions wait in a group until it is full, or until an
// input comes that shares a key with one in it (the same input or output file); then the group
// goes onto the disk at once. Everything else is done when it comes.
class GroupedRun {
  public:
    using Reporter = std::function<void(const Input&, const Result&)>;

    GroupedRun(const Options& options, OutputRegistry& registry, Reporter report);
    void add(Input input);
    // Puts what waits on the disk and in place, and reports it.
    void finish();

  private:
    struct Waiting {
        Input input;
        std::optional<Result> result;  // empty: converted in the group, result at finish()
    };

    bool inGroup(const Input& input) const;
    bool sharesAKeyWithTheGroup(const Input& input) const;

    const Options& m_options;
    OutputRegistry& m_registry;
    Reporter m_report;
    ConversionGroup m_group;
    std::vector<Waiting> m_waiting;
    const std::size_t m_groupSize;
};

}  // namespace kestrin::cli
