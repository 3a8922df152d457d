// The full conversion of a dropped file and the browse command's plain conversion, on real files.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "batch.h"
#include "convert.h"
#include "file_system_kinds.h"
#include "fixtures.h"
#include "plan.h"
#include "test_platform.h"
#include "write_beside.h"

namespace kestrin {
namespace {

using test::Bytes;

// Runs conversions on files in a temporary folder and compares the resulting bytes, outcomes,
// times and folder listing with what the input calls for. A dropped file becomes its body plus a
// trailer in a .jpg, while the plain conversion writes the body alone to a .JPG. Later tests take
// the work apart: a begun output is finished into a prepared one, and putInPlace then gives
// prepared outputs their final names. Objects dropped before that step must leave nothing behind,
// which the tests check by closing a scope and listing the folder. DropBatch runs the same work in
// groups.
Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// GoogleTest builds a new fixture for each test, so the folder starts empty and a listing shows
// exactly what the test and the conversion put there. Expected lists are in byte order, where
// capitals precede small letters: photo.PMP comes before photo.jpg.
class ConvertTest : public ::testing::Test {
  protected:
    test::TempDir dir;
    std::vector<std::string> files() const { return test::listFolder(dir.root()); }
};

TEST_F(ConvertTest, WritesBodyThenTrailerBesideTheInputAndLeavesTheInputAlone) {
    const Bytes pmp = test::makePmp(test::makeBody(876));
    const std::string input = dir.path("photo.PMP");
    test::writeFile(input, pmp);
    const auto inputTimes = test::readFileTimes(input);

    EXPECT_EQ(ConvertDroppedPmp(input).outcome, Outcome::Converted);

    const Bytes output = test::readFile(dir.path("photo.jpg"));
    // 876 body bytes and a 130-byte trailer.
    ASSERT_EQ(output.size(), 1006u);
    EXPECT_EQ(output, test::fullOutputOf(pmp));
    EXPECT_EQ(test::readFile(input), pmp);
    EXPECT_EQ(test::readFileTimes(input)->lastWritten, inputTimes->lastWritten);
    EXPECT_EQ(files(), (std::vector<std::string>{"photo.PMP", "photo.jpg"}));
}

TEST_F(ConvertTest, ALargeFileIsCopiedWholeInItsOrder) {
    // Past two of the copy's pieces of 8 MiB, in bytes that repeat nowhere within a piece, so
    // that a piece copied twice, left out or put in another place shows.
    Bytes body(2 * (8u << 20) + 1001);
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<std::uint8_t>((i * 0x9E3779B97F4A7C15u) >> 56);
    const Bytes pmp = test::makePmp(body);
    test::writeFile(dir.path("large.PMP"), pmp);

    EXPECT_EQ(ConvertDroppedPmp(dir.path("large.PMP")).outcome, Outcome::Converted);

    EXPECT_TRUE(test::readFile(dir.path("large.jpg")) == test::fullOutputOf(pmp));
    EXPECT_EQ(files(), (std::vector<std::string>{"large.PMP", "large.jpg"}));
}

TEST_F(ConvertTest, NamesTheOutputByCuttingAtTheLastDot) {
    struct Case {
        const char* input;
        const char* output;  // nullptr: skipped as no PMP name
    };
    // The ending has to be .pmp as a whole, in either case, after the last dot: x.pmp.PMP loses
    // just its final part, while f.PMP.bak ends in .bak and is skipped.
    const Case cases[] = {
        {"a.PMP", "a.jpg"},         {"PHOTO.pmp", "PHOTO.jpg"}, {"c.Pmp", "c.jpg"},
        {"x.pmp.PMP", "x.pmp.jpg"}, {"notes.txt", nullptr},     {"d.pmpx", nullptr},
        {"e.pm", nullptr},          {"noextension", nullptr},   {"f.PMP.bak", nullptr},
    };
    for (const Case& c : cases) {
        test::TempDir caseDir;
        const Bytes pmp = test::makePmp(test::makeBody(40));
        test::writeFile(caseDir.path(c.input), pmp);

        const Outcome outcome = ConvertDroppedPmp(caseDir.path(c.input)).outcome;

        std::vector<std::string> expected{c.input};
        if (c.output) expected.push_back(c.output);
        // The listing comes back sorted, and a.PMP sorts before a.jpg but notes.txt stands alone,
        // so the expected names are sorted the same way.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(test::listFolder(caseDir.root()), expected) << c.input;
        EXPECT_EQ(outcome, c.output ? Outcome::Converted : Outcome::NotPmpName) << c.input;
        if (c.output) {
            // The header's 124 bytes are replaced by a trailer of 130. Here a 164-byte input gives
            // 170 bytes.
            EXPECT_EQ(test::readFile(caseDir.path(c.output)).size(), pmp.size() + 6);
        }
    }
}

TEST_F(ConvertTest, ShortInputsAreSkippedAndAHeaderAloneGivesTheTrailerAlone) {
    // 123 is one byte short of a header, the largest size that must be refused. The header-only
    // file below, at 124 bytes, is the smallest that converts.
    for (std::size_t size : {0u, 1u, 123u}) {
        test::TempDir caseDir;
        test::writeFile(caseDir.path("s.PMP"), Bytes(size, 0x41));
        EXPECT_EQ(ConvertDroppedPmp(caseDir.path("s.PMP")).outcome, Outcome::TooShort) << size;
        EXPECT_EQ(test::listFolder(caseDir.root()), std::vector<std::string>{"s.PMP"}) << size;
    }
    const Bytes headerOnly = test::makePmp({});
    test::writeFile(dir.path("h.PMP"), headerOnly);
    EXPECT_EQ(ConvertDroppedPmp(dir.path("h.PMP")).outcome, Outcome::Converted);
    EXPECT_EQ(test::readFile(dir.path("h.jpg")), test::trailerOf(headerOnly));
}

TEST_F(ConvertTest, ConvertingAgainReplacesAnEarlierOutput) {
    const Bytes pmp = test::makePmp(test::makeBody(300));
    test::writeFile(dir.path("p.PMP"), pmp);
    // The old file is far longer than the new 430 bytes, so writing over it without cutting it off
    // would leave a tail that the comparison catches.
    test::writeFile(dir.path("p.jpg"), Bytes(5000, 0x55));

    EXPECT_EQ(ConvertDroppedPmp(dir.path("p.PMP")).outcome, Outcome::Converted);
    const Bytes first = test::readFile(dir.path("p.jpg"));
    // This run finds its own earlier result in the way, and has to produce the same bytes again.
    EXPECT_EQ(ConvertDroppedPmp(dir.path("p.PMP")).outcome, Outcome::Converted);
    EXPECT_EQ(first, test::fullOutputOf(pmp));
    EXPECT_EQ(test::readFile(dir.path("p.jpg")), first);
}

TEST_F(ConvertTest, FoldersMissingFilesAndHeldFilesAreNotInputs) {
    // The name passes the PMP test, so the refusal has to come from the path being a folder.
    std::filesystem::create_directory(dir.path("folder.PMP"));
    EXPECT_EQ(ConvertDroppedPmp(dir.path("folder.PMP")).outcome, Outcome::NotAFile);
    const ConversionResult missing = ConvertDroppedPmp(dir.path("missing.PMP"));
    EXPECT_EQ(missing.outcome, Outcome::CannotOpenInput);
    EXPECT_FALSE(missing.systemError.empty());

    test::writeFile(dir.path("held.PMP"), test::makePmp(test::makeBody(50)));
    {
        // The inner scope ends the hold before the last conversion. The listing after it shows
        // that the refused attempt left no held.jpg.
        const auto holder = test::holdFile(dir.path("held.PMP"));
        ASSERT_TRUE(holder);
        EXPECT_EQ(ConvertDroppedPmp(dir.path("held.PMP")).outcome, Outcome::InUse);
    }
    EXPECT_EQ(files(), (std::vector<std::string>{"folder.PMP", "held.PMP"}));
    // Once the other program lets go, the same file converts.
    EXPECT_EQ(ConvertDroppedPmp(dir.path("held.PMP")).outcome, Outcome::Converted);
}

TEST_F(ConvertTest, AnOutputThatCannotBeWrittenIsNeitherWrittenNorStamped) {
    test::writeFile(dir.path("busy.PMP"), test::makePmp(test::makeBody(50)));
    // A folder under the output's name cannot be replaced by a file, which makes the last step of
    // the conversion fail.
    std::filesystem::create_directory(dir.path("busy.jpg"));
    const auto before = test::readFileTimes(dir.path("busy.jpg"));

    EXPECT_EQ(ConvertDroppedPmp(dir.path("busy.PMP")).outcome, Outcome::OutputNotWritable);

    EXPECT_TRUE(std::filesystem::is_directory(dir.path("busy.jpg")));
    // A folder's time also changes when an entry is added to it, so an equal time rules out both a
    // stamp and a file written inside.
    EXPECT_EQ(test::readFileTimes(dir.path("busy.jpg"))->lastWritten, before->lastWritten);
    EXPECT_EQ(files(), (std::vector<std::string>{"busy.PMP", "busy.jpg"}));
}

TEST_F(ConvertTest, ASegmentGoesRightAfterTheStartOfImage) {
    const Bytes pmp = test::makePmp(test::makeBody(200));
    test::writeFile(dir.path("e.PMP"), pmp);
    // A complete APP1 segment: the marker, then a length of 4 that counts its own two bytes and
    // the two of payload.
    const Bytes segment = {0xFF, 0xE1, 0x00, 0x04, 0xAB, 0xCD};
    Bytes seenHeader;
    PmpDigest seenDigest{};
    // The conversion calls this while it runs. The header is copied out, as the reference need not
    // stay valid after the call, and the returned bytes are what gets inserted.
    const auto builder = [&](const PmpHeader& header, const PmpDigest& digest) {
        seenHeader.assign(header.bytes.begin(), header.bytes.end());
        seenDigest = digest;
        return segment;
    };

    EXPECT_EQ(ConvertDroppedPmp(dir.path("e.PMP"), builder).outcome, Outcome::Converted);

    const Bytes body = test::bodyOf(pmp);
    // The start-of-image marker is the body's first two bytes. The expected file is those 2, the 6
    // of the segment, the other 198 of the body and the 130 of the trailer, 336 in total.
    Bytes expected(body.begin(), body.begin() + 2);
    expected = concat(concat(expected, segment), Bytes(body.begin() + 2, body.end()));
    EXPECT_EQ(test::readFile(dir.path("e.jpg")), concat(expected, test::trailerOf(pmp)));
    EXPECT_EQ(seenHeader, Bytes(pmp.begin(), pmp.begin() + 124));
    Sha256 whole;  // the digest is the PMP file's, header and all
    whole.add(pmp.data(), pmp.size());
    EXPECT_EQ(seenDigest, whole.finish128());

    // Without a start-of-image marker there is no place for it: the body goes out unchanged.
    const Bytes odd = test::makePmp(Bytes(30, 0x11));
    test::writeFile(dir.path("odd.PMP"), odd);
    EXPECT_EQ(ConvertDroppedPmp(dir.path("odd.PMP"), builder).outcome, Outcome::Converted);
    // The builder was passed here too, yet the 160 bytes expected are just body and trailer.
    EXPECT_EQ(test::readFile(dir.path("odd.jpg")), test::fullOutputOf(odd));
}

TEST_F(ConvertTest, PlainConversionWritesTheBodyAloneToAnUpperCaseJpg) {
    const Bytes pmp = test::makePmp(test::makeBody(876));
    test::writeFile(dir.path("a.PMP"), pmp);
    // Longer than the 876 bytes that replace it, so leftovers of the old file would show.
    test::writeFile(dir.path("a.JPG"), Bytes(3000, 0x55));
    test::writeFile(dir.path("h.PMP"), test::makePmp({}));

    EXPECT_EQ(convertPlainPmp(dir.path("a.PMP")).outcome, Outcome::Converted);
    EXPECT_EQ(convertPlainPmp(dir.path("h.PMP")).outcome, Outcome::Converted);
    EXPECT_EQ(convertPlainPmp(dir.path("gone.PMP")).outcome, Outcome::CannotOpenInput);

    EXPECT_EQ(test::readFile(dir.path("a.JPG")), test::bodyOf(pmp));
    // With no trailer to write, a header alone gives an empty file, and that still counts as
    // converted.
    EXPECT_TRUE(test::readFile(dir.path("h.JPG")).empty());
    EXPECT_EQ(files(), (std::vector<std::string>{"a.JPG", "a.PMP", "h.JPG", "h.PMP"}));
    // No stamp: the output keeps the time of its writing, not the header's 2011.
    EXPECT_GT(test::readFileTimes(dir.path("a.JPG"))->lastWritten,
              test::utcSeconds(2020, 1, 1, 0, 0, 0));
}

TEST_F(ConvertTest, PlainConversionRefusesNamesItCouldOnlyMisplace) {
    struct Case {
        const char* input;
        Outcome outcome;
    };
    // The output name is the input's cut at its last dot plus .JPG. In cam.old/photo that dot
    // belongs to the folder, and cutting there would give cam.JPG outside it. The self names
    // differ from their output at most in case, which is the same file where case is ignored, so
    // they are refused on case-sensitive systems as well.
    const Case cases[] = {
        {"photo", Outcome::NoExtension},
        {"cam.old/photo", Outcome::NoExtension},
        {"self.jpg", Outcome::OutputWouldBeInput},
        {"self2.JPG", Outcome::OutputWouldBeInput},
        {"self3.jPg", Outcome::OutputWouldBeInput},
        {"other.txt", Outcome::Converted},  // no extension test: any other name converts
    };
    std::filesystem::create_directory(dir.path("cam.old"));
    for (const Case& c : cases) {
        const Bytes pmp = test::makePmp(test::makeBody(60));
        test::writeFile(dir.path(c.input), pmp);
        EXPECT_EQ(convertPlainPmp(dir.path(c.input)).outcome, c.outcome) << c.input;
        // Holds for refused and converted names alike: the input keeps its bytes.
        EXPECT_EQ(test::readFile(dir.path(c.input)), pmp) << c.input;
    }
    EXPECT_EQ(files(), (std::vector<std::string>{"cam.old", "other.JPG", "other.txt", "photo",
                                                 "self.jpg", "self2.JPG", "self3.jPg"}));
    EXPECT_EQ(test::listFolder(dir.path("cam.old")), std::vector<std::string>{"photo"});
}

TEST_F(ConvertTest, PreparedOutputsAreInPlaceOnlyOncePutThereTogether) {
    const Bytes a = test::makePmp(test::makeBody(300)), b = test::makePmp(test::makeBody(500));
    test::writeFile(dir.path("a.PMP"), a);
    test::writeFile(dir.path("b.PMP"), b);
    test::writeFile(dir.path("a.jpg"), Bytes(10, 0x55));
    // Shared by both rounds below and declared before them, so it outlives the outputs prepared
    // with it.
    HeldFolders folders;
    {
        // These two are destroyed at the closing brace without a call to putInPlace.
        std::vector<PreparedOutput> prepared;
        prepared.push_back(prepareDroppedPmp(dir.path("a.PMP"), nullptr, folders));
        prepared.push_back(prepareDroppedPmp(dir.path("b.PMP"), nullptr, folders));
        // Written and complete, but not in place before putInPlace.
        EXPECT_EQ(test::readFile(dir.path("a.jpg")), Bytes(10, 0x55));
        EXPECT_FALSE(test::exists(dir.path("b.jpg")));
    }
    // Given up unfinished: nothing of it stays.
    EXPECT_EQ(files(), (std::vector<std::string>{"a.PMP", "a.jpg", "b.PMP"}));

    std::vector<PreparedOutput> prepared;
    // Two good inputs are mixed with two that fail for different reasons. The results must come
    // back in this order, with a failure neither stopping its neighbours nor shifting their
    // places. The plain one shows that both kinds can share a call.
    prepared.push_back(prepareDroppedPmp(dir.path("a.PMP"), nullptr, folders));
    prepared.push_back(prepareDroppedPmp(dir.path("missing.PMP"), nullptr, folders));
    prepared.push_back(preparePlainPmp(dir.path("b.PMP"), nullptr, folders));
    prepared.push_back(prepareDroppedPmp(dir.path("notes.txt"), nullptr, folders));
    std::vector<Outcome> outcomes;
    for (const ConversionResult& result : putInPlace(prepared))
        outcomes.push_back(result.outcome);

    EXPECT_EQ(outcomes, (std::vector<Outcome>{Outcome::Converted, Outcome::CannotOpenInput,
                                              Outcome::Converted, Outcome::NotPmpName}));
    EXPECT_EQ(test::readFile(dir.path("a.jpg")), test::fullOutputOf(a));
    EXPECT_EQ(test::readFile(dir.path("b.JPG")), test::bodyOf(b));
    EXPECT_EQ(files(), (std::vector<std::string>{"a.PMP", "a.jpg", "b.JPG", "b.PMP"}));
}

TEST_F(ConvertTest, ABegunConversionHoldsItsInputUntilFinishedAndLeavesNothingIfNot) {
    const Bytes pmp = test::makePmp(test::makeBody(70000));
    test::writeFile(dir.path("a.PMP"), pmp);
    HeldFolders folders;
    {
        const BegunOutput begun = beginDroppedPmp(dir.path("a.PMP"), nullptr, folders);
        ASSERT_TRUE(begun.input);
        EXPECT_EQ(platform::InputFile(dir.path("a.PMP")).opened().outcome, Outcome::InUse);
        EXPECT_FALSE(test::exists(dir.path("a.jpg")));
    }
    // Given up before its copy: the input is let go and nothing of the output stays.
    EXPECT_TRUE(platform::InputFile(dir.path("a.PMP")).opened().ok());
    EXPECT_EQ(files(), (std::vector<std::string>{"a.PMP"}));

    // Finished on another thread than the one that began it, as a run does.
    BegunOutput begun = beginDroppedPmp(dir.path("a.PMP"), nullptr, folders);
    std::vector<PreparedOutput> prepared;
    std::thread([&] { prepared.push_back(finishBeside(std::move(begun))); }).join();
    ASSERT_EQ(putInPlace(prepared).front().outcome, Outcome::Converted);
    EXPECT_EQ(test::readFile(dir.path("a.jpg")), test::fullOutputOf(pmp));
    EXPECT_EQ(files(), (std::vector<std::string>{"a.PMP", "a.jpg"}));
}

TEST_F(ConvertTest, TimesAreSetAsTheOutputGoesOntoTheDiskAndOnesNotSetLeaveNothing) {
    const Bytes pmp = test::makePmp(test::makeBody(200));
    test::writeFile(dir.path("in.PMP"), pmp);
    const std::int64_t stamped = 1262349296;  // 2010-01-01 12:34:56 UTC
    int calls = 0;
    const auto setTimesTo = [&](bool works) {
        return [&calls, works, stamped](platform::OutputFile& file) {
            ++calls;
            return works && file.setTimes(std::nullopt, platform::UniversalTime{stamped});
        };
    };
    HeldFolders folders;
    std::vector<PreparedOutput> prepared;
    for (const auto& [name, works] : {std::pair{"set.jpg", true}, std::pair{"unset.jpg", false}}) {
        auto input = std::make_unique<platform::InputFile>(dir.path("in.PMP"));
        const std::vector<OutputPiece> body{OutputPiece::ofInput(0, pmp.size())};
        prepared.push_back(prepareBeside(std::move(input), dir.path(name), body, setTimesTo(works),
                                         Replace::Allowed, folders));
    }
    EXPECT_EQ(calls, 0);  // written, not yet given its times

    const std::vector<ConversionResult> results = putInPlace(prepared);

    // Set once more, after its name, where the file system may not keep them across it.
    const bool kept =
        keepsTimesAcrossRename(platform::Folder(dir.root().u8string()).fileSystemType());
    EXPECT_EQ(calls, kept ? 2 : 3);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].outcome, Outcome::Converted);
    EXPECT_EQ(results[1].outcome, Outcome::TimesNotSet);
    EXPECT_EQ(test::readFileTimes(dir.path("set.jpg"))->lastWritten, stamped);
    EXPECT_EQ(test::readFile(dir.path("set.jpg")), pmp);
    EXPECT_EQ(files(), (std::vector<std::string>{"in.PMP", "set.jpg"}));
}

