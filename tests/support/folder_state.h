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

FolderState captureFolder(const std::filesystem::path& folder);

// One line per entry that appeared ("added x"), vanished ("removed x") or changed
// ("changed x: bytes, last-write time"); empty when nothing did.
// Entries named in `expected` are left out: the caller checks those itself.
std::string changesBetween(const FolderState& before,
                           const FolderState& after,
                           const std::vector<std::string>& expected = {});

}  // namespace kestrin::test
