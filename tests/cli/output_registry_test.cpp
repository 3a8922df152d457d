// The record of a run's outputs: every output found with the input it came from, however many
// there are and wherever the records are kept, and nothing taken for one that was not written.
#include "output_registry.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "fixtures.h"
#include "test_platform.h"

namespace kestrin::cli {
namespace {

std::string numbered(const char* pattern, int i) {
    char name[64];
    std::snprintf(name, sizeof name, pattern, i);
    return name;
}

// Far more than the records held in memory, and enough that many outputs share their index's
// short fingerprint with another, which only their names then tell apart.
constexpr int kOutputs = 60000;

TEST(OutputRegistryTest, EveryOutputIsFoundWithItsInputAndNoOther) {
    test::TempDir dir;
    const std::string missing = dir.path("no such folder");
    const std::string longName(3000, 'n');
    // The scratch file in the temporary folder, and none to be had, where they stay in memory.
    for (const std::string& temporary : {std::string(), missing}) {
        SCOPED_TRACE(temporary.empty() ? "records in a scratch file" : "records in memory");
        test::TemporaryEnvironment place(temporary);
        platform::Folder folder(dir.root().string());
        ASSERT_TRUE(folder.isOpen()) << folder.error();
        OutputRegistry registry;
        const std::shared_ptr<FolderOutputs> outputs = registry.folder(folder, true, "");
        for (int i = 0; i < kOutputs; ++i)
            outputs->add(numbered("IMG%06d.jpg", i), "", numbered("cam/IMG%06d.PMP", i));
        outputs->add(longName + ".jpg", "", longName + ".PMP");

        for (int i = 0; i < kOutputs; ++i) {
            const std::optional<std::string> earlier =
                outputs->earlierInput(numbered("IMG%06d.jpg", i), std::nullopt);
            ASSERT_TRUE(earlier) << i;
            ASSERT_EQ(*earlier, numbered("cam/IMG%06d.PMP", i));
            ASSERT_FALSE(outputs->earlierInput(numbered("IMG%06d.jpg", kOutputs + i), std::nullopt))
                << i;
        }
        EXPECT_EQ(outputs->earlierInput(longName + ".jpg", std::nullopt), longName + ".PMP");
        EXPECT_FALSE(outputs->earlierInput(longName + "x.jpg", std::nullopt));
    }
}

}  // namespace
}  // namespace kestrin::cli
