// Placing a fault case's files, and probing which times a file system can hold.
#include "case_folder.h"

#include <stdexcept>

#include "test_platform.h"

namespace kestrin::test {

namespace {

// Each placed file is written first and stamped afterwards, since writing would change its times;
// a refused stamp throws, so no case starts with unknown times.
std::string placeWithTimes(const std::filesystem::path& folder,
                           const std::string& name,
                           const Bytes& bytes,
                           std::int64_t time) {
    const std::string path = (folder / name).string();
    writeFile(path, bytes);
    if (!setAllFileTimes(path, time, time, time)) {
        throw std::runtime_error("cannot set the times of " + path);
    }
    return path;
}

}  // namespace

std::string placeInput(const std::filesystem::path& folder,
                       const Bytes& pmp,
                       const std::string& name) {
    return placeWithTimes(folder, name, pmp, kInputTime);
}

// Size, content and time are fixed, so an untouched earlier output can be told from a replaced
// one.
std::string placeEarlierOutput(const std::filesystem::path& folder, const std::string& name) {
    return placeWithTimes(folder, name, Bytes(3000, 0x55), kEarlierTime);
}

// Leaves the folder itself in place.
void clearFolder(const std::filesystem::path& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        std::filesystem::remove_all(entry.path());
}

bool holdsLastWriteTime(const std::filesystem::path& folder, std::int64_t seconds) {
    const std::string probe = (folder / "time-probe").string();
    writeFile(probe, {1});
    // Reads the time back because a file system may accept a value yet store another. The read
    // happens only if setting succeeded.
    const bool held = setAllFileTimes(probe, seconds, seconds, seconds) &&
                      readFileTimes(probe)->lastWritten == seconds;
    std::filesystem::remove(probe);
    return held;
}

}  // namespace kestrin::test
