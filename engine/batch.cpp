// The calling thread lists inputs into a window and reports its front once settled; the
// beginner opens the first inputs that wait for no earlier one and begins their outputs, and
// workers copy them (or begin one themselves where none is begun); written outputs go onto the
// disk in input order, a group at a time: the flusher puts a group's contents on the disk, the
// publisher then gives its outputs their names, and a later flush makes the names durable. The
// two work at once, so that the disk is not left idle while names are given.
#include "batch.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/platform.h"

namespace kestrin {

namespace {

// The most inputs the calling thread lists before it hands them over.
constexpr std::size_t kListedAtOnce = 32;
// How long a published group's reports may wait for the next group's flush to carry its names
// onto the disk, before a flush of their own.
constexpr auto kNextGroupAtMost = std::chrono::milliseconds(200);
// Standard streams, the folders the walk is in, the inputs being read.
constexpr std::size_t kFilesKeptForTheRest = 32;
// The beginner keeps up to this many inputs begun ahead of the workers, each holding its input
// and its output open; it then rests until half of them are taken, as each rest and wake-up
// costs two system calls.
constexpr std::size_t kBegunAhead = 8;
// Up to four groups are open at once: one whose names wait for the next flush to reach the
// disk, one being published, one on its way to the disk, and the next being written, so that
// neither the writing nor the flushing waits for the publishing. Each written output holds an
// open file, and perhaps its folder, until its name is durable.
constexpr std::size_t kGroupsOpen = 4;
constexpr std::size_t kFilesPerGroupMember = 2 * kGroupsOpen;

std::size_t filesKept(unsigned workers) {
    return kFilesKeptForTheRest + 2 * (workers + kBegunAhead);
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
    enum class State { Listed, Beginning, Begun, Writing, Written, Publishing, Final };
    std::unique_ptr<BatchInput> input;
    State state = State::Listed;
    std::optional<BegunOutput> begun;  // Begun: waits for a worker to finish it
    PreparedOutput output;             // Written: waits for its group

    // Taken for the disk, or done with: no group to come holds it.
    bool takenOrDone() const { return state == State::Publishing || state == State::Final; }
};

// Slots on their way onto the disk together, holding their outputs.
struct Group {
    std::vector<Slot*> slots;
    OutputGroup outputs;
};

bool shareAKey(const BatchInput& a, const BatchInput& b) {
    for (const std::string& key : a.keys) {
        if (std::find(b.keys.begin(), b.keys.end(), key) != b.keys.end()) return true;
    }
    return false;
}

class Runner {
  public:
    Runner(BatchFront& front, unsigned workers)
        : m_front(front),
          m_workers(std::max(workers, 1u)),
          m_largestGroup(largestGroup(m_workers)),
          m_groupToStart(std::min(kGroupToStart, m_largestGroup)),
          m_ahead(kGroupsOpen * m_largestGroup + 4 * m_workers) {}

    void run();

  private:
    void beginAhead();
    void work();
    void flush();
    void publish();
    Slot& at(std::size_t index) { return m_window[index - m_popped]; }
    std::size_t windowEnd() const { return m_popped + m_window.size(); }
    Slot* startable();
    void start(Slot& slot, Slot::State state);
    std::size_t writtenInOrder();
    std::vector<Slot*> nextGroup();
    bool groupReady();
    bool nothingMoreSoon();
    bool over();
    std::vector<Slot*> takeWrittenGroup();
    void listed(std::unique_ptr<BatchInput> input);
    std::size_t handOver(std::vector<std::unique_ptr<BatchInput>>& listing, bool listingOver);
    void finished(Slot& slot);
    void stopStarting();
    void settle(std::vector<Group>& groups, std::unique_lock<std::mutex>& guard);

    BatchFront& m_front;
    HeldFolders m_folders;
    const unsigned m_workers;
    const std::size_t m_largestGroup;
    const std::size_t m_groupToStart;
    const std::size_t m_ahead;

