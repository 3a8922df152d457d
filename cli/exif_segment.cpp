// Building the --exif segment: libexif lays out the EXIF data, we frame it as APP1.
#include "exif_segment.h"

#include <libexif/exif-data.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace kestrin::cli {

namespace {

constexpr std::size_t kDateTimeSize = 20;  // "YYYY:MM:DD HH:MM:SS" and its terminating zero
constexpr std::size_t kMaxSegmentPayload = 0xFFFF - 2;

struct MemDeleter {
    void operator()(ExifMem* mem) const { exif_mem_unref(mem); }
};
struct DataDeleter {
    void operator()(ExifData* data) const { exif_data_unref(data); }
};

// Adds one tag whose value is the given bytes. Filled in by hand rather than with
// exif_entry_initialize, which stamps date tags with the current time via localtime().
bool addTag(ExifMem* mem,
            ExifContent* ifd,
            ExifTag tag,
            ExifFormat format,
            const void* value,
            std::size_t size) {
    ExifEntry* entry = exif_entry_new_mem(mem);
    if (!entry) return false;
    entry->data = static_cast<unsigned char*>(exif_mem_alloc(mem, static_cast<ExifLong>(size)));
    if (!entry->data) {
        exif_entry_unref(entry);
        return false;
    }
    std::memcpy(entry->data, value, size);
    entry->size = static_cast<unsigned int>(size);
    entry->tag = tag;
    entry->format = format;
    entry->components = size / exif_format_get_size(format);
    exif_content_add_entry(ifd, entry);
    exif_entry_unref(entry);  // the folder holds its own reference now
    return true;
}

bool addDateTime(ExifMem* mem, ExifContent* ifd, ExifTag tag, const PmpDateTime& record) {
    const CalendarTime time = decodePmpDateTime(record);
    if (!isValidCalendarTime(time)) return true;  // an invalid record simply has no tag
    char text[64];
    std::snprintf(text, sizeof text, "%04d:%02d:%02d %02d:%02d:%02d", time.year, time.month,
                  time.day, time.hour, time.minute, time.second);
    return addTag(mem, ifd, tag, EXIF_FORMAT_ASCII, text, kDateTimeSize);
}

}  // namespace

std::vector<std::uint8_t> makeExifSegment(const PmpHeader& header) {
    const bool createdValid = isValidCalendarTime(decodePmpDateTime(header.createdAt()));
    const bool modifiedValid = isValidCalendarTime(decodePmpDateTime(header.modifiedAt()));
    if (!createdValid && !modifiedValid) return {};

    std::unique_ptr<ExifMem, MemDeleter> mem(exif_mem_new_default());
    if (!mem) return {};
    std::unique_ptr<ExifData, DataDeleter> data(exif_data_new_mem(mem.get()));
    if (!data) return {};
    exif_data_set_byte_order(data.get(), EXIF_BYTE_ORDER_MOTOROLA);

    ExifContent* ifd0 = data->ifd[EXIF_IFD_0];
    ExifContent* exifIfd = data->ifd[EXIF_IFD_EXIF];
    static const char kExifVersion[4] = {'0', '2', '3', '0'};
    const bool built =
        addDateTime(mem.get(), ifd0, EXIF_TAG_DATE_TIME, header.modifiedAt()) &&
        (!createdValid ||
         (addTag(mem.get(), exifIfd, EXIF_TAG_EXIF_VERSION, EXIF_FORMAT_UNDEFINED, kExifVersion,
                 sizeof kExifVersion) &&
          addDateTime(mem.get(), exifIfd, EXIF_TAG_DATE_TIME_ORIGINAL, header.createdAt())));
    if (!built) return {};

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

}  // namespace kestrin::cli
