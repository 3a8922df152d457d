// A fault case's files: the input and, when asked, an earlier output, each with times far from
// any a conversion writes, so that whatever a conversion changes shows in a folder snapshot.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "fixtures.h"
#include "folder_state.h"

namespace kestrin::test {

constexpr std::int64_t kInputTime = 1086000000;    // 2004-05-31
constexpr std::int64_t kEarlierTime = 1117000000;  // 2005-05-25

// Writes the input with kInputTime for all its times; returns its path.
std::string placeInput(const std::filesystem::path& folder,
                       const Bytes& pmp,
                       const std::string& name = "x.PMP");
// An earlier output that is none of ours: 3000 bytes of 0x55, with kEarlierTime.
std::string placeEarlierOutput(const std::filesystem::path& folder, const std::string& name);
// Removes everything in the folder, for the next case.
void clearFolder(const std::filesystem::path& folder);

// Whether files in the folder can hold this last-write time (Wine clamps before 1901-12-13,
// some file systems after 2038).
bool holdsLastWriteTime(const std::filesystem::path& folder, std::int64_t seconds);

}  // namespace kestrin::test
