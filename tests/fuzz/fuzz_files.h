// What the fuzz targets share: one folder for the run's files, and checks that abort the
// fuzzer, naming the violation, when a file is not as it must be.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "fixtures.h"

namespace kestrin::fuzz {

// A folder for the whole run, in $TMPDIR (run_fuzzer.sh's own folder, removed by it) or in
// memory; removed when the fuzzer exits through exit(), which libFuzzer does not always take.
const std::filesystem::path& workFolder();

[[noreturn]] void violation(const char* what);

void writeAll(const std::filesystem::path& path, const test::Bytes& bytes);
test::Bytes readAll(const std::filesystem::path& path);
// The PMP file with its header recording the length of its JPEG data, as a camera's does.
test::Bytes withLengthRecorded(test::Bytes pmp);

// Aborts unless `folder` holds exactly these names.
void expectFolderHolds(const std::filesystem::path& folder, std::vector<std::string> names);

}  // namespace kestrin::fuzz
