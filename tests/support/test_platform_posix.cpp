// POSIX side of the test helpers.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "test_platform.h"

namespace kestrin::test {

// Follows symbolic links, and drops fractions of a second, so two writes within the same second
// read alike.
std::optional<FileTimes> readFileTimes(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileTimes{std::nullopt, static_cast<std::int64_t>(info.st_mtim.tv_sec),
                     static_cast<std::int64_t>(info.st_atim.tv_sec)};
}

bool setAllFileTimes(const std::string& path,
                     std::int64_t,
                     std::int64_t lastWritten,
                     std::int64_t lastAccessed) {
    // utimensat wants the access time first, then the modification time: the reverse of this
    // function's parameters.
    struct timespec times[2] = {{static_cast<time_t>(lastAccessed), 0},
                                {static_cast<time_t>(lastWritten), 0}};
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

namespace {
// Holds a descriptor open until it ends.
class LockHolder : public Block {
  public:
    explicit LockHolder(int fd) : m_fd(fd) {}
    // Closing also drops the flock taken in holdFile, so no separate unlock is needed.
    ~LockHolder() override { close(m_fd); }

  private:
    int m_fd;
};
}  // namespace

std::unique_ptr<Block> holdFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return nullptr;
    // Without LOCK_NB this waits; a second holdFile on the same path while the first Block lives
    // would hang, even in one process.
    if (flock(fd, LOCK_EX) != 0) {
        close(fd);
        return nullptr;
    }
    return std::make_unique<LockHolder>(fd);
}

std::unique_ptr<Block> openForWriting(const std::string& path) {
    // No O_CREAT or O_TRUNC: a missing file gives null, and existing content stays.
    const int fd = open(path.c_str(), O_WRONLY);
    if (fd < 0) return nullptr;
    return std::make_unique<LockHolder>(fd);
}

bool isHidden(const std::string& path) {
    const auto slash = path.rfind('/');
    // For "a/.b" the slash is at 1, so index 2 is tested; "a/" reads the terminating null and
    // gives false.
    return path[slash == std::string::npos ? 0 : slash + 1] == '.';
}

bool keepsCreationTime(const std::string&) {
    return false;
}

TemporaryEnvironment::TemporaryEnvironment(const std::string& folder) {
    if (folder.empty()) return;
    // Copied before setenv, which may invalidate getenv's pointer.
    if (const char* before = std::getenv("TMPDIR")) m_before = before;
    m_set = setenv("TMPDIR", folder.c_str(), 1) == 0;
}

TemporaryEnvironment::~TemporaryEnvironment() {
    if (!m_set) return;
    if (m_before)
        setenv("TMPDIR", m_before->c_str(), 1);
    else
        unsetenv("TMPDIR");
}

}  // namespace kestrin::test
