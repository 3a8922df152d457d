// The outputs a run has written, so that two inputs never both count for one output file.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kestrin::cli {

struct FileId {
    std::uint64_t device;
    std::uint64_t inode;
    bool operator<(const FileId& other) const {
        return std::pair(device, inode) < std::pair(other.device, other.inode);
    }
};

// The outputs written into one folder, each with the input it came from.
class FolderOutputs {
  public:
    // `namesIgnoreCase`: the folder takes names that differ only in letter case for one.
    FolderOutputs(FileId folder, bool namesIgnoreCase)
        : m_folder(folder), m_namesIgnoreCase(namesIgnoreCase) {}

    FileId folder() const { return m_folder; }
    // The input whose output had this name, or is this existing file (a second name for it,
    // as a case-blind disk gives); null when none.
    const std::string* earlierInput(const std::string& outputName,
                                    std::optional<std::uint64_t> existingInode);
    // `writtenPath` is empty when nothing was written (a dry run).
    void add(const std::string& outputName,
             const std::string& writtenPath,
             const std::string& inputPath);

  private:
    std::string keyOf(const std::string& outputName) const;

    FileId m_folder;
    bool m_namesIgnoreCase;
    std::unordered_map<std::string, std::string> m_byName;
    std::unordered_map<std::uint64_t, std::string> m_byInode;
    std::vector<std::pair<std::string, std::string>> m_unlooked;  // output, input
};

// Outputs land beside their inputs, so two inputs can only meet in one folder. A folder's
// record lives as long as the inputs that write there are under way, and for the rest of the
// run when a later input may land there too; so a single walk needs memory for one folder's
// outputs at a time, not for the tree's.
class OutputRegistry {
  public:
    // The record of folder `path`, made on its first use; `knownName` is a file in it.
    std::shared_ptr<FolderOutputs> folder(FileId id,
                                          bool keepForTheRun,
                                          const std::string& path,
                                          const std::string& knownName);
    // Held while a record is read or changed; conversions run on several threads.
    std::mutex& lock() { return m_lock; }

  private:
    std::mutex m_lock;
    std::map<FileId, std::shared_ptr<FolderOutputs>> m_kept;
};

}  // namespace kestrin::cli
