// A record of everything in a folder, to show what a conversion changed and what it left alone.
#include "folder_state.h"

#include <algorithm>

#include "test_platform.h"

namespace kestrin::test {

namespace fs = std::filesystem;

// Takes a snapshot of a folder tree and describes how two snapshots differ. captureFolder stores
// kind, contents and times under each relative path; changesBetween goes through the earlier
// snapshot for removed and changed entries, then through the later one for added entries. Both
// maps are ordered by path, so each of the two passes reports in a stable order.
FolderState captureFolder(const fs::path& folder) {
    FolderState state;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // generic_string uses forward slashes on Windows too, so the same expected names match on
        // both platforms.
        EntryState& e = state[fs::relative(entry.path(), folder).generic_string()];
        e.isFolder = entry.is_directory();
        if (!e.isFolder) e.bytes = readFile(entry.path().string());
        const auto times = readFileTimes(entry.path().string());
        // If the times cannot be read, the entry stays with a last-write time of 0 and no creation
        // time.
        if (times) {
            e.lastWritten = times->lastWritten;
            e.created = times->created;
        }
    }
    return state;
}

std::string changesBetween(const FolderState& before,
                           const FolderState& after,
                           const std::vector<std::string>& expected) {
    // Names must match exactly: expecting a folder does not cover the entries inside it.
    auto isExpected = [&expected](const std::string& name) {
        return std::find(expected.begin(), expected.end(), name) != expected.end();
    };
    std::string changes;
    for (const auto& [name, was] : before) {
        if (isExpected(name)) continue;
        const auto now = after.find(name);
        if (now == after.end()) {
            changes += "removed " + name + "\n";
            continue;
        }
        std::string what;
        if (now->second.isFolder != was.isFolder) what += ", kind";
        if (now->second.bytes != was.bytes) what += ", bytes";
        if (now->second.lastWritten != was.lastWritten) what += ", last-write time";
        if (now->second.created != was.created) what += ", creation time";
        // Each difference begins with a comma and a space, and substr(2) cuts the first pair: ",
        // bytes, last-write time" becomes "bytes, last-write time".
        if (!what.empty()) changes += "changed " + name + ": " + what.substr(2) + "\n";
    }
    for (const auto& [name, entry] : after) {
        if (!before.count(name) && !isExpected(name)) changes += "added " + name + "\n";
    }
    return changes;
}

}  // namespace kestrin::test
