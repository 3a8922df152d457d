/*
 * Gives the fuzz targets one temporary folder, created on first use, with whole-file reads and
 * writes and a check of a folder's names that report a failure through one aborting function.
 */
#include "fuzz_files.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "pmp_format.h"

namespace kestrin::fuzz {

namespace fs = std::filesystem;

const fs::path& workFolder() {
    static const fs::path folder = [] {
        const char* parent = std::getenv("TMPDIR");
        std::string name =
            std::string(parent && *parent ? parent : "/dev/shm") + "/kestrin-fuzz-XXXXXX";
        // mkdtemp fills in the X's inside name itself and returns a pointer to it, so the path is
        // copied out before name goes away.
        char* made = mkdtemp(name.data());
        if (!made) std::abort();
        std::atexit([] { fs::remove_all(workFolder()); });
        return fs::path(made);
    }();
    return folder;
}

void violation(const char* what) {
    std::fprintf(stderr, "fuzz violation: %s\n", what);
    std::abort();
}

void writeAll(const fs::path& path, const test::Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) violation("cannot write an input");
}

test::Bytes readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) violation("an expected file is missing");
    return test::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Needs at least a whole header, or the subtraction wraps around. For 600 bytes of JPEG data,
// 0x258, offsets 12 to 15 become 00 00 02 58.
test::Bytes withLengthRecorded(test::Bytes pmp) {
    constexpr std::size_t kLengthOffset = 12;  // big-endian
    const std::size_t length = pmp.size() - kPmpHeaderSize;
    for (std::size_t i = 0; i < 4; ++i)
        pmp[kLengthOffset + i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
    return pmp;
}

void expectFolderHolds(const fs::path& folder, std::vector<std::string> names) {
    // Compared in the order listFolder gives, which must therefore be sorted; an empty names
    // demands an empty folder.
    std::vector<std::string> found = test::listFolder(folder);
    std::sort(names.begin(), names.end());
    if (found != names) violation("a folder holds other files than expected");
}

}  // namespace kestrin::fuzz
