// libFuzzer target: any bytes, as a PMP file, through both conversions; aborts unless each one
// wrote exactly its output (or, for a file shorter than the header, nothing) and left no other
// file behind.
#include <cstdint>
#include <filesystem>
#include <string>

#include "convert.h"
#include "fixtures.h"
#include "fuzz_files.h"

namespace {

namespace fs = std::filesystem;
using kestrin::fuzz::expectFolderHolds;
using kestrin::fuzz::readAll;
using kestrin::fuzz::violation;
using kestrin::fuzz::workFolder;
using kestrin::test::Bytes;

// Builds an 8-byte APP1 segment: the marker FF E1, the length 00 06, which counts its own two
// bytes and the four after them, then the first four header bytes. Those four make the segment
// vary with the input, so one built from the wrong header can show up in the comparison.
Bytes segmentFrom(const kestrin::PmpHeader& header, const kestrin::PmpDigest&) {
    Bytes segment = {0xFF, 0xE1, 0x00, 0x06};
    segment.insert(segment.end(), header.bytes.begin(), header.bytes.begin() + 4);
    return segment;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes file(data, data + size);
    const fs::path input = workFolder() / "f.PMP";
    const fs::path full = workFolder() / "f.jpg";
    // Differs from the full output's name in case alone, so the work folder needs a case-sensitive
    // file system to hold both.
    const fs::path plain = workFolder() / "f.JPG";
    kestrin::fuzz::writeAll(input, file);

    const kestrin::Outcome dropped = kestrin::ConvertDroppedPmp(input.string()).outcome;
    const kestrin::Outcome withSegment =
        kestrin::ConvertDroppedPmp(input.string(), segmentFrom).outcome;
    const kestrin::Outcome browsed = kestrin::convertPlainPmp(input.string()).outcome;

    if (readAll(input) != file) violation("the input changed");
    // A file of exactly 124 bytes is a whole header with an empty body and must convert.
    if (size < 124) {
        if (dropped != kestrin::Outcome::TooShort || withSegment != kestrin::Outcome::TooShort ||
            browsed != kestrin::Outcome::TooShort) {
            violation("a file shorter than the header was not refused as too short");
        }
        expectFolderHolds(workFolder(), {"f.PMP"});
        return 0;
    }
    if (dropped != kestrin::Outcome::Converted || withSegment != kestrin::Outcome::Converted ||
        browsed != kestrin::Outcome::Converted) {
        violation("a file of a whole header or more did not convert");
    }
    const Bytes body = kestrin::test::bodyOf(file);
    if (readAll(plain) != body) violation("the plain output is not the body");
    const Bytes written = readAll(full);
    // The trailer is 6 bytes longer than the header: 824 bytes in, 700 of them body, must give 830
    // out, or 838 when the body begins with FF D8 and so takes the 8-byte segment.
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
        // The segment goes right after the two-byte FF D8 marker, ahead of the rest of the body.
        expected.insert(expected.begin() + 2, segment.begin(), segment.end());
    }
    if (written != expected) violation("the full output is not body, then trailer");
    expectFolderHolds(workFolder(), {"f.PMP", "f.jpg", "f.JPG"});
    // The folder outlives this call, and outputs left in it would fail the next short input's
    // check, which allows f.PMP alone.
    fs::remove(full);
    fs::remove(plain);
    return 0;
}
