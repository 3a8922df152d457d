// Building the --exif segment: libexif lays out the EXIF data, we frame it as APP1.
#include "exif_segment.h"

#include <libexif/exif-data.h>
#include <libexif/exif-utils.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "camera_settings.h"

namespace kestrin {

namespace {

constexpr ExifByteOrder kByteOrder = EXIF_BYTE_ORDER_MOTOROLA;
constexpr std::size_t kMaxSegmentPayload = 0xFFFF - 2;

struct MemDeleter {
    void operator()(ExifMem* mem) const { exif_mem_unref(mem); }
};
struct DataDeleter {
    void operator()(ExifData* data) const { exif_data_unref(data); }
};

// Tags are made by hand rather than with exif_entry_initialize, which stamps date tags with
// the current time. They are handed to libexif sorted by tag, whatever order they are written
// here in: libexif lays out the values in the order it is given them, and a restore compares
// the segment byte for byte.
class IfdWriter {
  public:
    IfdWriter(ExifMem* mem, ExifContent* ifd) : m_mem(mem), m_ifd(ifd) {}

    void ascii(ExifTag tag, const std::string& text) {
        // ASCII values count their terminating zero.
        add(tag, EXIF_FORMAT_ASCII, text.c_str(), text.size() + 1);
    }
    void undefined(ExifTag tag, const void* value, std::size_t size) {
        add(tag, EXIF_FORMAT_UNDEFINED, value, size);
    }
    void shortValue(ExifTag tag, std::uint16_t value) {
        unsigned char bytes[2];
        exif_set_short(bytes, kByteOrder, value);
        add(tag, EXIF_FORMAT_SHORT, bytes, sizeof bytes);
    }
    void rational(ExifTag tag, Rational value) {
        unsigned char bytes[8];
        exif_set_rational(bytes, kByteOrder, ExifRational{value.numerator, value.denominator});
        add(tag, EXIF_FORMAT_RATIONAL, bytes, sizeof bytes);
    }
    void dateTime(ExifTag tag, const PmpDateTime& record) {
        const CalendarTime time = decodePmpDateTime(record);
        if (!isValidCalendarTime(time)) return;  // an impossible date is no date
        char text[32];
        std::snprintf(text, sizeof text, "%04d:%02d:%02d %02d:%02d:%02d", time.year, time.month,
                      time.day, time.hour, time.minute, time.second);
        ascii(tag, text);
    }

    // Hands the tags to the folder in tag order; false when memory ran out.
    bool commit() {
        std::sort(m_pending.begin(), m_pending.end(),
                  [](const Pending& a, const Pending& b) { return a.tag < b.tag; });
        for (const Pending& pending : m_pending) {
            ExifEntry* entry = exif_entry_new_mem(m_mem);
            if (!entry) return false;
            const std::size_t size = pending.value.size();
            entry->data =
                static_cast<unsigned char*>(exif_mem_alloc(m_mem, static_cast<ExifLong>(size)));
            if (!entry->data) {
                exif_entry_unref(entry);
                return false;
            }
            std::memcpy(entry->data, pending.value.data(), size);
            entry->size = static_cast<unsigned int>(size);
            entry->tag = pending.tag;
            entry->format = pending.format;
            entry->components = size / exif_format_get_size(pending.format);
            exif_content_add_entry(m_ifd, entry);
            exif_entry_unref(entry);  // the folder holds its own reference now
        }
        return true;
    }

  private:
    struct Pending {
        ExifTag tag;
        ExifFormat format;
        std::vector<unsigned char> value;
    };

    void add(ExifTag tag, ExifFormat format, const void* value, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(value);
        m_pending.push_back({tag, format, std::vector<unsigned char>(bytes, bytes + size)});
    }

    ExifMem* m_mem;
    ExifContent* m_ifd;
    std::vector<Pending> m_pending;
};

std::string hexOf(const PmpDigest& digest) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t byte : digest) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0F]);
    }
    return text;
}

