// The drop queue's converting thread.
#include "drop_queue.h"

#include "convert_drop.h"

// Converts batches of names on a worker thread, which takes one at a time and releases the lock
// while converting, so the window's calls need not wait for a file. The window hears of progress
// by a posted message, and must answer with TakeProgress before another is posted.
CDropQueue::CDropQueue(HWND window, UINT message)
    : m_window(window), m_message(message), m_thread([this] { Run(); }) {}

CDropQueue::~CDropQueue() {
    Stop();
    m_thread.join();
}

void CDropQueue::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closing = true;
        m_drops.clear();
    }
    m_wake.notify_one();
}

void CDropQueue::Add(std::vector<std::string> names) {
    if (names.empty()) return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_progress.total += names.size();
        m_drops.push_back(std::move(names));
        Notify();
    }
    m_wake.notify_one();
}

CDropQueue::Progress CDropQueue::TakeProgress() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_notified = false;
    return m_progress;
}

void CDropQueue::Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_closing || !m_drops.empty(); });
        if (m_closing) return;
        const std::vector<std::string> names = std::move(m_drops.front());
        m_drops.pop_front();
        lock.unlock();
        ConvertDrop(names, [this](std::size_t count) { return OnFilesDone(count); });
        lock.lock();
        // Checked and reset under one lock, so a batch added during the last conversion keeps its
        // count: 3 of 3 done plus 2 added reads 3 of 5.
        if (m_drops.empty()) {
            m_progress = Progress();
            Notify();
        }
    }
}

bool CDropQueue::OnFilesDone(std::size_t count) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_progress.done += count;
    Notify();
    return !m_closing;
}

// With the lock held. One message waits at a time: the window reads the latest progress.
void CDropQueue::Notify() {
    if (m_notified) return;
    // A failed post leaves the flag false, so the next change tries again.
    m_notified = PostMessageW(m_window, m_message, 0, 0) != FALSE;
}
