// Building the --exif segment: libexif lays out the EXIF data, we frame it as APP1.
#include "exif_segment.h"

#include <libexif/exif-data.h>
#include <libexif/exif-utils.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "camera_settings.h"

namespace kestrin::cli {

namespace {

// Shared by the values encoded by hand below and by the data set itself: libexif reads an entry's
// bytes in the data set's order, so the two must agree.
constexpr ExifByteOrder kByteOrder = EXIF_BYTE_ORDER_MOTOROLA;
// A segment's length field has 16 bits and counts its own two bytes, which leaves 65,533 for the
// payload.
constexpr std::size_t kMaxSegmentPayload = 0xFFFF - 2;

struct MemDeleter {
    void operator()(ExifMem* mem) const { exif_mem_unref(mem); }
};
struct DataDeleter {
    void operator()(ExifData* data) const { exif_data_unref(data); }
};

// Tags are added by hand, in ascending order as an IFD lists them, rather than with
// exif_entry_initialize, which stamps date tags with the current time via localtime().
class IfdWriter {
  public:
    // Both pointers are borrowed: the ExifData owns the folder, so a writer must not outlive it.
    IfdWriter(ExifMem* mem, ExifContent* ifd) : m_mem(mem), m_ifd(ifd) {}

    bool ok() const { return m_ok; }

    void ascii(ExifTag tag, const std::string& text) {
        // ASCII values count their terminating zero.
        add(tag, EXIF_FORMAT_ASCII, text.c_str(), text.size() + 1);
    }
    void undefined(ExifTag tag, const void* value, std::size_t size) {
        add(tag, EXIF_FORMAT_UNDEFINED, value, size);
    }
    // The value is encoded into bytes first because an entry holds raw data in the file's byte
    // order, not the machine's.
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
        // Leaving the tag out is no failure: ok() stays true and the other tags are still written.
        if (!isValidCalendarTime(time)) return;  // an impossible date is no date
        char text[32];
        std::snprintf(text, sizeof text, "%04d:%02d:%02d %02d:%02d:%02d", time.year, time.month,
                      time.day, time.hour, time.minute, time.second);
        ascii(tag, text);
    }

  private:
    // The first failed allocation clears m_ok and turns every later call into a no-op, so callers
    // add all their tags and ask ok() once at the end.
    void add(ExifTag tag, ExifFormat format, const void* value, std::size_t size) {
        if (!m_ok) return;
        ExifEntry* entry = exif_entry_new_mem(m_mem);
        if (!entry) {
            m_ok = false;
            return;
        }
        // Taken from the same ExifMem as the entry, since the entry frees its data through that
        // allocator when its last reference goes.
        entry->data =
            static_cast<unsigned char*>(exif_mem_alloc(m_mem, static_cast<ExifLong>(size)));
        if (!entry->data) {
            exif_entry_unref(entry);
            m_ok = false;
            return;
        }
        std::memcpy(entry->data, value, size);
        entry->size = static_cast<unsigned int>(size);
        entry->tag = tag;
        entry->format = format;
        // The count is in units of the format, not bytes: "DSC-F1" with its zero gives 7 / 1 = 7,
        // a rational 8 / 8 = 1.
        entry->components = size / exif_format_get_size(format);
        exif_content_add_entry(m_ifd, entry);
        exif_entry_unref(entry);  // the folder holds its own reference now
    }

    ExifMem* m_mem;
    ExifContent* m_ifd;
    bool m_ok = true;
};

}  // namespace

// Returns an empty vector when an allocation fails or the data does not fit one segment, never a
// partial segment. The bytes depend on the header alone: no clock, locale or setting is consulted.
std::vector<std::uint8_t> makeExifSegment(const PmpHeader& header) {
    const CameraSettings settings = readCameraSettings(header);

    std::unique_ptr<ExifMem, MemDeleter> mem(exif_mem_new_default());
    if (!mem) return {};
    std::unique_ptr<ExifData, DataDeleter> data(exif_data_new_mem(mem.get()));
    if (!data) return {};
    // Set before any entry exists, so that the entries go in already encoded in the final order.
    exif_data_set_byte_order(data.get(), kByteOrder);

    IfdWriter ifd0(mem.get(), data->ifd[EXIF_IFD_0]);
    // Calls follow the tag numbers, here 0x010E, 0x010F, 0x0110, 0x0112, 0x0132; an absent value
    // leaves a gap but keeps the order. A new tag belongs at its number's place.
    if (settings.description) ifd0.ascii(EXIF_TAG_IMAGE_DESCRIPTION, *settings.description);
    ifd0.ascii(EXIF_TAG_MAKE, "Sony");
    ifd0.ascii(EXIF_TAG_MODEL, "DSC-F1");
    if (settings.orientation) ifd0.shortValue(EXIF_TAG_ORIENTATION, *settings.orientation);
    ifd0.dateTime(EXIF_TAG_DATE_TIME, header.modifiedAt());

    IfdWriter exif(mem.get(), data->ifd[EXIF_IFD_EXIF]);
    if (settings.exposureTime) exif.rational(EXIF_TAG_EXPOSURE_TIME, *settings.exposureTime);
    // Four characters without a terminating zero; a string literal would make sizeof, and so the
    // tag's count, 5.
    static const char kExifVersion[4] = {'0', '2', '3', '0'};
    exif.undefined(EXIF_TAG_EXIF_VERSION, kExifVersion, sizeof kExifVersion);
    exif.dateTime(EXIF_TAG_DATE_TIME_ORIGINAL, header.createdAt());
    if (settings.flash) exif.shortValue(EXIF_TAG_FLASH, *settings.flash);
    if (settings.width) exif.shortValue(EXIF_TAG_PIXEL_X_DIMENSION, *settings.width);
    if (settings.height) exif.shortValue(EXIF_TAG_PIXEL_Y_DIMENSION, *settings.height);
    if (!ifd0.ok() || !exif.ok()) return {};

    // The saved data already starts with the "Exif\0\0" header that APP1 carries.
    unsigned char* saved = nullptr;
    unsigned int savedSize = 0;
    exif_data_save_data(data.get(), &saved, &savedSize);
    if (!saved) return {};
    std::vector<std::uint8_t> segment;
    if (savedSize <= kMaxSegmentPayload) {
        // The marker FF E1 is not counted. For 300 saved bytes the length is 302, 0x012E, written
        // high byte first as 01 2E.
        const std::size_t length = savedSize + 2;  // the length counts its own two bytes
        segment = {0xFF, 0xE1, static_cast<std::uint8_t>(length >> 8),
                   static_cast<std::uint8_t>(length & 0xFF)};
        segment.insert(segment.end(), saved, saved + savedSize);
    }
    // The buffer came from the data set's allocator, so it goes back through that one, after its
    // bytes are copied.
    exif_mem_free(mem.get(), saved);
    return segment;
}

}  // namespace kestrin::cli
