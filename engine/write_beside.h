// The one way the engine reads an input and writes an output: through held handles, into a
// new file in the target's held folder that is flushed and published only when complete.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "convert.h"
#include "earlier_output.h"
#include "platform/platform.h"

namespace kestrin {

// One stretch of an output: bytes in memory, or a stretch of the input file.
struct OutputPiece {
    const std::uint8_t* bytes;  // null for a stretch of the input
    std::uint64_t offset;       // in the input
    std::uint64_t size;

    static OutputPiece memory(const std::uint8_t* bytes, std::uint64_t size) {
        return {bytes, 0, size};
    }
    static OutputPiece ofInput(std::uint64_t offset, std::uint64_t size) {
        return {nullptr, offset, size};
    }
};

// Why an opened input cannot be converted at all (not open, not a file, in use, 4 GiB or
// more), or Converted when it can.
ConversionResult checkOpenedInput(const platform::InputFile& input);

// Reads exactly `count` bytes from `offset`; a file that ends earlier changed under us.
ConversionResult readExactly(platform::InputFile& input,
                             std::uint64_t offset,
                             std::uint8_t* buffer,
                             std::size_t count);

// The folders outputs are written into, each opened once by its path and held while any
// output written into it waits to be published; then it is let go. Safe to use from several
// threads at once.
class HeldFolders {
  public:
    std::shared_ptr<platform::Folder> open(const std::string& path);
    // The fresh hidden folder inside `folder` (held as `path`) where temporary files are made
    // apart from it, made once and shared while any of them waits; empty if none can be made.
    std::shared_ptr<platform::Folder> apartIn(const std::string& path, platform::Folder& folder);

  private:
    struct Held {
        std::weak_ptr<platform::Folder> folder;
        std::weak_ptr<platform::Folder> apart;
    };
    std::mutex m_lock;
    std::map<std::string, Held> m_held;
};

// A folder opened to be written into, with what the engine makes of its file system.
std::shared_ptr<platform::Folder> heldFolder(std::unique_ptr<platform::Folder> folder);

// Where an output goes: its path, and the folder it goes into, where it is held already since
// the input was found there: that very folder receives it, whatever has taken its name since.
struct Target {
    Target(std::string where, std::shared_ptr<platform::Folder> found = nullptr)
        : path(std::move(where)), folder(std::move(found)) {}

    std::string path;
    std::shared_ptr<platform::Folder> folder;
};

// Why a run would refuse to write `target`, as far as can be told without making any file: its
// folder cannot be opened or takes no new file, a folder stands at its name, an earlier output
// there is read-only, or (with Replace::Never) anything is there at all. The dry run's verdict;
// a real run learns the same from making its file and publishing it, by the same rules, at no
// extra cost. Converted when nothing is known against it.
ConversionResult checkTarget(const Target& target, Replace replace, HeldFolders& folders);

// An output written whole into its held folder and its input let go; it is yet to be given
// its times, put on the disk and published. Without a file, `result` is final: why not.
struct PreparedOutput {
    // Nothing to put in place: `result` is final.
    static PreparedOutput finished(ConversionResult result) {
        PreparedOutput done;
        done.result = std::move(result);
        return done;
    }

    ConversionResult result;
    std::shared_ptr<platform::Folder> folder;  // before the others: it outlives them
    std::shared_ptr<platform::Folder> apart;   // where the file was made, if not in `folder`
    std::unique_ptr<platform::OutputFile> file;
    std::string name;  // its name in the folder once published
    Replace replace = Replace::Allowed;
    // Sets its times just before its contents are flushed, so that they go onto the disk
    // together, on the thread that flushes rather than the one that writes; may be empty.
    std::function<bool(platform::OutputFile&)> setTimes;
};

// An output begun in the held folder of its target: its file made and the pieces held in
// memory written, its input still held open for the stretches yet to be copied (finishBeside),
// perhaps on another thread. Nothing is left behind of one never finished. Without an input,
// `prepared` is all there is to it.
struct BegunOutput {
    // Nothing to copy or put in place: `prepared.result` is final.
    static BegunOutput finished(ConversionResult result) {
        return {PreparedOutput::finished(std::move(result)), nullptr, {}, {}};
    }

    struct Stretch {
        std::uint64_t offset;  // in the input
        std::uint64_t size;
        std::uint64_t at;  // in the output
    };
    PreparedOutput prepared;
    std::unique_ptr<platform::InputFile> input;
    std::vector<Stretch> stretches;
    // The bytes held in memory that go right after the last stretch, where they are written
    // with it (empty where they were written at once).
    std::vector<std::uint8_t> tail;
};

// Makes a new file in the held folder of `target` for the pieces, to be given its times by
// `setTimes` (if any) as it goes onto the disk, and writes the pieces held in memory.
BegunOutput beginBeside(std::unique_ptr<platform::InputFile> input,
                        const Target& target,
                        const std::vector<OutputPiece>& pieces,
                        const std::function<bool(platform::OutputFile&)>& setTimes,
                        Replace replace,
                        HeldFolders& folders);
// Copies the stretches of the input and lets it go. The input must still be as it was when
// opened, ending at the size taken then; otherwise nothing is left behind.
PreparedOutput finishBeside(BegunOutput begun);
// Both at once.
PreparedOutput prepareBeside(std::unique_ptr<platform::InputFile> input,
                             const Target& target,
                             const std::vector<OutputPiece>& pieces,
                             const std::function<bool(platform::OutputFile&)>& setTimes,
                             Replace replace,
                             HeldFolders& folders);

// Prepared outputs put onto the disk together, and their results so far, in order.
struct OutputGroup {
    OutputGroup() = default;
    explicit OutputGroup(std::vector<PreparedOutput> prepared);

    std::vector<PreparedOutput> outputs;
    std::vector<ConversionResult> results;
};

// A group goes onto the disk in three steps: its contents are flushed, then each output is
// published in order, and its names are made durable only then: then it is converted. One
// flushGroups call does the first step for one group and the last for others, so that where a
// flush of the whole file system reaches the disk, the flush that puts one group's contents
// there also carries the names of the groups published before it, and one thread can publish
// a group while another flushes the next.
//
// Sets the times of the outputs of `written` (if any) and puts their contents on the disk,
// failing the outputs it cannot, and makes the names of the groups in `published` durable,
// failing them if it cannot; their files are let go.
void flushGroups(OutputGroup* written, const std::vector<OutputGroup*>& published);
// Publishes each output of a group whose contents are on the disk, in order.
void publishGroup(OutputGroup& group);

// Puts the prepared outputs on the disk, publishes each and makes the names durable: only then
// is an output converted. Results in the same order; no temporary file is left.
std::vector<ConversionResult> putInPlace(std::vector<PreparedOutput>& prepared);

}  // namespace kestrin
