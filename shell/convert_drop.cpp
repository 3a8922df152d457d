// The drop's names, in their order, through the engine's one batch.
#include "convert_drop.h"

#include <atomic>
#include <memory>

#include "batch.h"
#include "plan.h"

namespace {

// The drop's names as full conversions; the window reports none of their outcomes, only how
// many are done.
class DropFront : public kestrin::BatchFront {
  public:
    DropFront(const std::vector<std::string>& names, const DropProgress& progress)
        : m_names(names), m_progress(progress) {}

    std::unique_ptr<kestrin::BatchInput> next() override {
        if (m_stopped || m_next == m_names.size()) return nullptr;
        const kestrin::Request full{kestrin::Request::Kind::Full, {}, false};
        return std::make_unique<kestrin::PlannedInput>(kestrin::planOf(m_names[m_next++], full));
    }

    bool wrote() override {
        if (!m_progress(1)) m_stopped = true;
        return !m_stopped;
    }

    void report(kestrin::BatchInput&) override {}

  private:
    const std::vector<std::string>& m_names;
    const DropProgress& m_progress;
    std::size_t m_next = 0;
    std::atomic<bool> m_stopped{false};  // set by a worker, read by the listing
};

}  // namespace

void ConvertDrop(const std::vector<std::string>& names, const DropProgress& progress) {
    DropFront front(names, progress);
    // One worker: the files of a drop are small, and the disk is the one to wait for.
    kestrin::runBatch(front, 1);
}