// The names of a drop through the batch, as the window gives them; stopped once `stopAfter`
// files are written, if set.
class DropFront : public BatchFront {
  public:
    DropFront(std::vector<std::string> names, std::size_t stopAfter = SIZE_MAX)
        : m_names(std::move(names)), m_stopAfter(stopAfter) {}

    std::unique_ptr<BatchInput> next() override {
        if (m_next == m_names.size()) return nullptr;
        return std::make_unique<PlannedInput>(
            planOf(m_names[m_next++], Request{Request::Kind::Full, {}, false}));
    }
    bool wrote() override { return ++m_written < m_stopAfter; }
    void report(BatchInput& input) override {
        const PlannedInput& done = static_cast<const PlannedInput&>(input);
        reported.emplace_back(done.plan().input.path, done.result().outcome);
    }

    std::vector<std::pair<std::string, Outcome>> reported;

  private:
    std::vector<std::string> m_names;
    std::size_t m_next = 0;
    const std::size_t m_stopAfter;
    std::atomic<std::size_t> m_written{0};
};

TEST_F(ConvertTest, ABatchHasEveryOutputInPlaceOnceOverAndNothingOfTheRestWhenStopped) {
    // Two groups and part of a third: the first goes onto the disk while the second is written.
    const std::size_t count = 2 * kGroupToStart + 7;
    std::vector<Bytes> inputs;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) {
        inputs.push_back(test::makePmp(test::makeBody(100 + i)));
        names.push_back(dir.path("p" + std::to_string(i) + ".PMP"));
        test::writeFile(names.back(), inputs.back());
    }
    DropFront all(names);
    runBatch(all, 1);
    // runBatch returned: every output is there, each reported in input order.
    ASSERT_EQ(all.reported.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(all.reported[i], std::make_pair(names[i], Outcome::Converted)) << i;
        ASSERT_EQ(test::readFile(dir.path("p" + std::to_string(i) + ".jpg")),
                  test::fullOutputOf(inputs[i]))
            << i;
    }
    EXPECT_EQ(files().size(), 2 * count);

    // Stopped partway, with more workers than one: what was begun goes into place whole, in
    // input order, the rest leaves nothing and is reported stopped.
    test::TempDir other;
    std::vector<std::string> more;
    for (std::size_t i = 0; i < count; ++i) {
        more.push_back(other.path("q" + std::to_string(1000 + i) + ".PMP"));
        test::writeFile(more.back(), inputs[i]);
    }
    const std::size_t stopAfter = kGroupToStart + 3;
    DropFront stopped(more, stopAfter);
    runBatch(stopped, 3);
    ASSERT_EQ(stopped.reported.size(), count);
    std::size_t converted = 0;
    while (converted < count && stopped.reported[converted].second == Outcome::Converted)
        ++converted;
    EXPECT_GE(converted, stopAfter);
    EXPECT_LT(converted, count);
    for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(stopped.reported[i].first, more[i]) << i;
        if (i >= converted) {
            EXPECT_EQ(stopped.reported[i].second, Outcome::Stopped) << i;
        }
    }
    const std::vector<std::string> left = test::listFolder(other.root());
    EXPECT_EQ(left.size(), count + converted);
    for (std::size_t i = 0; i < converted; ++i)
        EXPECT_EQ(test::readFile(other.path("q" + std::to_string(1000 + i) + ".jpg")),
                  test::fullOutputOf(inputs[i]))
            << i;
}

}  // namespace
}  // namespace kestrin
