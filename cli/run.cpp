// The calling thread lists inputs into a window and reports its front once final; workers
// take the first input that waits for no earlier one and write it; the publisher puts written
// outputs onto the disk in input order, a group at a time.
#include "run.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/platform.h"
#include "stop_request.h"

namespace kestrin::cli {

namespace {

// A group goes to the disk once this many outputs are written; more than that, up to the
// largest group, go with it where they were written while the last flush took its time: a
// slow disk is then flushed less often.
constexpr std::size_t kGroupToStart = 128;
constexpr std::size_t kLargestGroup = 256;
// How long a published group's reports may wait for the next group's flush to carry its names
// onto the disk, before a flush of their own.
constexpr auto kNextGroupAtMost = std::chrono::milliseconds(200);
// Standard streams, the folders the walk is in, the inputs being read.
constexpr std::size_t kFilesKeptForTheRest = 32;
// Up to three groups are open at once: one whose names wait for the next flush to reach the
// disk, one on its way to the disk, and the next being written, so that the writing never
// waits for the publishing. Each written output holds an open file, and perhaps its folder,
// until it is published.
constexpr std::size_t kGroupsOpen = 3;
constexpr std::size_t kFilesPerGroupMember = 2 * kGroupsOpen;

std::size_t filesKept(unsigned workers) {
    return kFilesKeptForTheRest + 2 * workers;
}

// Never more files than the process may have open.
std::size_t largestGroup(unsigned workers) {
    const std::optional<std::size_t> allowed = platform::openFilesAllowed();
    if (!allowed) return kLargestGroup;
    const std::size_t kept = filesKept(workers);
    if (*allowed <= kept + kFilesPerGroupMember) return 1;
    return std::min(kLargestGroup, (*allowed - kept) / kFilesPerGroupMember);
}

struct Slot {
    enum class State { Listed, Writing, Written, Publishing, Final };
    Input input;
    State state = State::Listed;
    PreparedOutput output;         // Written, Publishing: waits for its group
    std::optional<Result> result;  // Final
};

bool shareAKey(const Input& a, const Input& b) {
    for (const std::string& key : a.keys) {
        if (std::find(b.keys.begin(), b.keys.end(), key) != b.keys.end()) return true;
    }
    return false;
}

class Runner {
  public:
    Runner(const Options& options, OutputRegistry& registry)
        : m_options(options),
          m_registry(registry),
          m_workers(std::max(options.jobs, 1u)),
          m_largestGroup(largestGroup(m_workers)),
          m_groupToStart(std::min(kGroupToStart, m_largestGroup)),
          m_ahead(kGroupsOpen * m_largestGroup + 4 * m_workers) {}

    void run(const std::function<std::optional<Input>()>& next,
             const std::function<void(const Input&, const Result&)>& report);

  private:
    void work();
    void publish();
    Slot* startable();
    std::vector<Slot*> nextGroup();
    bool groupReady();
    void listed(Input input);
    void finished(Slot& slot);
    void settle(std::vector<Slot*>& group,
                const std::vector<ConversionResult>& results,
                std::unique_lock<std::mutex>& guard);

    const Options& m_options;
    OutputRegistry& m_registry;
    HeldFolders m_folders;
    const unsigned m_workers;
    const std::size_t m_largestGroup;
    const std::size_t m_groupToStart;
    const std::size_t m_ahead;

