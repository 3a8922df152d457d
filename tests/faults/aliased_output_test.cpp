// An output name that already leads to the input itself, through a hard or a symbolic link:
// the conversion replaces the name and never writes through it into the input.
#include <gtest/gtest.h>

#include "expected_output.h"
#include "folder_state.h"
#include "test_platform.h"

namespace kestrin {
namespace {

namespace fs = std::filesystem;

// Runs each conversion on an input whose output name is already a hard or symbolic link to it,
// then checks that the input is untouched and the output has become a file of its own. Every
// pairing gets its own folder; link kinds the file system refuses are passed over, and the test is
// skipped only if none could be made.
TEST(AliasedOutput, AnOutputNameLinkedToTheInputLeavesTheInputAlone) {
    struct Case {
        const char* what;
        void (*link)(const fs::path& target, const fs::path& link, std::error_code& error);
    };
    const Case cases[] = {
        {"hard link", [](const fs::path& target, const fs::path& link,
                         std::error_code& error) { fs::create_hard_link(target, link, error); }},
        {"symbolic link", [](const fs::path& target, const fs::path& link,
                             std::error_code& error) { fs::create_symlink(target, link, error); }},
    };
    int tried = 0;
    for (const test::Conversion& conversion : test::kConversions) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(conversion.name) + ", " + c.what);
            test::TempDir dir;
            const test::Bytes pmp = test::makePmp(test::makeBody(800));
            const std::string input = dir.path("x.PMP");
            const std::string output = dir.path(conversion.outputName);
            test::writeFile(input, pmp);
            // Set before the folder is captured, so a write through the link shows as a changed
            // time even if the bytes came out the same.
            ASSERT_TRUE(
                test::setAllFileTimes(input, test::kInputTime, test::kInputTime, test::kInputTime));
            std::error_code error;
            c.link(input, output, error);
            if (error) continue;  // this file system has no such links
            ++tried;
            // Taken once the link exists. The output name is left out of the comparison because it
            // is meant to change, and is checked separately below.
            const test::FolderState before = test::captureFolder(dir.root());

            EXPECT_EQ(conversion.run(input), Outcome::Converted);

            EXPECT_EQ(test::changesBetween(before, test::captureFolder(dir.root()),
                                           {conversion.outputName}),
                      "");
            EXPECT_EQ(test::readFile(input), pmp);
            // Reading follows a symbolic link, so the link itself is tested here. For a hard link
            // the proof is that the two names now hold different bytes.
            EXPECT_FALSE(fs::is_symlink(output));
            EXPECT_EQ(test::readFile(output), conversion.expected(pmp));
        }
    }
    if (tried == 0) GTEST_SKIP() << "this file system makes neither hard nor symbolic links";
}

}  // namespace
}  // namespace kestrin
