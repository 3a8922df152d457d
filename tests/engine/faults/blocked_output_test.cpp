// Outputs that cannot be written: a folder in the way, a read-only file, folder or file system.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "case_folder.h"
#include "expected_output.h"
#include "fault_platform.h"
#include "folder_state.h"
#include "test_platform.h"

namespace kestrin {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// Blocks the output of a case in one way; the block lasts as long as the returned object.
using Blocker =
    std::function<std::unique_ptr<test::Block>(const fs::path& folder, const std::string& output)>;

// Puts x.PMP (and, when asked, an earlier output) into `writeIn`, blocks the output, converts
// through `convertIn` (the same folder, or a read-only view of it) and checks that nothing
// there changed: input, earlier output, times, and no file left behind.
void expectRefusedWithoutChange(const fs::path& writeIn,
                                const fs::path& convertIn,
                                std::initializer_list<bool> earlierOutputs,
                                const Blocker& block) {
    for (const test::Conversion& conversion : test::kConversions) {
        for (const bool earlier : earlierOutputs) {
            SCOPED_TRACE(std::string(conversion.name) + (earlier ? ", earlier output" : ""));
            test::clearFolder(writeIn);
            test::placeInput(writeIn, test::makePmp(test::makeBody(500)));
            if (earlier) test::placeEarlierOutput(writeIn, conversion.outputName);
            auto blocked = block(convertIn, (convertIn / conversion.outputName).string());
            const test::FolderState before = test::captureFolder(convertIn);

            EXPECT_EQ(conversion.run((convertIn / "x.PMP").string()).outcome,
                      Outcome::OutputNotWritable);

            EXPECT_EQ(test::changesBetween(before, test::captureFolder(convertIn)), "");
            blocked.reset();
        }
    }
    test::clearFolder(writeIn);
}

bool canCreateIn(const fs::path& folder) {
    const std::string probe = (folder / "probe").string();
    std::FILE* f = std::fopen(probe.c_str(), "wb");
    if (!f) return false;
    std::fclose(f);
    std::remove(probe.c_str());
    return true;
}

TEST(BlockedOutput, AFolderInTheOutputsPlaceIsLeftAsItIs) {
    test::TempDir dir;
    expectRefusedWithoutChange(dir.root(), dir.root(), {false},
                               [](const fs::path&, const std::string& output) {
                                   fs::create_directory(output);
                                   test::writeFile(output + "/keep.txt", {1, 2, 3});
                                   test::setAllFileTimes(output, test::kEarlierTime,
                                                         test::kEarlierTime, test::kEarlierTime);
                                   return nullptr;
                               });
}

// Also when permissions bind nothing (the superuser, or Wine run as root): the mark is the
// owner's wish that the file stay.
TEST(BlockedOutput, AReadOnlyEarlierOutputIsNeitherReplacedNorStamped) {
    test::TempDir dir;
    expectRefusedWithoutChange(dir.root(), dir.root(), {true},
                               [](const fs::path&, const std::string& output) {
                                   auto block = test::makeFileReadOnly(output);
                                   EXPECT_TRUE(block);
                                   return block;
                               });
}

TEST(BlockedOutput, AReadOnlyFolderGetsNoOutput) {
    test::TempDir dir;
    const fs::path folder = dir.root() / "sub";
    fs::create_directory(folder);
    {
        const auto block = test::makeFolderReadOnly(folder.string());
        if (!block || canCreateIn(folder)) {
            GTEST_SKIP() << "no read-only folder that binds this process here (the superuser "
                            "without an immutable flag, or Windows); the read-only file "
                            "system case stands in";
        }
    }
    expectRefusedWithoutChange(folder, folder, {false, true},
                               [](const fs::path& in, const std::string&) {
                                   return test::makeFolderReadOnly(in.string());
                               });
}

TEST(BlockedOutput, AFolderOnAReadOnlyFileSystemGetsNoOutput) {
    const char* writable = std::getenv("KESTRIN_WRITABLE_VIEW");
    const char* readOnly = std::getenv("KESTRIN_READ_ONLY_VIEW");
    if (!writable || !readOnly) GTEST_SKIP() << "KESTRIN_*_VIEW are not set; CTest sets them";
    std::error_code error;
    if (!fs::is_directory(fs::path(readOnly) / "case", error)) {
        fs::create_directories(fs::path(writable) / "case", error);
    }
    if (!fs::is_directory(fs::path(readOnly) / "case", error) ||
        canCreateIn(fs::path(readOnly) / "case")) {
        GTEST_SKIP() << "no read-only file system at " << readOnly
                     << "; one is mounted there when the tests run as root on Linux";
    }
    expectRefusedWithoutChange(fs::path(writable) / "case", fs::path(readOnly) / "case",
                               {false, true},
                               [](const fs::path&, const std::string&) { return nullptr; });
    fs::remove_all(fs::path(writable) / "case");
}

}  // namespace
}  // namespace kestrin
