// libFuzzer target: any bytes, as a PMP file, through both conversions; aborts unless each one
// wrote exactly its output (or, for a file shorter than the header, nothing) and left no other
// file behind.
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "convert.h"
#include "fixtures.h"

namespace {

namespace fs = std::filesystem;
using kestrin::test::Bytes;

// A folder for the whole run, in $TMPDIR (run_fuzzer.sh's own folder, removed by it) or in
// memory; removed when the fuzzer exits through exit(), which libFuzzer does not always take.
const fs::path& workFolder() {
    // The initializer runs once, on the first call, so all inputs of a run share one folder.
    static const fs::path folder = [] {
        const char* parent = std::getenv("TMPDIR");
        std::string name =
            std::string(parent && *parent ? parent : "/dev/shm") + "/kestrin-fuzz-XXXXXX";
        // mkdtemp replaces the X characters in place and returns a pointer into name, so the path
        // has to be copied out before name goes away.
        char* made = mkdtemp(name.data());
        if (!made) std::abort();
        std::atexit([] { fs::remove_all(workFolder()); });
        return fs::path(made);
    }();
    return folder;
}

[[noreturn]] void violation(const char* what) {
    std::fprintf(stderr, "convert_fuzzer: %s\n", what);
    std::abort();
}

Bytes readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened is told apart from an empty one, since a file of just the
    // header rightly gives an empty plain output.
    if (!in) violation("an expected file is missing");
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void expectFolderHolds(std::vector<std::string> names) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(workFolder()))
        found.push_back(entry.path().filename().string());
    // Directory order is unspecified, so both lists are sorted before comparing. The match is
    // exact: a missing output fails as much as a leftover temporary file.
    std::sort(found.begin(), found.end());
    std::sort(names.begin(), names.end());
    if (found != names) violation("the folder holds other files than expected");
}

Bytes segmentFrom(const kestrin::PmpHeader& header, const kestrin::PmpDigest&) {
    // The length 6 counts its own two bytes and the four taken from the header, making 8 bytes in
    // all. Using header bytes ties the segment to the input.
    Bytes segment = {0xFF, 0xE1, 0x00, 0x06};
    segment.insert(segment.end(), header.bytes.begin(), header.bytes.begin() + 4);
    return segment;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes file(data, data + size);
    const fs::path input = workFolder() / "f.PMP";
    const fs::path full = workFolder() / "f.jpg";
    // Differs from the full output only in case, so the work folder must be on a case-sensitive
    // file system.
    const fs::path plain = workFolder() / "f.JPG";
    {
        // The block closes the stream before the conversions run, as an input still open for
        // writing is refused as in use.
        std::ofstream out(input, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out) violation("cannot write the input");
    }

    const kestrin::Outcome dropped = kestrin::ConvertDroppedPmp(input.string()).outcome;
    const kestrin::Outcome withSegment =
        kestrin::ConvertDroppedPmp(input.string(), segmentFrom).outcome;
    const kestrin::Outcome browsed = kestrin::convertPlainPmp(input.string()).outcome;

    if (readAll(input) != file) violation("the input changed");
    // 124 is the header size. Nothing may have been written, so this path has no outputs to
    // remove.
    if (size < 124) {
        if (dropped != kestrin::Outcome::TooShort || withSegment != kestrin::Outcome::TooShort ||
            browsed != kestrin::Outcome::TooShort) {
            violation("a file shorter than the header was not refused as too short");
        }
        expectFolderHolds({"f.PMP"});
        return 0;
    }
    if (dropped != kestrin::Outcome::Converted || withSegment != kestrin::Outcome::Converted ||
        browsed != kestrin::Outcome::Converted) {
        violation("a file of a whole header or more did not convert");
    }
    const Bytes body = kestrin::test::bodyOf(file);
    if (readAll(plain) != body) violation("the plain output is not the body");
    const Bytes written = readAll(full);
    // The header moves from front to back and gains 6 bytes, so a 200-byte file gives 206. If the
    // body starts with the JPEG marker FF D8, the 8-byte segment makes it 214. The size test comes
    // first because a body may have fewer than two bytes.
    if (written.size() != size + 6 +
                              (body.size() >= 2 && body[0] == 0xFF && body[1] == 0xD8
                                   ? segmentFrom(kestrin::headerFromBytes(data), {}).size()
                                   : 0)) {
        violation("the full output has the wrong length");
    }
    // The second full conversion replaced the first one's output.
    Bytes expected = kestrin::test::fullOutputOf(file);
    if (body.size() >= 2 && body[0] == 0xFF && body[1] == 0xD8) {
        const Bytes segment = segmentFrom(kestrin::headerFromBytes(data), {});
        // The segment belongs directly after the two marker bytes, ahead of the rest of the body.
        expected.insert(expected.begin() + 2, segment.begin(), segment.end());
    }
    if (written != expected) violation("the full output is not body, then trailer");
    expectFolderHolds({"f.PMP", "f.jpg", "f.JPG"});
    // Both outputs go before the next input; otherwise a short file would find them in the folder
    // and fail its check.
    fs::remove(full);
    fs::remove(plain);
    return 0;
}
