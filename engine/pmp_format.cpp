// The PMP header's fields read from where the camera puts them, its date records decoded, and
// the comment trailer built.
#include "pmp_format.h"

#include <algorithm>

namespace kestrin {

namespace {

// Where the camera puts each field; numbers are big-endian.
constexpr std::size_t kBodyLengthOffset = 12;
constexpr std::size_t kWidthOffset = 22;
constexpr std::size_t kHeightOffset = 24;
constexpr std::size_t kQuarterTurnsOffset = 27;
// The field is 19 bytes long, so it covers offsets 52 to 70 and ends before the first date record.
constexpr std::size_t kCommentOffset = 52;
constexpr std::size_t kCreatedAtOffset = 76;
constexpr std::size_t kModifiedAtOffset = 84;
constexpr std::size_t kExposureOffset = 102;
constexpr std::size_t kFlashOffset = 118;

std::uint16_t bigEndian16(const std::uint8_t* two) {
    return static_cast<std::uint16_t>(two[0] << 8 | two[1]);
}

}  // namespace

// Reads exactly six bytes without a range check, so the caller must have that many. Each is taken
// as signed: 0xFF becomes -1, not 255.
PmpDateTime dateTimeFromBytes(const std::uint8_t* six) {
    auto s = [six](int i) { return static_cast<std::int8_t>(six[i]); };
    return PmpDateTime{s(0), s(1), s(2), s(3), s(4), s(5)};
}

// The caller must supply 124 readable bytes. They are copied, so the header does not depend on the
// buffer afterwards.
PmpHeader headerFromBytes(const std::uint8_t* first124) {
    PmpHeader header{};
    std::copy(first124, first124 + kPmpHeaderSize, header.bytes.begin());
    return header;
}

PmpDateTime PmpHeader::createdAt() const {
    return dateTimeFromBytes(bytes.data() + kCreatedAtOffset);
}

PmpDateTime PmpHeader::modifiedAt() const {
    return dateTimeFromBytes(bytes.data() + kModifiedAtOffset);
}

std::uint32_t PmpHeader::recordedBodyLength() const {
    // The high half is widened before the shift, since a 16-bit value promotes to int and one of
    // 0x8000 or more would overflow it. Bytes 00 01 86 A0 give 100000.
    return static_cast<std::uint32_t>(bigEndian16(bytes.data() + kBodyLengthOffset)) << 16 |
           bigEndian16(bytes.data() + kBodyLengthOffset + 2);
}

std::uint16_t PmpHeader::width() const {
    return bigEndian16(bytes.data() + kWidthOffset);
}

std::uint16_t PmpHeader::height() const {
    return bigEndian16(bytes.data() + kHeightOffset);
}

std::uint8_t PmpHeader::quarterTurns() const {
    return bytes[kQuarterTurnsOffset];
}

std::array<std::uint8_t, kPmpCommentSize> PmpHeader::comment() const {
    std::array<std::uint8_t, kPmpCommentSize> text{};
    std::copy_n(bytes.begin() + kCommentOffset, kPmpCommentSize, text.begin());
    return text;
}

std::int16_t PmpHeader::exposure() const {
    // The cast restores the sign: bytes FF 9C read as 65436 and become -100.
    return static_cast<std::int16_t>(bigEndian16(bytes.data() + kExposureOffset));
}

std::uint8_t PmpHeader::flash() const {
    return bytes[kFlashOffset];
}

CommentTrailer CommentTrailer::from(const PmpHeader& header) {
    CommentTrailer trailer{};
    // COM marker, segment length 128 (two length bytes plus 126 payload bytes), two fixed bytes.
    const std::uint8_t prefix[] = {0xFF, 0xFE, 0x00, 0x80, 0x0A, 0x03};
    // Six prefix bytes and the 124 of the header fill the 130 exactly. A restore rebuilds this
    // trailer and compares every byte, so changing the prefix makes it refuse files already
    // written.
    auto end = std::copy(std::begin(prefix), std::end(prefix), trailer.bytes.begin());
    std::copy(header.bytes.begin(), header.bytes.end(), end);
    return trailer;
}

CalendarTime decodePmpDateTime(const PmpDateTime& record) {
    const int yearByte = record.year;
    // Byte 94 gives 2094, 95 gives 1995 and 127 gives 2027; a negative byte counts back from 2000,
    // so -1 gives 1999.
    const int year = yearByte < 95 ? 2000 + yearByte : 1900 + yearByte;
    return CalendarTime{year, record.month, record.day, record.hour, record.minute, record.second};
}

static bool isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

bool isValidCalendarTime(const CalendarTime& t) {
    static const int kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Must come before the table lookup, which a month outside 1 to 12 would index out of bounds.
    if (t.month < 1 || t.month > 12) return false;
    const int days = kDaysInMonth[t.month - 1] + (t.month == 2 && isLeapYear(t.year) ? 1 : 0);
    return t.day >= 1 && t.day <= days && t.hour >= 0 && t.hour <= 23 && t.minute >= 0 &&
           t.minute <= 59 && t.second >= 0 && t.second <= 59;
}

}  // namespace kestrin
