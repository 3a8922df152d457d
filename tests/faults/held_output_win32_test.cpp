// An earlier output that another program holds open with no sharing (Windows only: a POSIX lock
// does not keep a file from being replaced).
#include <gtest/gtest.h>

#include "expected_output.h"
#include "fault_platform.h"
#include "folder_state.h"
#include "test_platform.h"

namespace kestrin {
namespace {

TEST(HeldOutput, AnOutputHeldByAnotherProcessIsNeitherReplacedNorStamped) {
    for (const test::Conversion& conversion : test::kConversions) {
        SCOPED_TRACE(conversion.name);
        test::TempDir dir;
        const test::Bytes pmp = test::makePmp(test::makeBody(700));
        test::writeFile(dir.path("x.PMP"), pmp);
        test::writeFile(dir.path(conversion.outputName), test::Bytes(3000, 0x55));
        ASSERT_TRUE(test::setAllFileTimes(dir.path(conversion.outputName), test::kEarlierTime,
                                          test::kEarlierTime, test::kEarlierTime));
        // Captured outside the hold: a file held with no sharing cannot be read.
        const test::FolderState before = test::captureFolder(dir.root());
        {
            const auto holder = test::holdInAnotherProcess(dir.path(conversion.outputName));
            ASSERT_TRUE(holder);
            EXPECT_EQ(conversion.run(dir.path("x.PMP")), Outcome::OutputNotWritable);
        }
        EXPECT_EQ(test::changesBetween(before, test::captureFolder(dir.root())), "");
        EXPECT_EQ(conversion.run(dir.path("x.PMP")), Outcome::Converted);
        EXPECT_EQ(test::readFile(dir.path(conversion.outputName)), conversion.expected(pmp));
    }
}

}  // namespace
}  // namespace kestrin
