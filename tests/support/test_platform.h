// Test-only helpers that need the operating system: reading file times, holding a file open.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kestrin::test {

// File times in seconds since 1970-01-01 UTC; creation is empty where the platform has none.
struct FileTimes {
    std::optional<std::int64_t> created;
    std::int64_t lastWritten;
    std::int64_t lastAccessed;
};

std::optional<FileTimes> readFileTimes(const std::string& path);

// Sets all times of a file, so a test can tell which ones a call changed.
bool setAllFileTimes(const std::string& path,
                     std::int64_t created,
                     std::int64_t lastWritten,
                     std::int64_t lastAccessed);

// A hold or block on a file or folder that lasts as long as the object and ends with it.
class Block {
  public:
    Block() = default;
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    virtual ~Block() = default;
};

// Another handle on a file, in this process, allowing every kind of sharing
// (on POSIX: an exclusive advisory lock, the only hold a file there has).
std::unique_ptr<Block> holdFile(const std::string& path);

// The file opened for writing, as a program still busy with it holds it, until the object ends.
std::unique_ptr<Block> openForWriting(const std::string& path);

// Whether file managers hide the file: a leading dot on POSIX, the hidden attribute on Windows.
bool isHidden(const std::string& path);

// Whether files in this folder keep a creation time of their own that can be set (Wine on a
// Linux file system, for one, reports the last-write time instead).
bool keepsCreationTime(const std::string& folder);

// The system's folder for temporary files set to `folder` (left as it is when empty) for as
// long as the object lasts.
class TemporaryEnvironment {
  public:
    explicit TemporaryEnvironment(const std::string& folder);
    ~TemporaryEnvironment();
    TemporaryEnvironment(const TemporaryEnvironment&) = delete;
    TemporaryEnvironment& operator=(const TemporaryEnvironment&) = delete;

  private:
    std::optional<std::string> m_before;
    bool m_set = false;
};

}  // namespace kestrin::test