std::optional<PmpDigest> digestOfHex(const unsigned char* text, std::size_t size) {
    PmpDigest digest{};
    if (size != 2 * digest.size()) return std::nullopt;
    auto value = [](unsigned char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < digest.size(); ++i) {
        const int high = value(text[2 * i]), low = value(text[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        digest[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return digest;
}

}  // namespace

std::vector<std::uint8_t> makeExifSegment(const PmpHeader& header, const PmpDigest& digest) {
    const CameraSettings settings = readCameraSettings(header);

    std::unique_ptr<ExifMem, MemDeleter> mem(exif_mem_new_default());
    if (!mem) return {};
    std::unique_ptr<ExifData, DataDeleter> data(exif_data_new_mem(mem.get()));
    if (!data) return {};
    exif_data_set_byte_order(data.get(), kByteOrder);

    // What the camera recorded, then what EXIF requires of every JPEG file, with the values
    // cameras write: 72 dots an inch (no physical size is known), chroma sited in the centre,
    // YCbCr components, EXIF 2.3 on FlashPix 1.0, sRGB.
    IfdWriter ifd0(mem.get(), data->ifd[EXIF_IFD_0]);
    if (settings.description) ifd0.ascii(EXIF_TAG_IMAGE_DESCRIPTION, *settings.description);
    ifd0.ascii(EXIF_TAG_MAKE, "Sony");
    ifd0.ascii(EXIF_TAG_MODEL, "DSC-F1");
    if (settings.orientation) ifd0.shortValue(EXIF_TAG_ORIENTATION, *settings.orientation);
    ifd0.dateTime(EXIF_TAG_DATE_TIME, header.modifiedAt());
    ifd0.rational(EXIF_TAG_X_RESOLUTION, {72, 1});
    ifd0.rational(EXIF_TAG_Y_RESOLUTION, {72, 1});
    ifd0.shortValue(EXIF_TAG_RESOLUTION_UNIT, 2);    // inches
    ifd0.shortValue(EXIF_TAG_YCBCR_POSITIONING, 1);  // centred

    IfdWriter exif(mem.get(), data->ifd[EXIF_IFD_EXIF]);
    if (settings.exposureTime) exif.rational(EXIF_TAG_EXPOSURE_TIME, *settings.exposureTime);
    exif.dateTime(EXIF_TAG_DATE_TIME_ORIGINAL, header.createdAt());
    if (settings.flash) exif.shortValue(EXIF_TAG_FLASH, *settings.flash);
    if (settings.width) exif.shortValue(EXIF_TAG_PIXEL_X_DIMENSION, *settings.width);
    if (settings.height) exif.shortValue(EXIF_TAG_PIXEL_Y_DIMENSION, *settings.height);
    static const char kExifVersion[4] = {'0', '2', '3', '0'};
    exif.undefined(EXIF_TAG_EXIF_VERSION, kExifVersion, sizeof kExifVersion);
    static const unsigned char kComponents[4] = {1, 2, 3, 0};  // Y, Cb, Cr
    exif.undefined(EXIF_TAG_COMPONENTS_CONFIGURATION, kComponents, sizeof kComponents);
    static const char kFlashpixVersion[4] = {'0', '1', '0', '0'};
    exif.undefined(EXIF_TAG_FLASH_PIX_VERSION, kFlashpixVersion, sizeof kFlashpixVersion);
    exif.shortValue(EXIF_TAG_COLOR_SPACE, 1);  // sRGB
    // The PMP file's digest, as EXIF's 128-bit identifier of the image, lets a restore prove
    // what it writes.
    exif.ascii(EXIF_TAG_IMAGE_UNIQUE_ID, hexOf(digest));
    if (!ifd0.commit() || !exif.commit()) return {};

    // The saved data already starts with the "Exif\0\0" header that APP1 carries.
    unsigned char* saved = nullptr;
    unsigned int savedSize = 0;
    exif_data_save_data(data.get(), &saved, &savedSize);
    if (!saved) return {};
    std::vector<std::uint8_t> segment;
    if (savedSize <= kMaxSegmentPayload) {
        const std::size_t length = savedSize + 2;  // the length counts its own two bytes
        segment = {0xFF, 0xE1, static_cast<std::uint8_t>(length >> 8),
                   static_cast<std::uint8_t>(length & 0xFF)};
        segment.insert(segment.end(), saved, saved + savedSize);
    }
    exif_mem_free(mem.get(), saved);
    return segment;
}

std::optional<PmpDigest> recordedDigest(const std::vector<std::uint8_t>& segment) {
    constexpr std::size_t kMarkerAndLength = 4;
    if (segment.size() <= kMarkerAndLength) return std::nullopt;
    std::unique_ptr<ExifData, DataDeleter> data(
        exif_data_new_from_data(segment.data() + kMarkerAndLength,
                                static_cast<unsigned int>(segment.size() - kMarkerAndLength)));
    if (!data) return std::nullopt;
    const ExifEntry* id =
        exif_content_get_entry(data->ifd[EXIF_IFD_EXIF], EXIF_TAG_IMAGE_UNIQUE_ID);
    // Ours is 32 hexadecimal digits and the terminating zero.
    if (!id || id->format != EXIF_FORMAT_ASCII || id->size != 33 || id->data[32] != 0) {
        return std::nullopt;
    }
    return digestOfHex(id->data, 32);
}

}  // namespace kestrin
