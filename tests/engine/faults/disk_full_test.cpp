// Conversions onto a file system that fills up while the output is written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "case_folder.h"
#include "expected_output.h"
#include "test_platform.h"

namespace kestrin {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

constexpr std::uintmax_t kPage = 4096;  // the unit in which tmpfs hands out space

// Leaves exactly `room` bytes free on the file system of `folder`, filling the rest with one
// file there. False if its free space does not come out exact.
bool fillLeaving(const fs::path& folder, std::uintmax_t room) {
    // The trailing separator makes Windows report the folder's own file system, not Z:'s.
    const std::uintmax_t available = fs::space(folder / "").available;
    if (available < room || available % kPage != 0) return false;
    std::ofstream filler(folder / "filler", std::ios::binary);
    const std::vector<char> chunk(kPage, 'f');
    for (std::uintmax_t left = available - room; left > 0; left -= kPage) {
        filler.write(chunk.data(), static_cast<std::streamsize>(kPage));
    }
    filler.close();
    const std::uintmax_t left = fs::space(folder / "").available;
    // MinGW's library reports no space left at all as the unknown size, -1.
    return filler.good() &&
           (left == room || (room == 0 && left == static_cast<std::uintmax_t>(-1)));
}

class DiskFullTest : public ::testing::Test {
  protected:
    fs::path disk;

    void SetUp() override {
        const char* root = std::getenv("KESTRIN_FULL_DISK");
        if (!root) GTEST_SKIP() << "KESTRIN_FULL_DISK is not set; CTest sets it";
        disk = root;
        std::error_code error;
        const auto space = fs::space(disk / "", error);
        // Never fill a real disk: only the small file system mounted for this test will do.
        if (error || space.capacity == 0 || space.capacity > 4 * 1024 * 1024) {
            GTEST_SKIP() << "no small file system at " << disk.string()
                         << "; one is mounted there when the tests run as root on Linux";
        }
    }
};

TEST_F(DiskFullTest, AWriteThatFallsShortLeavesNothingBehindAndKeepsAnEarlierOutput) {
    struct Case {
        const char* what;
        std::size_t bodySize;
        std::uintmax_t room;
        bool fitsWithTrailer;
        bool fitsAlone;
    };
    const Case cases[] = {
        {"no room for any of the body", 20000, 0, false, false},
        {"room for part of the body", 40000, 2 * kPage, false, false},
        {"room for the body but not the trailer", 4 * kPage - 100, 4 * kPage, false, true},
        {"room for the body alone, exactly", 4 * kPage, 4 * kPage, false, true},
        {"room for body and trailer, exactly", 4 * kPage - 130, 4 * kPage, true, true},
    };
    for (const test::Conversion& conversion : test::kConversions) {
        for (const Case& c : cases) {
            for (const bool earlier : {false, true}) {
                SCOPED_TRACE(std::string(conversion.name) + ", " + c.what +
                             (earlier ? ", with an earlier output" : ""));
                const test::TempDir dir(disk, "case");
                const Bytes pmp = test::makePmp(test::makeBody(c.bodySize));
                const std::string input = test::placeInput(dir.root(), pmp);
                const std::string output = dir.path(conversion.outputName);
                if (earlier) test::placeEarlierOutput(dir.root(), conversion.outputName);
                ASSERT_TRUE(fillLeaving(dir.root(), c.room));
                const test::FolderState before = test::captureFolder(dir.root());

                const Outcome outcome = conversion.run(input).outcome;

                const test::FolderState after = test::captureFolder(dir.root());
                if (conversion.writesTrailer ? c.fitsWithTrailer : c.fitsAlone) {
                    EXPECT_EQ(outcome, Outcome::Converted);
                    EXPECT_EQ(test::changesBetween(before, after, {conversion.outputName}), "");
                    EXPECT_EQ(test::readFile(output), conversion.expected(pmp));
                } else {
                    EXPECT_EQ(outcome, Outcome::WriteFailed);
                    EXPECT_EQ(test::changesBetween(before, after), "");
                }
            }
        }
    }
}

TEST_F(DiskFullTest, NoRoomForAnotherFileLeavesEverythingAsItWas) {
    for (const test::Conversion& conversion : test::kConversions) {
        for (const bool earlier : {false, true}) {
            SCOPED_TRACE(std::string(conversion.name) +
                         (earlier ? ", with an earlier output" : ""));
            const test::TempDir dir(disk, "case");
            const test::TempDir taken(disk, "taken");
            test::placeInput(dir.root(), test::makePmp(test::makeBody(900)));
            if (earlier) test::placeEarlierOutput(dir.root(), conversion.outputName);
            // Empty files take up every one the file system can hold.
            int made = 0;
            while (made < 1000) {
                std::ofstream file(taken.root() / std::to_string(made));
                if (!file) break;
                ++made;
            }
            ASSERT_LT(made, 1000) << "the file system has no limit on its number of files";
            const test::FolderState before = test::captureFolder(dir.root());

            EXPECT_EQ(conversion.run(dir.path("x.PMP")).outcome, Outcome::OutputNotWritable);

            EXPECT_EQ(test::changesBetween(before, test::captureFolder(dir.root())), "");
        }
    }
}

}  // namespace
}  // namespace kestrin
