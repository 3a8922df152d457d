// Writes the restore fuzzer's seeds into a folder: real outputs of this build's conversion.
// For each PMP file named, and for a fixture made here, the file itself and its full
// conversions with our EXIF segment and without.
// Usage: restore_seeds FOLDER [PMP...]
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "convert.h"
#include "exif_segment.h"
#include "fixtures.h"
#include "fuzz_files.h"

namespace {

namespace fs = std::filesystem;
using kestrin::test::Bytes;

bool convertInto(const fs::path& pmp, const kestrin::SegmentBuilder& exif, const fs::path& to) {
    const kestrin::ConversionResult result = kestrin::ConvertDroppedPmp(pmp.string(), exif);
    if (!result.ok()) {
        std::fprintf(stderr, "restore_seeds: %s: %s\n", pmp.c_str(),
                     kestrin::describe(result).c_str());
        return false;
    }
    fs::rename(fs::path(pmp).replace_extension(".jpg"), to);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: restore_seeds FOLDER [PMP...]\n");
        return 2;
    }
    const fs::path folder = argv[1];
    // A fixture as a camera writes one.
    std::vector<Bytes> pmps = {
        kestrin::fuzz::withLengthRecorded(kestrin::test::makePmp(kestrin::test::makeBody(600)))};
    for (int i = 2; i < argc; ++i)
        pmps.push_back(kestrin::test::readFile(argv[i]));
    for (std::size_t i = 0; i < pmps.size(); ++i) {
        const std::string name = "seed" + std::to_string(i);
        const fs::path pmp = folder / (name + ".PMP");
        kestrin::test::writeFile(pmp.string(), pmps[i]);
        if (!convertInto(pmp, nullptr, folder / (name + "-full.jpg")) ||
            !convertInto(pmp, kestrin::makeExifSegment, folder / (name + "-exif.jpg"))) {
            return 1;
        }
    }
    return 0;
}
