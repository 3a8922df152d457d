// The outputs a run has written, so that two inputs never both count for one output file.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fingerprint_index.h"
#include "platform/platform.h"
#include "record_file.h"

namespace kestrin::cli {

// The outputs written into one folder, each with the input it came from, kept in the run's
// record file and found through an index of 6 bytes an output.
class FolderOutputs {
  public:
    // `namesIgnoreCase`: the folder takes names that differ only in letter case for one.
    FolderOutputs(platform::FileIdentity folder, bool namesIgnoreCase, RecordFile& records)
        : m_folder(folder), m_namesIgnoreCase(namesIgnoreCase), m_records(records) {}

    platform::FileIdentity folder() const { return m_folder; }
    // Whether earlierInput needs the file number of what is under an output's name already:
    // only where the folder may give one file a second name.
    bool asksFileNumbers() const { return m_namesIgnoreCase; }
    // The input whose output had this name, or is this existing file (a second name for it,
    // as a case-blind disk gives); none when none.
    std::optional<std::string> earlierInput(const std::string& outputName,
                                            std::optional<std::uint64_t> existingIndex);
    // `writtenPath` is empty when nothing was written (a dry run).
    void add(const std::string& outputName,
             const std::string& writtenPath,
             const std::string& inputPath);

  private:
    std::string keyOf(const std::string& outputName) const;

    platform::FileIdentity m_folder;
    bool m_namesIgnoreCase;
    RecordFile& m_records;
    FingerprintIndex m_byName;
    // Only a folder that ignores case can give one file a second name the key does not fold
    // (letters beyond ASCII, short names): there the outputs' file numbers are asked for too.
    FingerprintIndex m_byIndex;
    std::vector<RecordFile::Place> m_unlooked;
};

// Outputs land beside their inputs, so two inputs can only meet in one folder. A folder's
// record lives as long as the inputs that write there are under way, and for the rest of the
// run when a later input may land there too; the records themselves are in the run's record
// file, so the memory a run needs stays flat however many names it is given.
class OutputRegistry {
  public:
    // The record of `folder`, made on its first use; `knownName` is a file in it.
    std::shared_ptr<FolderOutputs> folder(platform::Folder& folder,
                                          bool keepForTheRun,
                                          const std::string& knownName);
    // Held while a record is read or changed; conversions run on several threads.
    std::mutex& lock() { return m_lock; }
    // Whether it can take no more inputs' outputs (see RecordFile::full); under the lock.
    bool full() const { return m_records.full(); }

  private:
    std::mutex m_lock;
    RecordFile m_records;
    std::map<platform::FileIdentity, std::shared_ptr<FolderOutputs>> m_kept;
};

}  // namespace kestrin::cli
