// POSIX side of the fault helpers: mode bits, the immutable flag, a locking child process.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fault_platform.h"

namespace kestrin::test {

namespace {

// Sets or clears the immutable flag, which binds even the superuser.
bool setImmutable(const std::string& path, bool on) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(fd);
    return ok;
}

class ModeBlock : public Block {
  public:
    ModeBlock(std::string path, mode_t restored, bool immutable)
        : m_path(std::move(path)), m_restored(restored), m_immutable(immutable) {}
    ~ModeBlock() override {
        if (m_immutable) setImmutable(m_path, false);
        chmod(m_path.c_str(), m_restored);
    }

  private:
    std::string m_path;
    mode_t m_restored;
    bool m_immutable;
};

class LockingChild : public Block {
  public:
    LockingChild(pid_t pid, int release) : m_pid(pid), m_release(release) {}
    ~LockingChild() override {
        close(m_release);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }

  private:
    pid_t m_pid;
    int m_release;
};

}  // namespace

std::unique_ptr<Block> makeFileReadOnly(const std::string& path) {
    if (chmod(path.c_str(), 0444) != 0) return nullptr;
    return std::make_unique<ModeBlock>(path, 0644, false);
}

std::unique_ptr<Block> makeFolderReadOnly(const std::string& path) {
    if (chmod(path.c_str(), 0555) != 0) return nullptr;
    // Mode bits do not stop the superuser; the immutable flag does, where the file system has it.
    const bool immutable = geteuid() == 0 && setImmutable(path, true);
    if (geteuid() == 0 && !immutable) {
        chmod(path.c_str(), 0755);
        return nullptr;
    }
    return std::make_unique<ModeBlock>(path, 0755, immutable);
}

std::unique_ptr<Block> holdInAnotherProcess(const std::string& path, Sharing) {
    int ready[2], release[2];
    if (pipe(ready) != 0) return nullptr;
    if (pipe(release) != 0) {
        close(ready[0]);
        close(ready[1]);
        return nullptr;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        // The child: lock, say so, and wait until the parent closes its end of the pipe.
        close(ready[0]);
        close(release[1]);
        const int fd = open(path.c_str(), O_RDONLY);
        const char held = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
        if (write(ready[1], &held, 1) != 1) _exit(1);
        char c;
        while (read(release[0], &c, 1) > 0) {
        }
        _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    char held = 'n';
    const bool answered = pid > 0 && read(ready[0], &held, 1) == 1;
    close(ready[0]);
    auto child = pid > 0 ? std::make_unique<LockingChild>(pid, release[1]) : nullptr;
    if (!child) close(release[1]);
    if (!answered || held != 'y') return nullptr;
    return child;
}

}  // namespace kestrin::test
