// The header's date records and the comment trailer, byte by byte.
#include <gtest/gtest.h>

#include "pmp_format.h"

namespace kestrin {
namespace {

// Checks the path from raw header bytes to calendar times, and the trailer that carries the header
// along. Decoding and judging are separate steps: decodePmpDateTime turns six bytes into numbers
// without rejecting any, and isValidCalendarTime then decides whether they form a date.
// Out-of-range fields must therefore come through decoding unchanged.
struct YearCase {
    std::uint8_t byte;
    int year;
};

TEST(PmpDateTime, YearByteIsSignedAndSplitAt95) {
    // The byte is read as signed; below 95 it counts from 2000, otherwise from 1900. So 0x5E (94)
    // is 2094 and 0x5F (95) is 1995, while 0xFF is -1 and gives 1999, where an unsigned reading
    // would give 2155.
    const YearCase cases[] = {{0x00, 2000}, {0x09, 2009}, {0x5E, 2094}, {0x5F, 1995}, {0x62, 1998},
                              {0x63, 1999}, {0x64, 2000}, {0x7F, 2027}, {0xFF, 1999}, {0x80, 1872}};
    for (const YearCase& c : cases) {
        const std::uint8_t record[6] = {c.byte, 1, 1, 0, 0, 0};
        EXPECT_EQ(decodePmpDateTime(dateTimeFromBytes(record)).year, c.year)
            << "year byte 0x" << std::hex << int(c.byte);
    }
}

TEST(PmpDateTime, HeaderRecordsDecodeFromTheirOffsets) {
    std::uint8_t bytes[kPmpHeaderSize] = {};
    const std::uint8_t created[6] = {0x09, 5, 20, 14, 30, 0};
    const std::uint8_t modified[6] = {0x0B, 2, 3, 5, 5, 6};
    // The records fill bytes 76 to 81 and 84 to 89. Their values differ, so swapped records or a
    // shifted offset would show.
    std::copy(created, created + 6, bytes + 76);
    std::copy(modified, modified + 6, bytes + 84);
    const PmpHeader header = headerFromBytes(bytes);

    const CalendarTime c = decodePmpDateTime(header.createdAt());
    const CalendarTime m = decodePmpDateTime(header.modifiedAt());
    EXPECT_EQ((std::array<int, 6>{c.year, c.month, c.day, c.hour, c.minute, c.second}),
              (std::array<int, 6>{2009, 5, 20, 14, 30, 0}));
    EXPECT_EQ((std::array<int, 6>{m.year, m.month, m.day, m.hour, m.minute, m.second}),
              (std::array<int, 6>{2011, 2, 3, 5, 5, 6}));
}

TEST(PmpDateTime, OtherFieldsAreSignedAndUnchanged) {
    const std::uint8_t record[6] = {0x0B, 0xF3, 0x80, 0x7F, 0xFF, 60};
    const CalendarTime t = decodePmpDateTime(dateTimeFromBytes(record));
    EXPECT_EQ((std::array<int, 5>{t.month, t.day, t.hour, t.minute, t.second}),
              (std::array<int, 5>{-13, -128, 127, -1, 60}));
}

TEST(CalendarTime, ValidityFollowsTheCalendar) {
    struct Case {
        CalendarTime time;
        bool valid;
    };
    // 1900 divides by 100 but not by 400, so it has no 29 February, while 2000 has one. Second 60
    // is refused, so a leap second does not count as valid.
    const Case cases[] = {
        {{2011, 2, 3, 4, 5, 6}, true},   {{1999, 12, 31, 23, 59, 59}, true},
        {{2000, 1, 1, 0, 0, 0}, true},   {{2000, 2, 29, 12, 0, 0}, true},
        {{1872, 2, 29, 0, 0, 0}, true},  {{1900, 2, 29, 0, 0, 0}, false},
        {{2011, 2, 29, 0, 0, 0}, false}, {{2011, 4, 31, 0, 0, 0}, false},
        {{2011, 0, 1, 0, 0, 0}, false},  {{2011, 13, 1, 0, 0, 0}, false},
        {{2011, 1, 0, 0, 0, 0}, false},  {{2011, 1, 32, 0, 0, 0}, false},
        {{2011, 1, 1, 24, 0, 0}, false}, {{2011, 1, 1, 0, 60, 0}, false},
        {{2011, 1, 1, 0, 0, 60}, false}, {{2011, 1, 1, -1, 0, 0}, false},
        {{2011, -3, 1, 0, 0, 0}, false}, {{2011, 1, 1, 0, -1, 0}, false},
    };
    for (const Case& c : cases) {
        const CalendarTime& t = c.time;
        EXPECT_EQ(isValidCalendarTime(t), c.valid)
            << t.year << "-" << t.month << "-" << t.day << " " << t.hour << ":" << t.minute << ":"
            << t.second;
    }
}

TEST(CommentTrailer, IsComSegmentCarryingTheWholeHeader) {
    std::uint8_t bytes[kPmpHeaderSize];
    // The values run from 255 down to 132 without repeating, so a byte copied to the wrong place
    // shows.
    for (std::size_t i = 0; i < kPmpHeaderSize; ++i)
        bytes[i] = static_cast<std::uint8_t>(255 - i);
    const CommentTrailer trailer = CommentTrailer::from(headerFromBytes(bytes));

    ASSERT_EQ(trailer.bytes.size(), 130u);
    // FF FE is the JPEG comment marker. The big-endian length 0x0080 is 128: its own 2 bytes, the
    // 2 that follow and the 124 of the header. With the marker that makes 130.
    const std::uint8_t prefix[6] = {0xFF, 0xFE, 0x00, 0x80, 0x0A, 0x03};
    EXPECT_TRUE(std::equal(prefix, prefix + 6, trailer.bytes.begin()));
    EXPECT_TRUE(std::equal(bytes, bytes + kPmpHeaderSize, trailer.bytes.begin() + 6));
}

}  // namespace
}  // namespace kestrin
