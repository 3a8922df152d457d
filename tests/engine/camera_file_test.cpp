// A camera-like PMP file around a real 640 x 480 baseline JPEG, converted and decoded again.
#include <cstdio>

#include <gtest/gtest.h>
#include <jpeglib.h>

#include "convert.h"
#include "fixtures.h"

namespace kestrin {
namespace {

using test::Bytes;

// Draws a picture, encodes it as a JPEG in memory, puts a PMP header in front, converts that file,
// then decodes both the JPEG that went in and the one that came out. Both decodings go through the
// same function and settings, so a difference in pixels can come only from the bytes the
// conversion wrote. The header fields have to be filled in before the file is written, because the
// expected trailer is later computed from the same bytes.
constexpr int kWidth = 640;
constexpr int kHeight = 480;

Bytes encodeBaselineJpeg() {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Starting from a null buffer and size 0, libjpeg allocates the output itself and may move it
    // as it grows, so both variables are final only after jpeg_finish_compress.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = kWidth;
    cinfo.image_height = kHeight;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first, and they would overwrite a
    // quality chosen earlier.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 85, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(kWidth * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        const unsigned y = cinfo.next_scanline;
        for (unsigned x = 0; x < kWidth; ++x) {
            // Red rises from left to right, green from top to bottom, and blue flips between 0 and
            // 200 in squares of 40 pixels. At x = 320, y = 40 this gives 127, 21 and 200.
            row[x * 3 + 0] = static_cast<JSAMPLE>(x * 255 / kWidth);
            row[x * 3 + 1] = static_cast<JSAMPLE>(y * 255 / kHeight);
            row[x * 3 + 2] = static_cast<JSAMPLE>(((x / 40 + y / 40) % 2) * 200);
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // jpeg_destroy_compress leaves the memory destination's buffer to the caller, so it is copied
    // here and then freed.
    Bytes jpeg(buffer, buffer + size);
    std::free(buffer);
    return jpeg;
}

struct Decoded {
    unsigned width = 0, height = 0;
    Bytes pixels;
};

Decoded decodeJpeg(const Bytes& data) {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    // The output size and component count are valid only once jpeg_start_decompress has run.
    Decoded decoded{cinfo.output_width, cinfo.output_height, {}};
    const std::size_t stride =
        std::size_t{cinfo.output_width} * static_cast<std::size_t>(cinfo.output_components);
    decoded.pixels.resize(stride * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[] = {decoded.pixels.data() + stride * cinfo.output_scanline};
        jpeg_read_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return decoded;
}

// Writes the low width bytes of value, highest first: 640 in two bytes becomes 0x02, 0x80. The
// offsets are not checked, so the range must already exist.
void putBigEndian(Bytes& bytes, std::size_t offset, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i) {
        bytes[offset + static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
    }
}

TEST(CameraFile, ConvertedFileDecodesToTheSamePixelsAsTheBody) {
    const Bytes jpeg = encodeBaselineJpeg();
    // The header as the camera lays it out: where the JPEG lies, its size in pixels, two dates.
    Bytes pmp = test::makePmp(jpeg, {0x62, 8, 14, 9, 41, 7}, {0x62, 8, 14, 9, 41, 9});
    putBigEndian(pmp, 8, 124, 4);
    putBigEndian(pmp, 12, static_cast<std::uint32_t>(jpeg.size()), 4);
    putBigEndian(pmp, 22, kWidth, 2);
    putBigEndian(pmp, 24, kHeight, 2);
    test::TempDir dir;
    test::writeFile(dir.path("DSC00042.PMP"), pmp);

    ASSERT_EQ(ConvertDroppedPmp(dir.path("DSC00042.PMP")).outcome, Outcome::Converted);

    const Bytes output = test::readFile(dir.path("DSC00042.jpg"));
    // The 124 header bytes leave the front and come back inside a trailer 6 bytes longer, hence
    // 130.
    ASSERT_EQ(output.size(), jpeg.size() + 130);
    const Decoded expected = decodeJpeg(jpeg);
    const Decoded actual = decodeJpeg(output);
    EXPECT_EQ(actual.width, 640u);
    EXPECT_EQ(actual.height, 480u);
    EXPECT_TRUE(actual.pixels == expected.pixels) << "decoded pixels differ from the body's";
    // The comment segment sits after the end-of-image marker, carrying the header.
    EXPECT_EQ(Bytes(output.end() - 130, output.end()), test::trailerOf(pmp));
}

}  // namespace
}  // namespace kestrin
