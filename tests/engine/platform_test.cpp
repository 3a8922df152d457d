// The size probe on this platform's real files.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "platform/platform.h"
#include "test_platform.h"

namespace kestrin {
namespace {

TEST(ProbeFileSize, TakesTheSizeOfARegularFile) {
    test::TempDir dir;
    for (std::size_t size : {0u, 1u, 124u, 70000u}) {
        test::writeFile(dir.path("f"), test::Bytes(size, 7));
        EXPECT_EQ(platform::probeFileSize(dir.path("f")), std::optional<std::uint32_t>(size));
    }
}

TEST(ProbeFileSize, RefusesFoldersMissingFilesAndFilesHeldElsewhere) {
    test::TempDir dir;
    std::filesystem::create_directory(dir.path("sub.PMP"));
    EXPECT_FALSE(platform::probeFileSize(dir.path("sub.PMP")));
    EXPECT_FALSE(platform::probeFileSize(dir.path("none")));

    test::writeFile(dir.path("held"), test::Bytes(10, 1));
    {
        const auto holder = test::holdFile(dir.path("held"));
        ASSERT_TRUE(holder);
        EXPECT_FALSE(platform::probeFileSize(dir.path("held")));
    }
    EXPECT_EQ(platform::probeFileSize(dir.path("held")), std::optional<std::uint32_t>(10));
}

TEST(ProbeFileSize, RefusesSizesThe32BitProbeCannotTell) {
    test::TempDir dir;
    const std::string path = dir.path("big");
    for (std::uintmax_t size : {std::uintmax_t{0xFFFFFFFFu}, std::uintmax_t{0x100000010u}}) {
        test::writeFile(path, {});
        std::error_code error;
        // Sparse where the file system allows it, so this takes no real space.
        std::filesystem::resize_file(path, size, error);
        if (error) GTEST_SKIP() << "cannot make a file of " << size << " bytes here";
        EXPECT_FALSE(platform::probeFileSize(path)) << size;
    }
    test::writeFile(path, {});
    std::filesystem::resize_file(path, 0xFFFFFFFEu);
    EXPECT_EQ(platform::probeFileSize(path), std::optional<std::uint32_t>(0xFFFFFFFEu));
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace kestrin
