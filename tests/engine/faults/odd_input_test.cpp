// Inputs at the edges: sizes around the header's 124 bytes, date fields out of range, every
// year byte. These tests run with TZ=UTC, so a stamped time is the record's time as written.
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>

#include "case_folder.h"
#include "expected_output.h"
#include "folder_state.h"
#include "test_platform.h"

namespace kestrin {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::utcSeconds;

TEST(OddInput, SizesAroundTheHeaderConvertOnlyWithAWholeHeader) {
    test::TempDir dir;
    for (const test::Conversion& conversion : test::kConversions) {
        for (const std::size_t size : {0u, 1u, 123u, 124u, 125u}) {
            for (const bool earlier : {false, true}) {
                SCOPED_TRACE(std::string(conversion.name) + ", " + std::to_string(size) + " bytes" +
                             (earlier ? ", earlier output" : ""));
                test::clearFolder(dir.root());
                const Bytes pmp =
                    size >= 124 ? test::makePmp(test::makeBody(size - 124)) : Bytes(size, 0x4D);
                test::placeInput(dir.root(), pmp);
                if (earlier) test::placeEarlierOutput(dir.root(), conversion.outputName);
                const test::FolderState before = test::captureFolder(dir.root());

                const Outcome outcome = conversion.run(dir.path("x.PMP")).outcome;

                const test::FolderState after = test::captureFolder(dir.root());
                if (size < 124) {
                    EXPECT_EQ(outcome, Outcome::TooShort);
                    EXPECT_EQ(test::changesBetween(before, after), "");
                    continue;
                }
                EXPECT_EQ(outcome, Outcome::Converted);
                EXPECT_EQ(test::changesBetween(before, after, {conversion.outputName}), "");
                const Bytes output = test::readFile(dir.path(conversion.outputName));
                EXPECT_EQ(output, conversion.expected(pmp));
                EXPECT_EQ(output.size(), size - 124 + (conversion.writesTrailer ? 130 : 0));
                if (conversion.writesTrailer) {
                    EXPECT_EQ(test::readFileTimes(dir.path(conversion.outputName))->lastWritten,
                              utcSeconds(2011, 2, 3, 5, 5, 6));
                }
            }
        }
    }
}

TEST(OddInput, ARecordOutOfRangeLeavesItsTimeAndTheOtherRecordStillApplies) {
    const Bytes created = {11, 2, 3, 4, 5, 6};       // 2011-02-03 04:05:06
    const Bytes modified = {12, 2, 29, 23, 59, 59};  // a leap day, at its last second
    const std::int64_t modifiedTime = utcSeconds(2012, 2, 29, 23, 59, 59);
    std::vector<Bytes> bad;
    // Each of month, day, hour, minute and second out of range in turn. The year has no such
    // value: every year byte decodes (all 256 are tried below).
    const std::vector<std::vector<int>> outOfRange = {
        {}, {0, 13, -1, 127, -128}, {0, 32, -1, -128}, {24, -1, 127}, {60, -1, 127}, {60, -1}};
    for (std::size_t field = 1; field < 6; ++field) {
        for (const int value : outOfRange[field]) {
            Bytes record = created;
            record[field] = static_cast<std::uint8_t>(value);
            bad.push_back(record);
        }
    }
    // Days past the end of their month.
    bad.push_back({11, 2, 29, 0, 0, 0});
    bad.push_back({12, 2, 30, 0, 0, 0});
    bad.push_back({11, 4, 31, 0, 0, 0});
    bad.push_back({11, 12, 32, 0, 0, 0});

    test::TempDir dir;
    for (const Bytes& record : bad) {
        struct Pair {
            Bytes created, modified;
            bool modifiedApplies;
        };
        for (const Pair& pair : {Pair{record, modified, true}, Pair{created, record, false},
                                 Pair{record, record, false}}) {
            SCOPED_TRACE(::testing::PrintToString(pair.created) + " / " +
                         ::testing::PrintToString(pair.modified));
            test::clearFolder(dir.root());
            const Bytes pmp = test::makePmp(test::makeBody(300), pair.created, pair.modified);
            test::placeInput(dir.root(), pmp);
            const test::FolderState before = test::captureFolder(dir.root());
            const auto start = static_cast<std::int64_t>(std::time(nullptr));

            EXPECT_EQ(ConvertDroppedPmp(dir.path("x.PMP")).outcome, Outcome::Converted);

            const auto end = static_cast<std::int64_t>(std::time(nullptr));
            EXPECT_EQ(test::changesBetween(before, test::captureFolder(dir.root()), {"x.jpg"}), "");
            EXPECT_EQ(test::readFile(dir.path("x.jpg")), test::fullOutputOf(pmp));
            const std::int64_t written = test::readFileTimes(dir.path("x.jpg"))->lastWritten;
            if (pair.modifiedApplies) {
                EXPECT_EQ(written, modifiedTime);
            } else {
                // Left as the writing left it: the time of the conversion.
                EXPECT_GE(written, start - 2);
                EXPECT_LE(written, end + 2);
            }
        }
    }
}

TEST(OddInput, EveryYearByteDecodesSignedAndSplitAt95) {
    test::TempDir dir;
    int stampedChecked = 0;
    // Each run of year bytes counts up one year a byte from where it starts.
    struct Run {
        int firstByte, lastByte, firstYear;
    };
    const Run runs[] = {{0, 94, 2000}, {95, 127, 1995}, {128, 255, 1872}};
    for (int byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE("year byte " + std::to_string(byte));
        int year = 0;
        for (const Run& run : runs) {
            if (byte >= run.firstByte && byte <= run.lastByte)
                year = run.firstYear + byte - run.firstByte;
        }
        const Bytes record = {static_cast<std::uint8_t>(byte), 6, 15, 12, 0, 0};
        const Bytes pmp = test::makePmp(test::makeBody(64), record, record);
        const std::uint8_t* six = pmp.data() + 84;
        ASSERT_EQ(decodePmpDateTime(dateTimeFromBytes(six)).year, year);

        test::clearFolder(dir.root());
        test::writeFile(dir.path("x.PMP"), pmp);
        ASSERT_EQ(ConvertDroppedPmp(dir.path("x.PMP")).outcome, Outcome::Converted);
        EXPECT_EQ(test::readFile(dir.path("x.jpg")), test::fullOutputOf(pmp));
        const std::int64_t expected = utcSeconds(year, 6, 15, 12, 0, 0);
        if (test::holdsLastWriteTime(dir.root(), expected)) {
            EXPECT_EQ(test::readFileTimes(dir.path("x.jpg"))->lastWritten, expected);
            ++stampedChecked;
        } else if (year >= 1970 && year <= 2037) {
            ADD_FAILURE() << "this file system cannot hold " << year;
        }
    }
    // Anchors: the split, both ends of the signed range, and the bytes just around them.
    const std::pair<int, int> anchors[] = {{0, 2000},   {94, 2094},  {95, 1995},  {99, 1999},
                                           {100, 2000}, {127, 2027}, {128, 1872}, {255, 1999}};
    for (const auto& [byte, year] : anchors) {
        const std::uint8_t six[] = {static_cast<std::uint8_t>(byte), 1, 1, 0, 0, 0};
        EXPECT_EQ(decodePmpDateTime(dateTimeFromBytes(six)).year, year) << byte;
    }
    RecordProperty("stampedTimesChecked", stampedChecked);
}

// The temporary name is short and of its own, so every name the file system allows converts,
// up to its 255-byte limit for the output's name.
TEST(OddInput, NamesUpTo250BytesConvert) {
    test::TempDir dir;
    for (const test::Conversion& conversion : test::kConversions) {
        SCOPED_TRACE(conversion.name);
        const std::string stem(246, 'n');
        const Bytes pmp = test::makePmp(test::makeBody(300));
        test::writeFile(dir.path(stem + ".PMP"), pmp);
        ASSERT_EQ(test::readFile(dir.path(stem + ".PMP")), pmp);

        EXPECT_EQ(conversion.run(dir.path(stem + ".PMP")).outcome, Outcome::Converted);

        const std::string output = std::string(conversion.outputName).substr(1);  // ".jpg"
        EXPECT_EQ(test::readFile(dir.path(stem + output)), conversion.expected(pmp));
        test::clearFolder(dir.root());
    }
}

// Bodies go through a fixed buffer, never the whole file in memory: a file far larger than a
// 32-bit program could hold at once converts like any other.
TEST(OddInput, AFileOfAGibibyteConverts) {
    test::TempDir dir;
    const Bytes pmp = test::makePmp(test::makeBody(1000));
    test::writeFile(dir.path("big.PMP"), pmp);
    const std::uintmax_t size = std::uintmax_t{1} << 30;
    std::error_code error;
    fs::resize_file(dir.path("big.PMP"), size, error);  // sparse: the rest reads as zeros
    if (error) GTEST_SKIP() << "no room for a file of 1 GiB here";

    ASSERT_EQ(ConvertDroppedPmp(dir.path("big.PMP")).outcome, Outcome::Converted);

    EXPECT_EQ(fs::file_size(dir.path("big.jpg")), size + 6);
    std::ifstream output(dir.path("big.jpg"), std::ios::binary);
    Bytes start(1000);
    output.read(reinterpret_cast<char*>(start.data()), 1000);
    EXPECT_EQ(start, test::bodyOf(pmp));
    output.seekg(-130, std::ios::end);
    Bytes trailer(130);
    output.read(reinterpret_cast<char*>(trailer.data()), 130);
    EXPECT_EQ(trailer, test::trailerOf(pmp));
}

}  // namespace
}  // namespace kestrin
