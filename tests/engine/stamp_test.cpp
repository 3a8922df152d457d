// Header times applied to converted files, read back from the file system.
#include <gtest/gtest.h>

#include "case_folder.h"
#include "convert.h"
#include "file_system_kinds.h"
#include "fixtures.h"
#include "recorded_calls.h"
#include "stamp.h"
#include "test_platform.h"

// These tests run with TZ=Europe/Berlin (set by the build), so that a winter date is UTC+1
// and a summer date UTC+2, whatever season it is when they run.

namespace kestrin {
namespace {

using test::utcSeconds;

PmpDateTime record(std::initializer_list<int> six) {
    std::uint8_t bytes[6];
    std::size_t i = 0;
    for (int v : six)
        bytes[i++] = static_cast<std::uint8_t>(v);
    return dateTimeFromBytes(bytes);
}

// Writes a small output beside `out.jpg` the way the conversions do, stamping it on its handle
// before it is flushed and moved into place; the times are then read back from out.jpg.
class StampTest : public ::testing::Test {
  public:
    test::TempDir dir;
    std::string file = dir.path("out.jpg");
    const bool keepsCreationTime = test::keepsCreationTime(dir.root().string());

    void SetUp() override { test::writeFile(dir.path("in"), {1, 2, 3}); }

    std::optional<test::FileTimes> stamp(const PmpDateTime& created, const PmpDateTime& modified) {
        platform::InputFile input(dir.path("in"));
        platform::Folder folder(dir.root().string());
        platform::OutputFile output(folder);
        const std::uint8_t bytes[] = {1, 2, 3};
        if (output.createExclusive(".kestrin-stamp", input) !=
                platform::OutputFile::Created::Done ||
            !output.write(0, bytes, 3) || !StampFileTimes(output, created, modified) ||
            !output.flush() ||
            output.publish("out.jpg", true) != platform::OutputFile::Published::Done) {
            return std::nullopt;
        }
        return test::readFileTimes(file);
    }
};

TEST_F(StampTest, RecordsBecomeCreationAndLastWriteTimesAsLocalTimeOfTheirDate) {
    struct Case {
        PmpDateTime created, modified;
        std::int64_t createdUtc, modifiedUtc;
    };
    const Case cases[] = {
        // Winter, UTC+1.
        {record({0x0B, 2, 3, 4, 5, 6}), record({0x0B, 2, 3, 5, 5, 6}),
         utcSeconds(2011, 2, 3, 3, 5, 6), utcSeconds(2011, 2, 3, 4, 5, 6)},
        // Summer, daylight saving of that date: UTC+2, in any season of the run.
        {record({0x0B, 7, 3, 4, 5, 6}), record({0x09, 5, 20, 14, 30, 0}),
         utcSeconds(2011, 7, 3, 2, 5, 6), utcSeconds(2009, 5, 20, 12, 30, 0)},
        // Independent records: created after last written; 98 is 1998.
        {record({0x62, 8, 1, 10, 0, 0}), record({0x62, 1, 1, 10, 0, 0}),
         utcSeconds(1998, 8, 1, 8, 0, 0), utcSeconds(1998, 1, 1, 9, 0, 0)},
    };
    for (const Case& c : cases) {
        const auto times = stamp(c.created, c.modified);
        ASSERT_TRUE(times);
        EXPECT_EQ(times->lastWritten, c.modifiedUtc);
        if (keepsCreationTime) {
            EXPECT_EQ(times->created, c.createdUtc);
        }
        // The last-access time is the writing's, never one of the records.
        EXPECT_NE(times->lastAccessed, c.modifiedUtc);
        EXPECT_NE(times->lastAccessed, c.createdUtc);
    }
}

// Stamps a noon record of the given year byte and checks it lands within an hour of the
// expected time (Berlin kept local mean time before 1893, so only later years are exact).
void expectYearApplied(StampTest& t, int yearByte, std::int64_t utc) {
    if (!test::holdsLastWriteTime(t.dir.root(), utc)) {
        GTEST_SKIP() << "this file system clamps times outside 1901-2038";
    }
    const auto times =
        t.stamp(record({yearByte, 3, 1, 12, 0, 0}), record({yearByte, 3, 1, 12, 0, 0}));
    ASSERT_TRUE(times);
    EXPECT_LE(std::abs(times->lastWritten - utc), 3600);
}

TEST_F(StampTest, YearByte94IsApplied) {
    expectYearApplied(*this, 0x5E, utcSeconds(2094, 3, 1, 11, 0, 0));
}

TEST_F(StampTest, YearByte0x80IsApplied) {
    expectYearApplied(*this, 0x80, utcSeconds(1872, 3, 1, 11, 0, 0));
}

TEST_F(StampTest, AnInvalidRecordLeavesItsTimeAsTheWritingSetIt) {
    const PmpDateTime valid = record({0x0B, 2, 3, 4, 5, 6});
    const PmpDateTime invalid[] = {record({0x0B, 13, 1, 0, 0, 0}), record({0x0B, 0, 1, 0, 0, 0}),
                                   record({0x0B, 2, 30, 0, 0, 0}), record({0x0B, 1, 1, 24, 0, 0}),
                                   record({0x0B, 1, 1, 0, 60, 0}), record({0x0B, 1, 1, 0, 0, -1})};
    const std::int64_t recently = test::utcSeconds(2020, 1, 1, 0, 0, 0);
    for (const PmpDateTime& bad : invalid) {
        auto times = stamp(valid, bad);
        ASSERT_TRUE(times);
        EXPECT_GT(times->lastWritten, recently);
        if (keepsCreationTime) {
            EXPECT_EQ(times->created, utcSeconds(2011, 2, 3, 3, 5, 6));
        }

        times = stamp(bad, valid);
        ASSERT_TRUE(times);
        EXPECT_EQ(times->lastWritten, utcSeconds(2011, 2, 3, 3, 5, 6));
        if (keepsCreationTime) {
            EXPECT_GT(*times->created, recently);
        }
    }
}

// Both builds read the hour that is skipped when daylight saving begins as the time before
// the change, and the hour that comes twice when it ends as its first occurrence.
TEST_F(StampTest, ClockChangeEdgesFollowOneRule) {
    struct Case {
        PmpDateTime local;
        std::int64_t utc;
    };
    const Case cases[] = {
        {record({23, 3, 26, 2, 30, 0}), utcSeconds(2023, 3, 26, 1, 30, 0)},    // skipped
        {record({23, 10, 29, 2, 30, 0}), utcSeconds(2023, 10, 29, 0, 30, 0)},  // repeated
        {record({23, 3, 26, 1, 59, 59}), utcSeconds(2023, 3, 26, 0, 59, 59)},  // just before
        {record({23, 3, 26, 3, 0, 0}), utcSeconds(2023, 3, 26, 1, 0, 0)},      // just after
        {record({23, 10, 29, 3, 0, 0}), utcSeconds(2023, 10, 29, 2, 0, 0)},
    };
    for (const Case& c : cases) {
        const auto times = stamp(c.local, c.local);
        ASSERT_TRUE(times);
        EXPECT_EQ(times->lastWritten, c.utc) << int{c.local.month} << "/" << int{c.local.hour};
    }
}

TEST_F(StampTest, CreationTimeIsCheckedWhereTheFileSystemKeepsIt) {
    if (!keepsCreationTime) {
        GTEST_SKIP() << "this file system keeps no settable creation time; the tests above "
                        "check last-write and last-access times only";
    }
    const auto times = stamp(record({0x0B, 2, 3, 4, 5, 6}), record({0x0A, 1, 1, 0, 0, 0}));
    ASSERT_TRUE(times);
    EXPECT_EQ(times->created, utcSeconds(2011, 2, 3, 3, 5, 6));
}

// What the system is asked for, seen at the call itself: the creation time too, which no file
// system here keeps, and never the last-access time.
TEST_F(StampTest, TheSystemIsAskedForBothRecordsAndNeverTheLastAccessTime) {
    test::writeFile(dir.path("cam.PMP"), test::makePmp(test::makeBody(100), {0x0B, 2, 3, 4, 5, 6},
                                                       {0x0B, 2, 3, 5, 5, 6}));
    test::writeFile(dir.path("bad.PMP"), test::makePmp(test::makeBody(100), {0x0B, 13, 3, 4, 5, 6},
                                                       {0x0B, 2, 3, 5, 5, 6}));
    test::RecordedTimeCalls recorded;
    ASSERT_EQ(ConvertDroppedPmp(dir.path("cam.PMP")).outcome, Outcome::Converted);
    ASSERT_EQ(ConvertDroppedPmp(dir.path("bad.PMP")).outcome, Outcome::Converted);
    const std::vector<test::TimesAsked> calls = recorded.calls();
    // Asked once more after the name where the file system may not keep them across it.
    const bool kept =
        keepsTimesAcrossRename(platform::Folder(dir.root().u8string()).fileSystemType());
    const std::size_t perOutput = kept ? 1 : 2;
    ASSERT_EQ(calls.size(), 2 * perOutput);
    for (const test::TimesAsked& call : calls) {
        EXPECT_EQ(call.lastWritten, utcSeconds(2011, 2, 3, 4, 5, 6));
        EXPECT_TRUE(call.lastAccessedLeftAlone);
    }
    if (test::systemSetsCreationTimes()) {
        EXPECT_EQ(calls[0].created, utcSeconds(2011, 2, 3, 3, 5, 6));
    }
    // A record that is no date asks for nothing, rather than some time made of it.
    EXPECT_EQ(calls[perOutput].created, std::nullopt);
}

TEST_F(StampTest, TheFullConversionStampsItsOutput) {
    test::writeFile(dir.path("cam.PMP"), test::makePmp(test::makeBody(100), {0x0B, 2, 3, 4, 5, 6},
                                                       {0x0B, 2, 3, 5, 5, 6}));
    ASSERT_EQ(ConvertDroppedPmp(dir.path("cam.PMP")).outcome, Outcome::Converted);
    const auto times = test::readFileTimes(dir.path("cam.jpg"));
    EXPECT_EQ(times->lastWritten, utcSeconds(2011, 2, 3, 4, 5, 6));
    if (keepsCreationTime) {
        EXPECT_EQ(times->created, utcSeconds(2011, 2, 3, 3, 5, 6));
    }
}

}  // namespace
}  // namespace kestrin
