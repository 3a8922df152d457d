// An output name that already leads to the input itself, through a hard or a symbolic link:
// the conversion replaces the name and never writes through it into the input.
#include <gtest/gtest.h>

#include "case_folder.h"
#include "expected_output.h"
#include "folder_state.h"
#include "test_platform.h"

namespace kestrin {
namespace {

namespace fs = std::filesystem;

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
            const std::string input = test::placeInput(dir.root(), pmp);
            const std::string output = dir.path(conversion.outputName);
            std::error_code error;
            c.link(input, output, error);
            if (error) continue;  // this file system has no such links
            ++tried;
            const test::FolderState before = test::captureFolder(dir.root());

            EXPECT_EQ(conversion.run(input).outcome, Outcome::Converted);

            EXPECT_EQ(test::changesBetween(before, test::captureFolder(dir.root()),
                                           {conversion.outputName}),
                      "");
            EXPECT_EQ(test::readFile(input), pmp);
            EXPECT_FALSE(fs::is_symlink(output));
            EXPECT_EQ(test::readFile(output), conversion.expected(pmp));
        }
    }
    if (tried == 0) GTEST_SKIP() << "this file system makes neither hard nor symbolic links";
}

// Whatever another user planted beside the output (where a temporary file might go) is never
// opened: not a link to some other file, not a link to the input, not a file of its own.
TEST(AliasedOutput, NamesPlantedBesideTheOutputAreNeverWrittenThrough) {
    struct Case {
        const char* what;
        void (*plant)(const fs::path& folder, const fs::path& at, std::error_code& error);
    };
    const Case cases[] = {
        {"link to another file",
         [](const fs::path& folder, const fs::path& at, std::error_code& error) {
             fs::create_symlink(folder / "victim", at, error);
         }},
        {"hard link to the input",
         [](const fs::path& folder, const fs::path& at, std::error_code& error) {
             fs::create_hard_link(folder / "x.PMP", at, error);
         }},
        {"file",
         [](const fs::path&, const fs::path& at, std::error_code&) {
             test::writeFile(at.string(), {1, 2, 3});
         }},
        {"folder", [](const fs::path&, const fs::path& at,
                      std::error_code& error) { fs::create_directory(at, error); }},
    };
    for (const test::Conversion& conversion : test::kConversions) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(conversion.name) + ", " + c.what);
            test::TempDir dir;
            const test::Bytes pmp = test::makePmp(test::makeBody(700));
            test::writeFile(dir.path("x.PMP"), pmp);
            test::writeFile(dir.path("victim"), {9, 8, 7});
            std::error_code error;
            for (const char* suffix : {".kestrin-partial", ".tmp", "~"}) {
                c.plant(dir.root(), dir.root() / (std::string(conversion.outputName) + suffix),
                        error);
            }
            if (error) continue;  // this file system has no such links
            const test::FolderState before = test::captureFolder(dir.root());

            EXPECT_EQ(conversion.run(dir.path("x.PMP")).outcome, Outcome::Converted);

            EXPECT_EQ(test::changesBetween(before, test::captureFolder(dir.root()),
                                           {conversion.outputName}),
                      "");
            EXPECT_EQ(test::readFile(dir.path(conversion.outputName)), conversion.expected(pmp));
        }
    }
}

}  // namespace
}  // namespace kestrin
