// The drops waiting to be converted and the one thread that converts them, in the order they
// came, so that the window goes on answering however long a drop takes.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CDropQueue {
  public:
    // `window` is sent `message` (posted, at most one waiting) whenever the progress moved.
    CDropQueue(HWND window, UINT message);
    // Finishes the file under way and converts no more; the rest stay as they are.
    ~CDropQueue();
    CDropQueue(const CDropQueue&) = delete;
    CDropQueue& operator=(const CDropQueue&) = delete;

    // Converted after every drop added before it.
    void Add(std::vector<std::string> names);
    // Converts no more from now on, as the object's end does, without waiting for the file
    // under way: for the window as the user closes it.
    void Stop();

    struct Progress {
        std::size_t done = 0;
        std::size_t total = 0;  // files of the drops since the queue was last idle; 0: idle
    };
    // Read by the window when told the progress moved.
    Progress TakeProgress();

  private:
    void Run();
    bool OnFilesDone(std::size_t count);
    void Notify();

    const HWND m_window;
    const UINT m_message;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::vector<std::string>> m_drops;
    Progress m_progress;
    bool m_notified = false;
    bool m_closing = false;
    std::thread m_thread;  // last: it starts once the rest is ready
};
