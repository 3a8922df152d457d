// Thumbnails with libjpeg-turbo's scaled decoding (a picture is never decoded whole) and libpng.
#include "thumbnail.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include "camera_settings.h"
#include "console.h"
#include "pmp_format.h"
#include "quote.h"

namespace kestrin::cli {

namespace {

// Beyond these a hostile file could make the decoder hold or loop over much more than a
// thumbnail needs: the buffers of a multi-scan picture, and its number of scans.
constexpr long kMaxDecoderMemory = 64L << 20;
constexpr int kMaxScans = 1000;

struct Picture {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<std::uint8_t> rgb;  // rows top to bottom, 3 bytes a pixel
};

struct Failure {
    std::string reason;
};

// libjpeg reports errors and warnings through these; both end the decoding, since a warning
// means a damaged picture.
struct DecoderErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void stopDecoding(j_common_ptr decoder) {
    auto* errors = reinterpret_cast<DecoderErrors*>(decoder->err);
    errors->manager.format_message(decoder, errors->message);
    std::longjmp(errors->jump, 1);
}

void onMessage(j_common_ptr decoder, int level) {
    if (level < 0) stopDecoding(decoder);
}

void onProgress(j_common_ptr decoder) {
    auto* d = reinterpret_cast<j_decompress_ptr>(decoder);
    if (d->input_scan_number > kMaxScans) {
        auto* errors = reinterpret_cast<DecoderErrors*>(decoder->err);
        std::snprintf(errors->message, sizeof errors->message, "more than %d scans", kMaxScans);
        std::longjmp(errors->jump, 1);
    }
}

// The smallest of libjpeg's scales n/8 that leaves the longer side at least `size`, or the
// full size for a smaller picture: thumbnails are never enlarged.
unsigned scaleNumerator(unsigned longer, unsigned size) {
    for (unsigned n = 1; n < 8; ++n) {
        if ((static_cast<unsigned long>(longer) * n + 7) / 8 >= size) return n;
    }
    return 8;
}

// Each decoded pixel adds to the box of the thumbnail it falls in; the sums and counts are the
// caller's, so a jump out of the decoder leaves nothing to free but the decoder.
struct Boxes {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<std::uint32_t> sums;
    std::vector<std::uint32_t> counts;
    std::vector<std::uint8_t> row;
};

bool decodeInto(std::FILE* file, unsigned size, Boxes& boxes, DecoderErrors& errors) {
    jpeg_decompress_struct decoder;
    decoder.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = stopDecoding;
    errors.manager.emit_message = onMessage;
    jpeg_progress_mgr progress{};
    progress.progress_monitor = onProgress;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&decoder);
        return false;
    }
    jpeg_create_decompress(&decoder);
    decoder.mem->max_memory_to_use = kMaxDecoderMemory;
    decoder.progress = &progress;
    jpeg_stdio_src(&decoder, file);
    jpeg_read_header(&decoder, TRUE);
    const unsigned longer = std::max(decoder.image_width, decoder.image_height);
    decoder.scale_num = scaleNumerator(longer, size);
    decoder.scale_denom = 8;
    decoder.out_color_space = JCS_RGB;
    jpeg_start_decompress(&decoder);

    const unsigned width = decoder.output_width, height = decoder.output_height;
    const unsigned long scaledLonger = std::max(width, height);
    auto fit = [&](unsigned side) {
        if (scaledLonger <= size) return side;
        return std::max(
            1u, static_cast<unsigned>((side * static_cast<unsigned long>(size) + scaledLonger / 2) /
                                      scaledLonger));
    };
    boxes.width = fit(width);
    boxes.height = fit(height);
    boxes.sums.assign(static_cast<std::size_t>(boxes.width) * boxes.height * 3, 0);
    boxes.counts.assign(static_cast<std::size_t>(boxes.width) * boxes.height, 0);
    boxes.row.resize(static_cast<std::size_t>(width) * 3);
    while (decoder.output_scanline < height) {
        JSAMPROW rows[] = {boxes.row.data()};
        const unsigned long y = decoder.output_scanline;
        jpeg_read_scanlines(&decoder, rows, 1);
        const std::size_t boxRow = y * boxes.height / height * boxes.width;
        for (unsigned long x = 0; x < width; ++x) {
            const std::size_t box = boxRow + x * boxes.width / width;
            for (unsigned c = 0; c < 3; ++c)
                boxes.sums[box * 3 + c] += boxes.row[x * 3 + c];
            ++boxes.counts[box];
        }
    }
    // What follows the last row (the end marker, anything after it) is not read.
    jpeg_destroy_decompress(&decoder);
    return true;
}

