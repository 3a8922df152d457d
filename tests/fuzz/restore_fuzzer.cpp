// libFuzzer target: any bytes, first as a file handed to the restore, then as a PMP file whose
// full conversions (with our EXIF segment and without) are restored. Aborts when the restore's
// check and the restore come to different outcomes; when a restore that succeeds writes a PMP
// file that does not convert back to the file it was given; when a conversion's output does
// not restore to the very PMP file it came from, or is refused for another reason than the
// one it must be; when a file handed over is changed, or one is left behind.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>

#include "convert.h"
#include "exif_segment.h"
#include "fixtures.h"
#include "fuzz_files.h"
#include "restore.h"

namespace {

namespace fs = std::filesystem;
using kestrin::Outcome;
using kestrin::fuzz::expectFolderHolds;
using kestrin::fuzz::readAll;
using kestrin::fuzz::violation;
using kestrin::fuzz::workFolder;
using kestrin::fuzz::writeAll;
using kestrin::test::Bytes;

fs::path madeFolder(const char* name) {
    const fs::path path = workFolder() / name;
    fs::create_directory(path);
    return path;
}

// The full conversion of `pmp`, with our EXIF segment or without; nothing is left of it.
Bytes fullConversionOf(const Bytes& pmp, bool exif) {
    static const fs::path folder = madeFolder("convert");
    const fs::path input = folder / "f.PMP";
    const fs::path output = folder / "f.jpg";
    writeAll(input, pmp);
    const kestrin::SegmentBuilder segment =
        exif ? kestrin::SegmentBuilder(kestrin::makeExifSegment) : nullptr;
    if (!kestrin::ConvertDroppedPmp(input.string(), segment).ok())
        violation("a PMP file did not convert");
    const Bytes written = readAll(output);
    fs::remove(input);
    fs::remove(output);
    expectFolderHolds(folder, {});
    return written;
}

struct Restored {
    Outcome outcome;
    Bytes pmp;  // what the restore wrote, when it succeeded
};

// `file` restored as "f.jpg", as kestrin-convert --restore does, after its dry run's check.
Restored restoreOf(const Bytes& file) {
    static const fs::path folder = madeFolder("restore");
    static const kestrin::OurSegment ours{kestrin::makeExifSegment, kestrin::recordedDigest};
    const fs::path given = folder / "f.jpg";
    const fs::path original = folder / "f.PMP";
    writeAll(given, file);
    const Outcome checked = kestrin::checkRestore(given.string(), ours).outcome;
    const Outcome restored = kestrin::restorePmp(given.string(), ours).outcome;
    if (checked != restored) violation("the restore's check and the restore differ");
    if (readAll(given) != file) violation("the restore changed the file it was given");
    Restored result{restored, {}};
    if (restored == Outcome::Converted) {
        result.pmp = readAll(original);
        expectFolderHolds(folder, {"f.PMP", "f.jpg"});
        fs::remove(original);
    } else {
        expectFolderHolds(folder, {"f.jpg"});
    }
    fs::remove(given);
    return result;
}

// Whether `file` is `converted`, a full conversion that put our EXIF segment right after the
// start-of-image marker, with that segment elsewhere: a metadata tool may put its own before it.
bool isWithSegmentMoved(const Bytes& file, const Bytes& converted) {
    if (converted.size() < 6 || converted[2] != 0xFF || converted[3] != 0xE1) return false;
    const std::size_t size = 2u + (std::size_t{converted[4]} << 8 | converted[5]);
    if (file.size() != converted.size() || converted.size() < 2 + size) return false;
    const auto segment = converted.begin() + 2;
    Bytes rest(converted.begin(), segment);
    rest.insert(rest.end(), segment + static_cast<std::ptrdiff_t>(size), converted.end());
    for (auto at = file.begin() + 2;; ++at) {
        at = std::search(at, file.end(), segment, segment + static_cast<std::ptrdiff_t>(size));
        if (at == file.end()) return false;
        Bytes without(file.begin(), at);
        without.insert(without.end(), at + static_cast<std::ptrdiff_t>(size), file.end());
        if (without == rest) return true;
    }
}

// A full conversion's output judged by the length its header records: restored to `pmp`
// exactly when that length is the JPEG data's. A PMP file whose JPEG data already holds an EXIF
// segment of ours (a conversion's output renamed, not a camera's file) may be refused for it.
void expectRestoredByLength(const Restored& restored, const Bytes& pmp) {
    if (restored.outcome == Outcome::ExifSegmentChanged ||
        restored.outcome == Outcome::JpegDataChanged) {
        return;
    }
    const bool lengthRecorded = kestrin::headerFromBytes(pmp.data()).recordedBodyLength() ==
                                pmp.size() - kestrin::kPmpHeaderSize;
    if (!lengthRecorded) {
        if (restored.outcome != Outcome::BodyLengthMismatch)
            violation("an output whose header records another length was not refused for it");
        return;
    }
    if (restored.outcome != Outcome::Converted) violation("a full conversion did not restore");
    if (restored.pmp != pmp) violation("a full conversion restored to another file");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes file(data, data + size);

    // As a file handed to the restore: what it gives back converts to this file again.
    const Restored given = restoreOf(file);
    if (given.outcome == Outcome::Converted) {
        if (given.pmp.size() < kestrin::kPmpHeaderSize) violation("a restore wrote no header");
        if (fullConversionOf(given.pmp, false) != file) {
            const Bytes withExif = fullConversionOf(given.pmp, true);
            if (withExif != file && !isWithSegmentMoved(file, withExif))
                violation("a restored PMP file does not convert back to the file restored");
        }
    }
    if (size < kestrin::kPmpHeaderSize) return 0;

    // As a PMP file: its conversion with our EXIF segment restores whatever length its header
    // records, the digest proving the file; without one only by that length.
    const Bytes plain = fullConversionOf(file, false);
    expectRestoredByLength(restoreOf(plain), file);
    const Bytes withExif = fullConversionOf(file, true);
    const Restored fromExif = restoreOf(withExif);
    if (withExif == plain) {
        expectRestoredByLength(fromExif, file);
    } else if (fromExif.outcome != Outcome::Converted || fromExif.pmp != file) {
        violation("a conversion with our EXIF segment did not restore to its PMP file");
    }
    // The same file with its header recording its length, as a camera's does.
    const Bytes recorded = kestrin::fuzz::withLengthRecorded(file);
    if (recorded != file)
        expectRestoredByLength(restoreOf(fullConversionOf(recorded, false)), recorded);
    return 0;
}
