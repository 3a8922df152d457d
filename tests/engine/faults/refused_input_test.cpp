// Inputs that cannot be taken: held by another program, or gone by the time they are converted.
#include <gtest/gtest.h>

#include "case_folder.h"
#include "expected_output.h"
#include "fault_platform.h"
#include "folder_state.h"
#include "test_platform.h"

namespace kestrin {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

class RefusedInputTest : public ::testing::Test {
  protected:
    test::TempDir dir;
    const Bytes pmp = test::makePmp(test::makeBody(700));
};

TEST_F(RefusedInputTest, AnInputHeldByAnotherProcessGivesNoOutputUntilItIsLetGo) {
    for (const test::Conversion& conversion : test::kConversions) {
        for (const bool earlier : {false, true}) {
            SCOPED_TRACE(std::string(conversion.name) + (earlier ? ", earlier output" : ""));
            fs::remove(dir.path(conversion.outputName));
            test::placeInput(dir.root(), pmp);
            if (earlier) test::placeEarlierOutput(dir.root(), conversion.outputName);
            // Captured outside the hold: a file held with no sharing cannot be read.
            const test::FolderState before = test::captureFolder(dir.root());
            {
                const auto holder = test::holdInAnotherProcess(dir.path("x.PMP"));
                ASSERT_TRUE(holder);
                EXPECT_EQ(conversion.run(dir.path("x.PMP")).outcome, Outcome::InUse);
            }
            EXPECT_EQ(test::changesBetween(before, test::captureFolder(dir.root())), "");
            // The hold was all that stood in the way.
            EXPECT_EQ(conversion.run(dir.path("x.PMP")).outcome, Outcome::Converted);
            EXPECT_EQ(test::readFile(dir.path(conversion.outputName)), conversion.expected(pmp));
        }
    }
}

TEST_F(RefusedInputTest, AFileThatNoLongerExistsLeavesEverythingAlone) {
    for (const test::Conversion& conversion : test::kConversions) {
        SCOPED_TRACE(conversion.name);
        // Converted once, then deleted: its output from then must survive a second drop.
        test::placeInput(dir.root(), pmp);
        ASSERT_EQ(conversion.run(dir.path("x.PMP")).outcome, Outcome::Converted);
        fs::remove(dir.path("x.PMP"));
        test::writeFile(dir.path("other.PMP"), pmp);
        const test::FolderState before = test::captureFolder(dir.root());

        EXPECT_EQ(conversion.run(dir.path("x.PMP")).outcome, Outcome::CannotOpenInput);
        EXPECT_EQ(conversion.run(dir.path("never.PMP")).outcome, Outcome::CannotOpenInput);
        EXPECT_EQ(conversion.run(dir.path("gone/x.PMP")).outcome, Outcome::CannotOpenInput);

        EXPECT_EQ(test::changesBetween(before, test::captureFolder(dir.root())), "");
        test::clearFolder(dir.root());
    }
}

}  // namespace
}  // namespace kestrin
