// An earlier output that another program holds open (Windows only: a POSIX lock does not keep a
// file from being replaced).
#include <gtest/gtest.h>

#include <cstdio>

#include "case_folder.h"
#include "expected_output.h"
#include "fault_platform.h"
#include "folder_state.h"
#include "test_platform.h"

namespace kestrin {
namespace {

TEST(HeldOutput, AnOutputHeldByAnotherProcessIsReplacedWholeOrNotAtAll) {
    struct Case {
        const char* what;
        test::Sharing sharing;
    };
    const Case cases[] = {{"no sharing", test::Sharing::None},
                          {"read sharing, as a picture viewer", test::Sharing::Read},
                          {"read and write sharing", test::Sharing::ReadWrite},
                          {"all sharing", test::Sharing::ReadWriteDelete}};
    for (const test::Conversion& conversion : test::kConversions) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(conversion.name) + ", " + c.what);
            test::TempDir dir;
            const test::Bytes pmp = test::makePmp(test::makeBody(700));
            test::placeInput(dir.root(), pmp);
            test::placeEarlierOutput(dir.root(), conversion.outputName);
            // Captured outside the hold: a file held with no sharing cannot be read.
            const test::FolderState before = test::captureFolder(dir.root());
            Outcome outcome;
            {
                const auto holder =
                    test::holdInAnotherProcess(dir.path(conversion.outputName), c.sharing);
                ASSERT_TRUE(holder);
                outcome = conversion.run(dir.path("x.PMP")).outcome;
            }
            const test::FolderState after = test::captureFolder(dir.root());
            if (outcome == Outcome::Converted) {
                EXPECT_EQ(test::changesBetween(before, after, {conversion.outputName}), "");
                EXPECT_EQ(test::readFile(dir.path(conversion.outputName)),
                          conversion.expected(pmp));
            } else {
                EXPECT_EQ(outcome, Outcome::OutputNotWritable);
                EXPECT_EQ(test::changesBetween(before, after), "");
            }
            // Sole access must keep the earlier file whatever else happens.
            if (c.sharing == test::Sharing::None) {
                EXPECT_EQ(outcome, Outcome::OutputNotWritable);
            }
            std::printf("  %s, %s: %s\n", conversion.name, c.what, describe(outcome));
        }
    }
}

}  // namespace
}  // namespace kestrin
