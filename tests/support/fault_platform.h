// Test-only ways to block a file or folder, each one as the platform really enforces it.
#pragma once

#include <memory>
#include <string>

#include "test_platform.h"

namespace kestrin::test {

// Marks an existing file read-only as its owner would: no write permission bits on POSIX, the
// read-only attribute on Windows. Empty if that fails.
std::unique_ptr<Block> makeFileReadOnly(const std::string& path);

// Makes a folder read-only in a way that binds this process: mode bits, and where they do not
// bind (the superuser) the immutable flag. Empty when the platform offers no such way.
std::unique_ptr<Block> makeFolderReadOnly(const std::string& path);

// What another process holding a file lets others do with it (Windows share modes).
enum class Sharing { None, Read, ReadWrite, ReadWriteDelete };

// Another process opens the file, sharing it as asked, and holds it until the object ends.
// On POSIX, where no open refuses sharing, the hold is an exclusive lock whatever is asked.
// Empty if it could not.
std::unique_ptr<Block> holdInAnotherProcess(const std::string& path,
                                            Sharing sharing = Sharing::None);

}  // namespace kestrin::test
