// The --exif segment as the Windows build makes it, with libexif cross-built from Debian's
// source: the bytes the Linux build keeps as its golden output, read back by libexif itself, and
// left as a JPEG file for exiftool to check on the Linux side.
#include <gtest/gtest.h>

#include <libexif/exif-data.h>

#include <memory>
#include <string>

#include "digest.h"
#include "exif_segment.h"
#include "fixtures.h"
#include "pmp_format.h"

namespace {

using kestrin::test::Bytes;

constexpr std::size_t kSoiSize = 2;  // the start-of-image marker
constexpr std::size_t kMarkerAndLength = 4;

struct DataDeleter {
    void operator()(ExifData* data) const { exif_data_unref(data); }
};

struct GoldenFile {
    Bytes pmp;
    kestrin::PmpDigest digest;
    Bytes segment;
};

GoldenFile madeFromGoldenCameraFile() {
    GoldenFile golden;
    golden.pmp = kestrin::test::readFile(KESTRIN_GOLDEN_DIR "/DSC00016.PMP");
    kestrin::Sha256 sha;
    sha.add(golden.pmp.data(), golden.pmp.size());
    golden.digest = sha.finish128();
    golden.segment =
        kestrin::makeExifSegment(kestrin::headerFromBytes(golden.pmp.data()), golden.digest);
    return golden;
}

// The APP1 segment right after the start-of-image marker of the kept --exif output.
Bytes keptSegment() {
    const Bytes kept = kestrin::test::readFile(KESTRIN_GOLDEN_DIR "/exif.jpg");
    const std::size_t length = std::size_t{kept.at(4)} << 8 | kept.at(5);
    if (kept.size() < kSoiSize + 2 + length) return {};
    return Bytes(kept.data() + kSoiSize, kept.data() + kSoiSize + 2 + length);
}

TEST(WindowsExifSegment, IsTheKeptSegmentOfTheLinuxBuildByteForByte) {
    const GoldenFile golden = madeFromGoldenCameraFile();
    ASSERT_FALSE(golden.segment.empty());
    EXPECT_EQ(golden.segment, keptSegment());
    EXPECT_EQ(kestrin::recordedDigest(golden.segment), golden.digest);
}

TEST(WindowsExifSegment, LibexifReadsBackEveryTag) {
    const GoldenFile golden = madeFromGoldenCameraFile();
    ASSERT_GT(golden.segment.size(), kMarkerAndLength);
    std::unique_ptr<ExifData, DataDeleter> data(exif_data_new_from_data(
        golden.segment.data() + kMarkerAndLength,
        static_cast<unsigned int>(golden.segment.size() - kMarkerAndLength)));
    ASSERT_TRUE(data);
    EXPECT_EQ(exif_data_get_byte_order(data.get()), EXIF_BYTE_ORDER_MOTOROLA);

    struct Tag {
        ExifIfd ifd;
        ExifTag tag;
        const char* value;  // as libexif's own tables show it
    };
    const Tag tags[] = {
        {EXIF_IFD_0, EXIF_TAG_IMAGE_DESCRIPTION, "GOLDEN"},
        {EXIF_IFD_0, EXIF_TAG_MAKE, "Sony"},
        {EXIF_IFD_0, EXIF_TAG_MODEL, "DSC-F1"},
        {EXIF_IFD_0, EXIF_TAG_ORIENTATION, "Right-top"},
        {EXIF_IFD_0, EXIF_TAG_DATE_TIME, "2011:02:03 05:05:06"},
        {EXIF_IFD_0, EXIF_TAG_RESOLUTION_UNIT, "Inch"},
        {EXIF_IFD_EXIF, EXIF_TAG_EXPOSURE_TIME, "1/91 sec."},
        {EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL, "2009:05:20 14:30:00"},
        {EXIF_IFD_EXIF, EXIF_TAG_FLASH, "Flash fired"},
        {EXIF_IFD_EXIF, EXIF_TAG_PIXEL_X_DIMENSION, "16"},
        {EXIF_IFD_EXIF, EXIF_TAG_COLOR_SPACE, "sRGB"},
        {EXIF_IFD_EXIF, EXIF_TAG_IMAGE_UNIQUE_ID, "8e062720455ef2755c0c8a56753eb3af"},
    };
    for (const Tag& t : tags) {
        SCOPED_TRACE(exif_tag_get_name(t.tag));
        ExifEntry* entry = exif_content_get_entry(data->ifd[t.ifd], t.tag);
        ASSERT_NE(entry, nullptr);
        char text[64] = {};
        EXPECT_STREQ(exif_entry_get_value(entry, text, sizeof text), t.value);
    }
}

// exiftool, run by the next test on the Linux side, validates this file and reads its tags.
TEST(WindowsExifSegment, WrittenIntoTheGoldenJpegForExiftool) {
    const GoldenFile golden = madeFromGoldenCameraFile();
    ASSERT_FALSE(golden.segment.empty());
    // The camera file's JPEG body, the segment after its start-of-image marker.
    Bytes jpeg(golden.pmp.begin() + static_cast<std::ptrdiff_t>(kestrin::kPmpHeaderSize),
               golden.pmp.end());
    jpeg.insert(jpeg.begin() + static_cast<std::ptrdiff_t>(kSoiSize), golden.segment.begin(),
                golden.segment.end());
    kestrin::test::writeFile("windows-exif.jpg", jpeg);
    EXPECT_EQ(kestrin::test::readFile("windows-exif.jpg"), jpeg);
}

}  // namespace