    std::mutex m_lock;
    // Each thread waits on its own condition, and is woken only when it may go on: a wake-up
    // for nothing costs two system calls.
    std::condition_variable m_forBeginner;   // a slot may be begun
    std::condition_variable m_forWorkers;    // a slot may be started, or is begun
    std::condition_variable m_forFlusher;    // a group is ready, or names wait
    std::condition_variable m_forPublisher;  // a group's contents are on the disk
    std::condition_variable m_forReport;     // the front slot is final
    std::deque<Slot> m_window;  // only the calling thread adds and removes; slots stay put
    // Places in the window count from the run's first input. Slots only move on through the
    // states, so the threads' searches start where nothing before can be what they seek.
    std::size_t m_popped = 0;            // the place of the window's front
    std::size_t m_firstListed = 0;       // no slot before it is Listed
    std::size_t m_firstUnpublished = 0;  // every slot before it is Publishing or Final
    // How many slots of the window are in each state, and how many unfinished slots hold each
    // key: the threads ask after them at every step, faster than a walk of the window.
    std::size_t m_listed = 0;
    std::size_t m_writing = 0;  // begun or being begun, or being written
    std::size_t m_written = 0;
    std::unordered_map<std::string, std::size_t> m_unfinishedKeys;
    bool m_allListed = false;
    bool m_stopping = false;             // the front asked that no more inputs be begun
    std::deque<Slot*> m_begun;           // begun ahead, in the order begun, for the workers
    bool m_beginning = false;            // the beginner is at work on a slot
    bool m_beginnerRests = false;        // until half of those begun ahead are taken
    bool m_flushing = false;             // the flusher holds groups it took, off the lists
    std::deque<Group> m_toPublish;       // contents on the disk, in input order
    bool m_publishing = false;           // the publisher is at work on a group
    std::vector<Group> m_toMakeDurable;  // published, names not yet on the disk
};

// The first slot not started whose keys no earlier unfinished slot holds. Almost always no
// other slot holds any of its keys at all, which the counts tell without a walk.
Slot* Runner::startable() {
    if (m_listed == 0 || m_stopping) return nullptr;
    m_firstListed = std::max(m_firstListed, m_popped);
    while (at(m_firstListed).state != Slot::State::Listed)
        ++m_firstListed;
    for (auto slot = m_window.begin() + static_cast<std::ptrdiff_t>(m_firstListed - m_popped);
         slot != m_window.end(); ++slot) {
        if (slot->state != Slot::State::Listed) continue;
        const bool alone = std::all_of(
            slot->input->keys.begin(), slot->input->keys.end(),
            [&](const std::string& key) { return m_unfinishedKeys.find(key)->second == 1; });
        if (alone) return &*slot;
        const bool waits = std::any_of(m_window.begin(), slot, [&](const Slot& earlier) {
            return earlier.state != Slot::State::Final && shareAKey(*earlier.input, *slot->input);
        });
        if (!waits) return &*slot;
    }
    return nullptr;
}

// A slot taken off the listed ones, to be begun or written.
void Runner::start(Slot& slot, Slot::State state) {
    slot.state = state;
    --m_listed;
    ++m_writing;
}

// How many written outputs follow the front of the window up to the first slot not yet
// written, at most a group of them: outputs are published in input order.
std::size_t Runner::writtenInOrder() {
    m_firstUnpublished = std::max(m_firstUnpublished, m_popped);
    while (m_firstUnpublished < windowEnd() && at(m_firstUnpublished).takenOrDone())
        ++m_firstUnpublished;
    std::size_t written = 0;
    for (std::size_t i = m_firstUnpublished; i < windowEnd() && written < m_largestGroup; ++i) {
        if (at(i).state == Slot::State::Written)
            ++written;
        else if (!at(i).takenOrDone())
            break;
    }
    return written;
}

// Those outputs' slots, the group to go onto the disk next.
std::vector<Slot*> Runner::nextGroup() {
    const std::size_t written = writtenInOrder();
    std::vector<Slot*> group;
    for (std::size_t i = m_firstUnpublished; group.size() < written; ++i) {
        if (at(i).state == Slot::State::Written) group.push_back(&at(i));
    }
    return group;
}

// A group goes onto the disk once enough of it is written, or once nothing more can join it:
// no slot is being written and none can start (the listing is over, or what is listed waits
// for a slot in the group). One flush then serves as many outputs as it can. Toward the end
// of the listing, a group also goes once it is as large as what is left to write: the last
// groups halve, and so does the wait for the last one after the last file is written, while
// the flushes stay few (each one holds up the writing on some file systems).
bool Runner::groupReady() {
    if (m_written == 0) return false;
    const std::size_t written = writtenInOrder();
    if (written == 0) return false;
    const bool halfOfTheRest = m_allListed && written >= m_listed + m_writing;
    return written >= m_groupToStart || halfOfTheRest || (m_writing == 0 && !startable());
}

// Whether nothing more can go onto the disk before the names that wait are made durable:
// nothing is being written or published, and nothing listed can start. Outputs written then
// are in a group ready now, or wait behind an input that waits for those names.
bool Runner::nothingMoreSoon() {
    return m_writing == 0 && m_toPublish.empty() && !m_publishing && !startable();
}

bool Runner::over() {
    return m_allListed && m_listed == 0 && m_writing == 0 && m_written == 0 && !m_flushing &&
           m_toPublish.empty() && !m_publishing && m_toMakeDurable.empty();
}

// The slots of the group to go onto the disk next, if one is ready, taken for it.
std::vector<Slot*> Runner::takeWrittenGroup() {
    if (!groupReady()) return {};
    std::vector<Slot*> slots = nextGroup();
    m_written -= slots.size();
    for (Slot* slot : slots)
        slot->state = Slot::State::Publishing;
    return slots;
}

// Their outputs, gathered off the lock: no other thread touches the output of a slot taken.
Group groupOf(std::vector<Slot*> slots) {
    std::vector<PreparedOutput> outputs;
    outputs.reserve(slots.size());
    for (Slot* slot : slots)
        outputs.push_back(std::move(slot->output));
    return Group{std::move(slots), OutputGroup(std::move(outputs))};
}

void Runner::listed(std::unique_ptr<BatchInput> input) {
    for (const std::string& key : input->keys)
        ++m_unfinishedKeys[key];
    m_window.emplace_back();
    m_window.back().input = std::move(input);
    ++m_listed;
}

// Inputs listed go into the window. Gives the size of the next batch: at most as large as what
// the workers then have ahead of them, so that none waits for inputs while more are listed.
std::size_t Runner::handOver(std::vector<std::unique_ptr<BatchInput>>& listing, bool listingOver) {
    for (std::unique_ptr<BatchInput>& input : listing)
        listed(std::move(input));
    if (m_stopping) stopStarting();
    if (!listing.empty()) {
        m_forWorkers.notify_all();
        m_forBeginner.notify_one();
    }
    listing.clear();
    if (listingOver && !m_allListed) {
        m_allListed = true;
        // What is written may be all there is to the last group.
        m_forWorkers.notify_all();
        m_forBeginner.notify_one();
        m_forFlusher.notify_one();
    }
    return std::clamp<std::size_t>(m_listed, 1, kListedAtOnce);
}

void Runner::finished(Slot& slot) {
    slot.state = Slot::State::Final;
    for (const std::string& key : slot.input->keys) {
        const auto held = m_unfinishedKeys.find(key);
        if (--held->second == 0) m_unfinishedKeys.erase(held);
    }
    if (&slot == &m_window.front()) m_forReport.notify_one();
    // Its keys are free: an input that waited for it may start.
    m_forWorkers.notify_all();
    if (m_listed > 0 && !m_beginnerRests) m_forBeginner.notify_one();
}

// The inputs not yet begun are left, settled Stopped; those begun go on.
void Runner::stopStarting() {
    m_stopping = true;
    for (std::size_t i = std::max(m_firstListed, m_popped); m_listed > 0 && i < windowEnd(); ++i) {
        Slot& slot = at(i);
        if (slot.state != Slot::State::Listed) continue;
        --m_listed;
        slot.input->settle({Outcome::Stopped, {}});
        finished(slot);
    }
}

// Begins inputs ahead of the workers, in input order as far as their keys allow: a worker's
// next input is then open and its output made while it copies the last one.
void Runner::beginAhead() {
    std::unique_lock<std::mutex> guard(m_lock);
    for (;;) {
        Slot* slot = nullptr;
        m_forBeginner.wait(guard, [&] {
            if (m_allListed && m_listed == 0) return true;
            if (m_beginnerRests) return false;
            slot = startable();
            return slot != nullptr;
        });
        if (!slot) return;
        start(*slot, Slot::State::Beginning);
        m_beginning = true;
        guard.unlock();
        // No other thread looks at a slot being begun.
        slot->begun = slot->input->begin(m_folders);
        guard.lock();
        m_beginning = false;
        slot->state = Slot::State::Begun;
        m_begun.push_back(slot);
        if (m_begun.size() >= kBegunAhead) m_beginnerRests = true;
        m_forWorkers.notify_one();
    }
}

void Runner::work() {
    std::unique_lock<std::mutex> guard(m_lock);
    for (;;) {
        // The first input begun ahead, else the first that may start, begun here.
        Slot* slot = nullptr;
        m_forWorkers.wait(guard, [&] {
            slot = m_begun.empty() ? startable() : m_begun.front();
            return slot || (m_allListed && m_listed == 0 && !m_beginning);
        });
        if (!slot) return;
        const bool begunAhead = slot->state == Slot::State::Begun;
        if (begunAhead) {
            m_begun.pop_front();
            slot->state = Slot::State::Writing;
            if (m_beginnerRests && m_begun.size() <= kBegunAhead / 2) {
                m_beginnerRests = false;
                m_forBeginner.notify_one();
            }
        } else {
            start(*slot, Slot::State::Writing);
        }
        guard.unlock();
        std::optional<BegunOutput> begun =
            begunAhead ? std::move(slot->begun) : slot->input->begin(m_folders);
        slot->begun.reset();
        bool settled = !begun;
        if (begun) {
            slot->output = finishBeside(std::move(*begun));
            settled = !slot->output.file;
            if (settled) slot->input->settle(slot->output.result);
        }
        const bool goOn = m_front.wrote();
        guard.lock();
        --m_writing;
        if (settled) {
            finished(*slot);
        } else {
            slot->state = Slot::State::Written;
            ++m_written;
        }
        if (!goOn && !m_stopping) {
            stopStarting();
            // No more will start: what is written may be all there is to the last group.
            m_forBeginner.notify_one();
        }
        const bool namesWait = !m_toMakeDurable.empty() && nothingMoreSoon();
        if (groupReady() || namesWait) m_forFlusher.notify_one();
    }
}

// The verdicts on groups whose outputs are on the disk (or failed), given to their slots. Only
// the marking of the slots final is done under the lock, which the worker waits for.
void Runner::settle(std::vector<Group>& groups, std::unique_lock<std::mutex>& guard) {
    guard.unlock();
    for (Group& group : groups) {
        // No other thread looks at the input of a slot taken for the disk.
        for (std::size_t i = 0; i < group.slots.size(); ++i)
            group.slots[i]->input->settle(group.outputs.results[i]);
        group.outputs = OutputGroup();
    }
    guard.lock();
    for (const Group& group : groups) {
        for (Slot* slot : group.slots)
            finished(*slot);
    }
    groups.clear();
}

void Runner::flush() {
    std::unique_lock<std::mutex> guard(m_lock);
    const auto ready = [&] {
        return over() || groupReady() || (!m_toMakeDurable.empty() && nothingMoreSoon());
    };
    for (;;) {
        // Names that wait are carried by the next group's flush where it comes soon; else
        // they are made durable alone, so that no report waits long.
        if (m_toMakeDurable.empty())
            m_forFlusher.wait(guard, [&] { return ready() || !m_toMakeDurable.empty(); });
        // Names published while the flusher waited for a group wait for it too, a while.
        if (!ready()) m_forFlusher.wait_for(guard, kNextGroupAtMost, ready);
        if (over()) {
            m_forPublisher.notify_one();
            return;
        }
        std::vector<Slot*> taken = takeWrittenGroup();
        std::vector<Group> published = std::move(m_toMakeDurable);
        m_toMakeDurable.clear();
        if (taken.empty() && published.empty()) continue;
        m_flushing = true;
        guard.unlock();
        std::optional<Group> written;
        if (!taken.empty()) written = groupOf(std::move(taken));
        std::vector<OutputGroup*> named;
        for (Group& group : published)
            named.push_back(&group.outputs);
        flushGroups(written ? &written->outputs : nullptr, named);
        guard.lock();
        settle(published, guard);
        m_flushing = false;
        if (written) {
            m_toPublish.push_back(std::move(*written));
            m_forPublisher.notify_one();
        }
    }
}

void Runner::publish() {
    std::unique_lock<std::mutex> guard(m_lock);
    for (;;) {
        m_forPublisher.wait(guard, [&] { return !m_toPublish.empty() || over(); });
        if (m_toPublish.empty()) return;
        Group group = std::move(m_toPublish.front());
        m_toPublish.pop_front();
        m_publishing = true;
        guard.unlock();
        publishGroup(group.outputs);
        guard.lock();
        m_publishing = false;
        m_toMakeDurable.push_back(std::move(group));
        m_forFlusher.notify_one();
    }
}

void Runner::run() {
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
                runner.m_forBeginner.notify_one();
                runner.m_forFlusher.notify_one();
            }
            for (std::thread& thread : threads)
                thread.join();
        }
    } joined{*this, threads};
    platform::oneHeapForAllThreads();
    platform::roomForOpenFiles(filesKept(m_workers) + kFilesPerGroupMember * m_largestGroup);
    threads.emplace_back([this] { beginAhead(); });
    threads.emplace_back([this] { flush(); });
    threads.emplace_back([this] { publish(); });
    for (unsigned w = 0; w < m_workers; ++w)
        threads.emplace_back([this] { work(); });

    // The inputs are handed over, and the final slots taken back, in batches: each taking of
    // the lock may keep the worker of a one-at-a-time run waiting for it.
    std::vector<std::unique_ptr<BatchInput>> listing;
    std::size_t listedAtOnce = 1;
    bool listingOver = false;
    std::vector<Slot> done;
    for (;;) {
        while (!listingOver && m_window.size() + listing.size() < m_ahead) {
            std::unique_ptr<BatchInput> input = m_front.next();  // may read folders: not locked
            if (!input) {
                listingOver = true;
            } else {
                listing.push_back(std::move(input));
                if (listing.size() >= listedAtOnce) {
                    std::lock_guard<std::mutex> guard(m_lock);
                    listedAtOnce = handOver(listing, false);
                }
            }
        }
        std::unique_lock<std::mutex> guard(m_lock);
        if (m_stopping) listingOver = true;
        listedAtOnce = handOver(listing, listingOver);
        if (m_window.empty()) break;
        m_forReport.wait(guard, [&] { return m_window.front().state == Slot::State::Final; });
        while (!m_window.empty() && m_window.front().state == Slot::State::Final) {
            done.push_back(std::move(m_window.front()));
            m_window.pop_front();
            ++m_popped;
        }
        guard.unlock();
        for (Slot& slot : done)
            m_front.report(*slot.input);
        done.clear();
    }
}

}  // namespace

void runBatch(BatchFront& front, unsigned workers) {
    Runner(front, workers).run();
}

}  // namespace kestrin
