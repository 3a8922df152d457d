// Byte layouts of the PMP picture file and of the comment segment written after its JPEG body.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kestrin {

constexpr std::size_t kPmpHeaderSize = 124;
constexpr std::size_t kCommentTrailerSize = 130;
constexpr std::size_t kPmpCommentSize = 19;

// One of the header's two date-time records: six signed binary bytes.
struct PmpDateTime {
    std::int8_t year;
    std::int8_t month;
    std::int8_t day;
    std::int8_t hour;
    std::int8_t minute;
    std::int8_t second;
};

// A calendar time in local time, as decoded from a record; the fields may be out of range.
struct CalendarTime {
    int year;
    int month;
    int day;
    int hour;
    int minute;
    int second;
};

// The first 124 bytes of a PMP file, and each field the camera records in them, read as it is
// stored: what a value means to a reader of the picture is decided by whoever shows it.
struct PmpHeader {
    std::array<std::uint8_t, kPmpHeaderSize> bytes;

    // The length of the JPEG data that follows, as the camera records it.
    std::uint32_t recordedBodyLength() const;
    // The picture's size in pixels.
    std::uint16_t width() const;
    std::uint16_t height() const;
    // Quarter turns as the camera counts them, 0 upright; above 3 unknown.
    std::uint8_t quarterTurns() const;
    // The comment field as stored: text ended by a zero when shorter, or any other bytes.
    std::array<std::uint8_t, kPmpCommentSize> comment() const;
    PmpDateTime createdAt() const;
    PmpDateTime modifiedAt() const;
    // -100 times the base-2 logarithm of the exposure time in seconds; 0 and below none.
    std::int16_t exposure() const;
    // 0 when the flash did not fire, 1 when it did; above 1 unknown.
    std::uint8_t flash() const;
};

// The JPEG comment segment (COM) that carries the whole header after the body.
struct CommentTrailer {
    std::array<std::uint8_t, kCommentTrailerSize> bytes;

    static CommentTrailer from(const PmpHeader& header);
};

PmpHeader headerFromBytes(const std::uint8_t* first124);
PmpDateTime dateTimeFromBytes(const std::uint8_t* six);

// Years below 95 are 20xx, the rest 19xx, with the byte read as signed.
CalendarTime decodePmpDateTime(const PmpDateTime& record);

// True for a real date and time of day (month 1-12, a day the month has, 00:00:00-23:59:59).
bool isValidCalendarTime(const CalendarTime& time);

}  // namespace kestrin
