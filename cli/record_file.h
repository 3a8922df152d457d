// What a run keeps of each output it wrote, written one record after another: the newest in
// memory, the rest in a scratch file, so that the memory a run needs does not grow with the
// number of its inputs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace kestrin::cli {

struct OutputRecord {
    std::string key;      // the output's name as its folder compares names
    std::string written;  // the output's path, where the file's identity may yet be asked for
    std::string input;    // the input it came from, as the user gave it
};

// Not safe for several threads at once: the registry's lock guards it. Where no scratch file
// can be made or written, the records stay in memory, as they all would otherwise.
class RecordFile {
  public:
    // Where a record is, for `at`: its offset in units of 8 bytes, so that 32 bits reach the
    // 32 GiB of records that some 500 million outputs make.
    using Place = std::uint32_t;

    // Whether the records are too many to take those of every input under way: a run then
    // begins no more.
    bool full() const;
    Place add(const OutputRecord& record);
    // The record added at `place`; empty where the scratch file cannot be read back.
    std::optional<OutputRecord> at(Place place);

  private:
    void spill();

    std::unique_ptr<platform::ScratchFile> m_file;
    bool m_fileFailed = false;
    std::uint64_t m_spilled = 0;  // bytes in the file; the memory holds those after them
    std::vector<char> m_newest;
};

}  // namespace kestrin::cli
