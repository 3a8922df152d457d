// Who may read an output: a replaced one keeps its earlier permissions, a new one takes the
// input's less the umask, as cp does; a umask that makes new files read-only still lets the
// conversion put the header's times on its own output.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "expected_output.h"
#include "test_platform.h"

namespace kestrin {
namespace {

mode_t modeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Sets the umask for as long as it lives.
struct Umask {
    explicit Umask(mode_t mask) : previous(umask(mask)) {}
    ~Umask() { umask(previous); }
    mode_t previous;
};

TEST(Permissions, AReplacedOutputKeepsItsPermissions) {
    for (const test::Conversion& conversion : test::kConversions) {
        SCOPED_TRACE(conversion.name);
        test::TempDir dir;
        test::writeFile(dir.path("x.PMP"), test::makePmp(test::makeBody(400)));
        const std::string output = dir.path(conversion.outputName);
        test::writeFile(output, {1, 2, 3});
        for (const mode_t mode : {0600u, 0640u, 0664u}) {
            ASSERT_EQ(chmod(output.c_str(), mode), 0);
            ASSERT_EQ(conversion.run(dir.path("x.PMP")).outcome, Outcome::Converted);
            EXPECT_EQ(modeOf(output), mode);
        }
    }
}

TEST(Permissions, ANewOutputTakesTheInputsLessTheUmask) {
    struct Case {
        mode_t input, mask, output;
    };
    const Case cases[] = {{0644, 022, 0644},
                          {0666, 022, 0644},
                          {0600, 0, 0600},
                          {0660, 007, 0660},
                          {0666, 077, 0600}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.input) + " " + std::to_string(c.mask));
        test::TempDir dir;
        test::writeFile(dir.path("x.PMP"), test::makePmp(test::makeBody(400)));
        ASSERT_EQ(chmod(dir.path("x.PMP").c_str(), c.input), 0);
        const Umask mask(c.mask);
        ASSERT_EQ(ConvertDroppedPmp(dir.path("x.PMP")).outcome, Outcome::Converted);
        EXPECT_EQ(modeOf(dir.path("x.jpg")), c.output);
    }
}

TEST(Permissions, AUmaskThatMakesNewFilesReadOnlyStillGetsTheTimesOn) {
    test::TempDir dir;
    const test::Bytes pmp =
        test::makePmp(test::makeBody(400), {11, 2, 3, 4, 5, 6}, {11, 2, 3, 5, 5, 6});
    test::writeFile(dir.path("x.PMP"), pmp);
    const Umask mask(0222);
    ASSERT_EQ(ConvertDroppedPmp(dir.path("x.PMP")).outcome, Outcome::Converted);
    EXPECT_EQ(modeOf(dir.path("x.jpg")), 0444);
    EXPECT_EQ(test::readFileTimes(dir.path("x.jpg"))->lastWritten,
              test::utcSeconds(2011, 2, 3, 5, 5, 6));
    EXPECT_EQ(test::readFile(dir.path("x.jpg")), test::fullOutputOf(pmp));
}

}  // namespace
}  // namespace kestrin
