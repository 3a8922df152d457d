// The platform's held input and exclusive output on this platform's real files.
#include <gtest/gtest.h>

#include "convert.h"
#include "fixtures.h"
#include "input_unchanged.h"
#include "platform/platform.h"
#include "test_platform.h"

namespace kestrin {
namespace {

using platform::InputFile;
using platform::OutputFile;

// Each file is opened through the platform class and read back in one call, so the size, the byte
// count returned and the content must all agree. The empty file belongs to the cases: it has to
// open like the others and give a read of 0 bytes.
TEST(InputFile, TakesTheSizeAndReadsThroughTheHandle) {
    test::TempDir dir;
    for (std::size_t size : {0u, 1u, 124u, 70000u}) {
        test::Bytes bytes(size);
        // The factor 7 is odd, so the pattern repeats only after 256 bytes; byte 37 holds 259 -
        // 256 = 3. A read that started a few bytes off would not compare equal.
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<std::uint8_t>(i * 7);
        test::writeFile(dir.path("f"), bytes);
        InputFile file(dir.path("f"));
        ASSERT_TRUE(file.opened().ok());
        EXPECT_EQ(file.size(), size);
        // One byte more than the file holds, so the read has to stop at the end by itself: for 124
        // it asks for 125 and must report 124.
        test::Bytes back(size + 1);
        EXPECT_EQ(file.readAt(0, back.data(), back.size()), static_cast<std::int64_t>(size));
        // Vectors compare by length too, so the spare byte goes first.
        back.resize(size);
        EXPECT_EQ(back, bytes);
        EXPECT_TRUE(unchangedSinceOpen(file));
    }
}

TEST(InputFile, RefusesFoldersMissingFilesAndFilesHeldElsewhere) {
    test::TempDir dir;
    // The folder carries an input's extension, so the outcome has to come from what it is, not
    // from its name.
    std::filesystem::create_directory(dir.path("sub.PMP"));
    EXPECT_EQ(InputFile(dir.path("sub.PMP")).opened().outcome, Outcome::NotAFile);
    InputFile missing(dir.path("none"));
    EXPECT_EQ(missing.opened().outcome, Outcome::CannotOpenInput);
    EXPECT_FALSE(missing.error().empty());

    test::writeFile(dir.path("held"), test::Bytes(10, 1));
    {
        const auto holder = test::holdFile(dir.path("held"));
        ASSERT_TRUE(holder);
        EXPECT_EQ(InputFile(dir.path("held")).opened().outcome, Outcome::InUse);
    }
    // The holder went with the block above. That the same path opens now shows that the hold was
    // the only reason for InUse.
    EXPECT_TRUE(InputFile(dir.path("held")).opened().ok());
}

// Goes through the whole conversion rather than InputFile alone: the refusal has to come before
// anything stands under the output's name, and must end once the writer is closed.
TEST(InputFile, AFileStillOpenForWritingIsInUse) {
    test::TempDir dir;
    test::writeFile(dir.path("busy.PMP"), test::makePmp(test::makeBody(100)));
    {
        const auto writer = test::openForWriting(dir.path("busy.PMP"));
        ASSERT_TRUE(writer);
        EXPECT_EQ(ConvertDroppedPmp(dir.path("busy.PMP")).outcome, Outcome::InUse);
        EXPECT_FALSE(test::exists(dir.path("busy.jpg")));
    }
    EXPECT_EQ(ConvertDroppedPmp(dir.path("busy.PMP")).outcome, Outcome::Converted);
}

// The accepted range ends at 0xFFFFFFFE; 0xFFFFFFFF, one byte short of 4 GiB, is already refused.
// The low 32 bits of 0x100000010 are just 16, so a size cut to 32 bits would pass for a tiny file
// and not be TooLarge.
TEST(InputFile, SizesFrom4GiBOnAreTooLarge) {
    test::TempDir dir;
    const std::string path = dir.path("big.PMP");
    for (std::uintmax_t size : {std::uintmax_t{0xFFFFFFFFu}, std::uintmax_t{0x100000010u}}) {
        test::writeFile(path, {});
        std::error_code error;
        // Sparse where the file system allows it, so this takes no real space.
        std::filesystem::resize_file(path, size, error);
        if (error) GTEST_SKIP() << "cannot make a file of " << size << " bytes here";
        EXPECT_EQ(ConvertDroppedPmp(path).outcome, Outcome::TooLarge) << size;
    }
    test::writeFile(path, {});
    // The throwing overload will do here, since the larger sizes have already worked on this file
    // system.
    std::filesystem::resize_file(path, 0xFFFFFFFEu);
    EXPECT_EQ(InputFile(path).size(), 0xFFFFFFFEu);
    std::filesystem::remove(path);
    // With the input removed the folder must be empty, so neither refusal left an output or a
    // temporary behind.
    EXPECT_EQ(test::listFolder(dir.root()), std::vector<std::string>{});
}

// A temporary output as the engine makes it: unnamed where the system has them, else hidden.
void createTemporary(OutputFile& output, const InputFile& source) {
    // Any result but Done leads to the named way. ASSERT_EQ ends only this helper, so after a
    // failure the calling test still runs on.
    if (output.createUnnamed(source) == OutputFile::Created::Done) return;
    ASSERT_EQ(output.createExclusive(".kestrin-test", source), OutputFile::Created::Done);
}

TEST(OutputFile, StaysHiddenAndApartUntilPublishedAndIsRemovedIfNot) {
    test::TempDir dir;
    test::writeFile(dir.path("in"), {1});
    test::writeFile(dir.path("out.jpg"), {9, 9});
    InputFile input(dir.path("in"));
    platform::Folder folder(dir.root().string());
    ASSERT_TRUE(folder.isOpen());
    {
        OutputFile output(folder);
        createTemporary(output, input);
        const std::uint8_t bytes[] = {1, 2, 3};
        ASSERT_TRUE(output.write(0, bytes, 3));
        // With an unnamed temporary the loop meets only the two known files and checks nothing
        // more; with a named one it finds ".kestrin-test", whose first 9 characters are the prefix
        // compared.
        for (const std::string& name : test::listFolder(dir.root())) {
            if (name == "in" || name == "out.jpg") continue;
            EXPECT_EQ(name.substr(0, 9), ".kestrin-");
            EXPECT_TRUE(test::isHidden(dir.path(name)));
        }
        EXPECT_EQ(test::readFile(dir.path("out.jpg")), (test::Bytes{9, 9}));
    }
    // Dropped without being published: the earlier output stands, nothing else is left.
    EXPECT_EQ(test::listFolder(dir.root()), (std::vector<std::string>{"in", "out.jpg"}));
    EXPECT_EQ(test::readFile(dir.path("out.jpg")), (test::Bytes{9, 9}));

    {
        OutputFile output(folder);
        createTemporary(output, input);
        const std::uint8_t bytes[] = {4, 5};
        ASSERT_TRUE(output.write(0, bytes, 2));
        ASSERT_TRUE(output.flush());
        // A name that is taken is never replaced unless asked.
        ASSERT_EQ(output.publish("out.jpg", false), OutputFile::Published::NameTaken);
        EXPECT_EQ(test::readFile(dir.path("out.jpg")), (test::Bytes{9, 9}));
        EXPECT_EQ(output.publish("new.jpg", false), OutputFile::Published::Done);
    }
    EXPECT_EQ(test::readFile(dir.path("new.jpg")), (test::Bytes{4, 5}));
    // Whatever hid the temporary must not follow it to its final name.
    EXPECT_FALSE(test::isHidden(dir.path("new.jpg")));
    EXPECT_EQ(test::listFolder(dir.root()), (std::vector<std::string>{"in", "new.jpg", "out.jpg"}));
}

TEST(OutputFile, BytesAfterACopyFollowItWhateverItsSizeAndWay) {
    // Through the buffer they go with the copy's last piece where they fit, else after it.
    test::TempDir dir;
    // The counts are set around this size. With 5 bytes to follow, piece - 5 fills the buffer
    // exactly, piece - 1 leaves room for one of them, piece leaves none, and piece + 1000 needs a
    // second round. A count of 0 writes the 5 bytes alone.
    const std::size_t piece = OutputFile::kCopyPiece;
    // The largest copy ends at 124 + piece + 1000, well inside the source, so a copy that ran too
    // far would bring in extra bytes and show.
    test::Bytes bytes(piece + 9000);
    // Adding i / 251 keeps the pattern from repeating every 256 bytes: byte 0 is 0, byte 256 is 1.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 13 + i / 251);
    test::writeFile(dir.path("in"), bytes);
    const std::uint8_t after[] = {0xFF, 0xFE, 7, 8, 9};
    platform::Folder folder(dir.root().string());
    ASSERT_TRUE(folder.isOpen());
    for (const OutputFile::CopyWay way :
         {OutputFile::CopyWay::InKernel, OutputFile::CopyWay::ThroughBuffer}) {
        for (const std::size_t count : {std::size_t{0}, std::size_t{1000}, piece - sizeof after,
                                        piece - 1, piece, piece + 1000}) {
            InputFile input(dir.path("in"));
            // Count and way are both in the name, so each publish, which may not replace, finds
            // its name free.
            const std::string name = "out" + std::to_string(count) + "-" +
                                     std::to_string(static_cast<int>(way)) + ".jpg";
            {
                OutputFile output(folder);
                createTemporary(output, input);
                ASSERT_EQ(output.copyFrom(input, 124, count, 0, way, after, sizeof after),
                          OutputFile::Copied::Done)
                    << count;
                ASSERT_EQ(output.publish(name, false), OutputFile::Published::Done);
            }
            test::Bytes expected(bytes.begin() + 124,
                                 bytes.begin() + 124 + static_cast<std::ptrdiff_t>(count));
            expected.insert(expected.end(), after, after + sizeof after);
            EXPECT_EQ(test::readFile(dir.path(name)), expected) << count;
        }
    }
}

TEST(OutputFile, PublishedClosedItTakesOnlyAFreeNameOrOneItMayReplace) {
    // As on a share that will not move an open file: a taken name is found while the file is
    // still open, which stays to be published over it; its times can be set once it is moved.
    test::TempDir dir;
    test::writeFile(dir.path("in"), {1});
    test::writeFile(dir.path("taken.jpg"), {9, 9});
    InputFile input(dir.path("in"));
    platform::Folder folder(dir.root().string());
    ASSERT_TRUE(folder.isOpen());
    const std::int64_t when = test::utcSeconds(2001, 2, 3, 4, 5, 6);
    // The flag drives two things: whether the target already exists and may be replaced, and
    // whether publishClosed is asked to reopen the file. The mark byte tells the two rounds'
    // contents apart.
    for (const bool reopen : {false, true}) {
        const std::uint8_t mark = reopen ? 1 : 0;
        const std::string name = reopen ? "replaced.jpg" : "new.jpg";
        if (reopen) test::writeFile(dir.path(name), {8});
        {
            OutputFile output(folder);
            ASSERT_EQ(output.createExclusive(".kestrin-closed", input), OutputFile::Created::Done);
            const std::uint8_t bytes[] = {4, 5, mark};
            ASSERT_TRUE(output.write(0, bytes, 3));
            ASSERT_EQ(output.publishClosed("taken.jpg", false, reopen),
                      OutputFile::Published::NameTaken);
            EXPECT_TRUE(output.isOpen());
            ASSERT_EQ(output.publishClosed(name, reopen, reopen), OutputFile::Published::Done);
            ASSERT_TRUE(output.setTimes(std::nullopt, platform::UniversalTime{when}));
            // Setting the times must work in both rounds, but flushing is tried only if the output
            // is open after the move.
            if (output.isOpen()) {
                EXPECT_TRUE(output.flush());
            }
        }
        EXPECT_EQ(test::readFile(dir.path("taken.jpg")), (test::Bytes{9, 9}));
        EXPECT_EQ(test::readFile(dir.path(name)), (test::Bytes{4, 5, mark}));
        const std::optional<test::FileTimes> times = test::readFileTimes(dir.path(name));
        ASSERT_TRUE(times);
        EXPECT_EQ(times->lastWritten, when);
    }
    EXPECT_EQ(test::listFolder(dir.root()),
              (std::vector<std::string>{"in", "new.jpg", "replaced.jpg", "taken.jpg"}));
}

TEST(OutputFile, AFreshHiddenNameIsNeverOneThatIsTaken) {
    test::TempDir dir;
    test::writeFile(dir.path("in"), {1});
    test::writeFile(dir.path(".kestrin-taken"), {7});
    InputFile input(dir.path("in"));
    platform::Folder folder(dir.root().string());
    OutputFile output(folder);
    // The refusal must come without touching the file that has the name; its single byte is read
    // back next.
    EXPECT_EQ(output.createExclusive(".kestrin-taken", input), OutputFile::Created::NameTaken);
    EXPECT_EQ(test::readFile(dir.path(".kestrin-taken")), test::Bytes{7});
}

TEST(Folder, AFolderMadeApartRefusesATakenNameAndGoesOnceEmpty) {
    test::TempDir dir;
    test::writeFile(dir.path("in"), {1});
    test::writeFile(dir.path(".kestrin-taken"), {7});
    InputFile input(dir.path("in"));
    platform::Folder folder(dir.root().string());
    EXPECT_TRUE(platform::Folder(folder, ".kestrin-taken").nameWasTaken());
    {
        // Declared before the output, so it is destroyed after it: by then the file has been
        // published out of it and the folder is empty and can go.
        platform::Folder apart(folder, ".kestrin-apart");
        ASSERT_TRUE(apart.isOpen());
        EXPECT_TRUE(test::isHidden(dir.path(".kestrin-apart")));
        // The file is created in the second folder and published into the first, which is why
        // made.jpg turns up in the root.
        OutputFile output(folder, apart);
        ASSERT_EQ(output.createExclusive(".kestrin-file", input), OutputFile::Created::Done);
        ASSERT_TRUE(output.write(0, "ab", 2));
        ASSERT_EQ(output.publish("made.jpg", false), OutputFile::Published::Done);
    }
    EXPECT_EQ(test::listFolder(dir.root()),
              (std::vector<std::string>{".kestrin-taken", "in", "made.jpg"}));
    EXPECT_EQ(test::readFile(dir.path("made.jpg")), (test::Bytes{'a', 'b'}));
}

}  // namespace
}  // namespace kestrin