    std::mutex m_lock;
    // Each thread waits on its own condition, and is woken only when it may go on: a wake-up
    // for nothing costs two system calls.
    std::condition_variable m_forWorkers;    // a slot may be started
    std::condition_variable m_forPublisher;  // a group is ready
    std::condition_variable m_forReport;     // the front slot is final
    std::deque<Slot> m_window;  // only the calling thread adds and removes; slots stay put
    // How many slots of the window are in each state, and how many unfinished slots hold each
    // key: the threads ask after them at every step, faster than a walk of the window.
    std::size_t m_listed = 0;
    std::size_t m_writing = 0;
    std::size_t m_written = 0;
    std::unordered_map<std::string, std::size_t> m_unfinishedKeys;
    bool m_allListed = false;
};

// The first slot not started whose keys no earlier unfinished slot holds. Almost always no
// other slot holds any of its keys at all, which the counts tell without a walk.
Slot* Runner::startable() {
    if (m_listed == 0) return nullptr;
    for (auto slot = m_window.begin(); slot != m_window.end(); ++slot) {
        if (slot->state != Slot::State::Listed) continue;
        const bool alone = std::all_of(
            slot->input.keys.begin(), slot->input.keys.end(),
            [&](const std::string& key) { return m_unfinishedKeys.find(key)->second == 1; });
        if (alone) return &*slot;
        const bool waits = std::any_of(m_window.begin(), slot, [&](const Slot& earlier) {
            return earlier.state != Slot::State::Final && shareAKey(earlier.input, slot->input);
        });
        if (!waits) return &*slot;
    }
    return nullptr;
}

// The written outputs from the front of the window up to the first slot not yet written,
// at most a group of them: outputs are published in input order.
std::vector<Slot*> Runner::nextGroup() {
    std::vector<Slot*> group;
    for (Slot& slot : m_window) {
        if (slot.state == Slot::State::Final || slot.state == Slot::State::Publishing) continue;
        if (slot.state != Slot::State::Written || group.size() == m_largestGroup) break;
        group.push_back(&slot);
    }
    return group;
}

// A group goes onto the disk once enough of it is written, or once nothing more can join it:
// no slot is being written and none can start (the listing is over, or what is listed waits
// for a slot in the group). One flush then serves as many outputs as it can.
bool Runner::groupReady() {
    if (m_written == 0) return false;
    const std::size_t written = nextGroup().size();
    if (written == 0) return false;
    return written >= m_groupToStart || (m_writing == 0 && !startable());
}

void Runner::listed(Input input) {
    for (const std::string& key : input.keys)
        ++m_unfinishedKeys[key];
    m_window.emplace_back();
    m_window.back().input = std::move(input);
    ++m_listed;
}

void Runner::finished(Slot& slot) {
    slot.state = Slot::State::Final;
    for (const std::string& key : slot.input.keys) {
        const auto held = m_unfinishedKeys.find(key);
        if (--held->second == 0) m_unfinishedKeys.erase(held);
    }
    if (&slot == &m_window.front()) m_forReport.notify_one();
    // Its keys are free: an input that waited for it may start.
    m_forWorkers.notify_all();
}

void Runner::work() {
    std::unique_lock<std::mutex> guard(m_lock);
    for (;;) {
        Slot* slot = nullptr;
        m_forWorkers.wait(guard, [&] {
            slot = startable();
            return slot || (m_allListed && m_listed == 0);
        });
        if (!slot) return;
        slot->state = Slot::State::Writing;
        --m_listed;
        ++m_writing;
        guard.unlock();
        Written written = writeInput(slot->input, m_options, m_registry, m_folders);
        guard.lock();
        --m_writing;
        slot->output = std::move(written.output);
        slot->result = std::move(written.verdict);
        if (slot->result) {
            finished(*slot);
        } else {
            slot->state = Slot::State::Written;
            ++m_written;
        }
        if (groupReady()) m_forPublisher.notify_one();
    }
}

// The verdicts on a group whose outputs are on the disk (or failed), given to its slots.
void Runner::settle(std::vector<Slot*>& group,
                    const std::vector<ConversionResult>& results,
                    std::unique_lock<std::mutex>& guard) {
    guard.unlock();
    std::vector<Result> verdicts;
    for (std::size_t i = 0; i < group.size(); ++i)
        verdicts.push_back(verdictOf(group[i]->input, results[i], m_options, m_registry));
    guard.lock();
    for (std::size_t i = 0; i < group.size(); ++i) {
        group[i]->result = std::move(verdicts[i]);
        finished(*group[i]);
    }
    group.clear();
}

void Runner::publish() {
    GroupPublisher publisher;
    std::vector<Slot*> published;  // their names yet to be made durable
    std::unique_lock<std::mutex> guard(m_lock);
    const auto ready = [&] {
        const bool over = m_allListed && m_listed == 0 && m_writing == 0 && m_written == 0;
        return over || groupReady();
    };
    for (;;) {
        if (published.empty()) {
            m_forPublisher.wait(guard, ready);
        } else if (!m_forPublisher.wait_for(guard, kNextGroupAtMost, ready)) {
            // No next group soon enough to carry the names: they are made durable now, so
            // that no report waits long.
            guard.unlock();
            const std::vector<ConversionResult> results = publisher.finish();
            guard.lock();
            settle(published, results, guard);
            continue;
        }
        std::vector<Slot*> group = nextGroup();
        if (group.empty()) {
            guard.unlock();
            const std::vector<ConversionResult> results = publisher.finish();
            guard.lock();
            settle(published, results, guard);
            return;
        }
        std::vector<PreparedOutput> outputs;
        m_written -= group.size();
        for (Slot* slot : group) {
            slot->state = Slot::State::Publishing;
            outputs.push_back(std::move(slot->output));
        }
        guard.unlock();
        const std::vector<ConversionResult> earlier = publisher.add(std::move(outputs));
        guard.lock();
        settle(published, earlier, guard);
        published = std::move(group);
    }
}

void Runner::run(const std::function<std::optional<Input>()>& next,
                 const std::function<void(const Input&, const Result&)>& report) {
    std::vector<std::thread> threads;
    // Whatever ends the run early (no more threads to be had), every thread is told the
    // listing is over and is waited for: none may outlive the window.
    struct Joined {
        Runner& runner;
        std::vector<std::thread>& threads;
        ~Joined() {
            {
                std::lock_guard<std::mutex> guard(runner.m_lock);
                runner.m_allListed = true;
                runner.m_forWorkers.notify_all();
                runner.m_forPublisher.notify_one();
            }
            for (std::thread& thread : threads)
                thread.join();
        }
    } joined{*this, threads};
    platform::roomForOpenFiles(filesKept(m_workers) + kFilesPerGroupMember * m_largestGroup);
    threads.emplace_back([this] { publish(); });
    for (unsigned w = 0; w < m_workers; ++w)
        threads.emplace_back([this] { work(); });

    for (;;) {
        while (!m_allListed && m_window.size() < m_ahead) {
            std::optional<Input> input = next();  // reads folders: not under the lock
            std::lock_guard<std::mutex> guard(m_lock);
            if (input) {
                listed(std::move(*input));
                m_forWorkers.notify_one();
            } else {
                m_allListed = true;
                // What is written may be all there is to the last group.
                m_forWorkers.notify_all();
                if (groupReady()) m_forPublisher.notify_one();
            }
        }
        std::unique_lock<std::mutex> guard(m_lock);
        if (m_window.empty()) break;
        m_forReport.wait(guard, [&] { return m_window.front().state == Slot::State::Final; });
        Slot done = std::move(m_window.front());
        m_window.pop_front();
        guard.unlock();
        report(done.input, *done.result);
    }
}

}  // namespace

void runInputs(const std::function<std::optional<Input>()>& next,
               const Options& options,
               OutputRegistry& registry,
               const std::function<void(const Input&, const Result&)>& report) {
    Runner(options, registry).run(next, report);
}

}  // namespace kestrin::cli
