// Byte layouts of the PMP picture file and of the comment segment written after its JPEG body.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kestrin {

constexpr std::size_t kPmpHeaderSize = 124;
constexpr std::size_t kCommentTrailerSize = 130;
constexpr std::size_t kCreatedAtOffset = 76;
constexpr std::size_t kModifiedAtOffset = 84;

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

// The first 124 bytes of a PMP file. Only the two date records are interpreted.
struct PmpHeader {
    std::array<std::uint8_t, kPmpHeaderSize> bytes;

    PmpDateTime createdAt() const;
    PmpDateTime modifiedAt() const;
    // The length of the JPEG data that follows, as the camera records it at byte 12.
    std::uint32_t recordedBodyLength() const;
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