// The camera's orientations as EXIF numbers them: 3 is turned by half a turn, 6 and 8 by a
// quarter turn clockwise and anticlockwise to be upright.
Picture turnUpright(const Boxes& boxes, unsigned orientation) {
    const unsigned w = boxes.width, h = boxes.height;
    const bool quarter = orientation == 6 || orientation == 8;
    Picture picture;
    picture.width = quarter ? h : w;
    picture.height = quarter ? w : h;
    picture.rgb.resize(static_cast<std::size_t>(w) * h * 3);
    std::size_t at = 0;
    for (unsigned r = 0; r < picture.height; ++r) {
        for (unsigned c = 0; c < picture.width; ++c) {
            std::size_t from;
            switch (orientation) {
                case 3: from = std::size_t{h - 1 - r} * w + (w - 1 - c); break;
                case 6: from = std::size_t{h - 1 - c} * w + r; break;
                case 8: from = std::size_t{c} * w + (w - 1 - r); break;
                default: from = std::size_t{r} * w + c; break;
            }
            const std::uint32_t count = boxes.counts[from];
            for (unsigned k = 0; k < 3; ++k)
                picture.rgb[at++] = static_cast<std::uint8_t>(
                    count ? (boxes.sums[from * 3 + k] + count / 2) / count : 0);
        }
    }
    return picture;
}

void appendBytes(png_structp png, png_bytep bytes, png_size_t length) {
    auto* encoded = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    encoded->insert(encoded->end(), bytes, bytes + length);
}

void flushNothing(png_structp) {}

// The PNG file in memory, at most a few megabytes for the largest size: the output is only
// touched once it is whole.
std::vector<std::uint8_t> encodePng(const Picture& picture) {
    std::vector<std::uint8_t> encoded;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw Failure{"cannot make the PNG picture"};
    }
    png_set_write_fn(png, &encoded, appendBytes, flushNothing);
    png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (unsigned r = 0; r < picture.height; ++r)
        png_write_row(png, picture.rgb.data() + std::size_t{r} * picture.width * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return encoded;
}

// Written into the output file itself when it exists: a file manager may have made it and
// read the thumbnail back through the descriptor it kept (Xfce's tumbler does). A file made
// here and not written whole is removed again.
void writeOutput(const std::string& output, const std::vector<std::uint8_t>& png) {
    constexpr int kFlags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;  // no wait on a FIFO
    bool created = true;
    int fd = open(output.c_str(), kFlags | O_CREAT | O_EXCL, 0600);
    if (fd < 0 && errno == EEXIST) {
        created = false;
        fd = open(output.c_str(), kFlags);
    }
    if (fd < 0) throw Failure{"cannot write the output: " + std::string(std::strerror(errno))};
    struct stat status;
    int error = 0;
    if (fstat(fd, &status) != 0)
        error = errno;
    else if (!S_ISREG(status.st_mode))
        error = EISDIR;  // or a device: nothing to write into
    for (std::size_t done = 0; error == 0 && done < png.size();) {
        const ssize_t count = write(fd, png.data() + done, png.size() - done);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0)
            error = count < 0 ? errno : EIO;
        else
            done += static_cast<std::size_t>(count);
    }
    if (error == 0 && ftruncate(fd, static_cast<off_t>(png.size())) != 0) error = errno;
    if (close(fd) != 0 && error == 0) error = errno;
    if (error != 0) {
        if (created) unlink(output.c_str());
        throw Failure{"cannot write the output: " + std::string(std::strerror(error))};
    }
}

Picture readThumbnail(const std::string& input, unsigned size) {
    // Not held up by a FIFO given as the input: it is refused as no file below.
    const int fd = open(input.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw Failure{std::strerror(errno)};
    std::FILE* file = fdopen(fd, "rb");
    if (!file) {
        close(fd);
        throw Failure{std::strerror(errno)};
    }
    struct Closer {
        std::FILE* file;
        ~Closer() { std::fclose(file); }
    } closer{file};
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) throw Failure{"not a file"};

    std::uint8_t start[kPmpHeaderSize + 2];
    if (std::fread(start, 1, sizeof start, file) != sizeof start || start[kPmpHeaderSize] != 0xFF ||
        start[kPmpHeaderSize + 1] != 0xD8) {
        throw Failure{"not a PMP file"};
    }
    const CameraSettings settings = readCameraSettings(headerFromBytes(start));
    if (std::fseek(file, kPmpHeaderSize, SEEK_SET) != 0) throw Failure{std::strerror(errno)};

    Boxes boxes;
    DecoderErrors errors{};
    if (!decodeInto(file, size, boxes, errors))
        throw Failure{std::string("broken picture: ") + errors.message};
    return turnUpright(boxes, settings.orientation.value_or(1));
}

}  // namespace

int writeThumbnail(const std::string& input, const std::string& output, unsigned size) {
    try {
        writeOutput(output, encodePng(readThumbnail(input, size)));
        return 0;
    } catch (const Failure& failure) {
        writeText(stderr, "kestrin-convert: " + quoteName(input) + ": " + failure.reason + "\n");
        return 1;
    }
}

}  // namespace kestrin::cli
