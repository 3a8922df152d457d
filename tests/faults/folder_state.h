// A record of everything in a folder, to show what a conversion changed and what it left alone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fixtures.h"

namespace kestrin::test {

struct EntryState {
    bool isFolder = false;
    Bytes bytes;
    std::int64_t lastWritten = 0;
    std::optional<std::int64_t> created;
};

// Every file and folder below a folder, by its path relative to it ("sub/a.jpg").
using FolderState = std::map<std::string, EntryState>;

// A folder for one case inside a given parent, removed with everything in it.
class CaseFolder {
  public:
    CaseFolder(const std::filesystem::path& parent, const std::string& name);
    ~CaseFolder();
    CaseFolder(const CaseFolder&) = delete;
    CaseFolder& operator=(const CaseFolder&) = delete;

    std::string path(const std::string& name) const { return (m_root / name).string(); }
    const std::filesystem::path& root() const { return m_root; }

  private:
    std::filesystem::path m_root;
};

FolderState captureFolder(const std::filesystem::path& folder);

// One line per entry that appeared ("added x"), vanished ("removed x") or changed
// ("changed x: bytes, last-write time"); empty when nothing did.
// Entries named in `expected` are left out: the caller checks those itself.
std::string changesBetween(const FolderState& before,
                           const FolderState& after,
                           const std::vector<std::string>& expected = {});

}  // namespace kestrin::test
