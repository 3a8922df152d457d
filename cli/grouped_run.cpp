// A run's conversions go onto the disk a group at a time; the report keeps the input order.
#include "grouped_run.h"

#include <sys/resource.h>

#include <algorithm>
#include <mutex>

#include "exif_segment.h"

namespace kestrin::cli {

namespace {

constexpr std::size_t kLargestGroup = 128;
// Standard streams, the folders the walk is in, the input being read.
constexpr rlim_t kFilesKeptForTheRest = 32;

// Each output in a group holds an open file, and perhaps its folder, until the group is
// finished: a group never takes more files than the process may have open.
std::size_t groupSize() {
    struct rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return kLargestGroup;
    if (limit.rlim_cur <= kFilesKeptForTheRest + 2) return 1;
    return std::min<std::size_t>(kLargestGroup, (limit.rlim_cur - kFilesKeptForTheRest) / 2);
}

}  // namespace

GroupedRun::GroupedRun(const Options& options, OutputRegistry& registry, Reporter report)
    : m_options(options),
      m_registry(registry),
      m_report(std::move(report)),
      m_groupSize(groupSize()) {}

bool GroupedRun::inGroup(const Input& input) const {
    // A dry run writes nothing, and a restore never replaces a file: each does its own.
    return input.kind == Input::Kind::File && !m_options.dryRun && !m_options.restore;
}

bool GroupedRun::sharesAKeyWithTheGroup(const Input& input) const {
    return std::any_of(m_waiting.begin(), m_waiting.end(), [&](const Waiting& waiting) {
        return !waiting.result &&
               std::any_of(input.keys.begin(), input.keys.end(), [&](const std::string& key) {
                   const auto& keys = waiting.input.keys;
                   return std::find(keys.begin(), keys.end(), key) != keys.end();
               });
    });
}

void GroupedRun::add(Input input) {
    if (!inGroup(input)) {
        Result result = convertInput(input, m_options, m_registry);
        m_waiting.push_back({std::move(input), std::move(result)});
        // Nothing of the group waits ahead of it: report at once.
        if (m_group.size() == 0) finish();
        return;
    }
    // The earlier one must be in place before this one is checked against it and written.
    if (sharesAKeyWithTheGroup(input)) finish();
    std::unique_lock<std::mutex> guard(m_registry.lock());
    if (std::optional<Result> refused = refusalOf(input)) {
        guard.unlock();
        m_waiting.push_back({std::move(input), std::move(refused)});
        if (m_group.size() == 0) finish();
        return;
    }
    guard.unlock();
    if (m_options.plain) {
        m_group.addPlain(input.path);
    } else {
        m_group.addDropped(input.path, m_options.exif ? SegmentBuilder(makeExifSegment) : nullptr);
    }
    m_waiting.push_back({std::move(input), std::nullopt});
    if (m_group.size() >= m_groupSize) finish();
}

void GroupedRun::finish() {
    const std::vector<ConversionResult> results = m_group.finish();
    std::size_t next = 0;
    for (Waiting& waiting : m_waiting) {
        if (!waiting.result) {
            std::lock_guard<std::mutex> guard(m_registry.lock());
            waiting.result = resultOf(waiting.input, results[next++], m_options);
        }
        m_report(waiting.input, *waiting.result);
    }
    m_waiting.clear();
}

}  // namespace kestrin::cli
