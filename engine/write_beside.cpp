// Reading through the held input, and the policy for writing, flushing and publishing outputs
// that every platform follows; the platform files only carry out each step.
#include "write_beside.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "file_system_kinds.h"
#include "input_unchanged.h"
#include "platform/fresh_name.h"
#include "stop_request.h"

namespace kestrin {

namespace {

using platform::Folder;
using platform::InputFile;
using platform::OutputFile;

// Input stretches are copied in pieces of this size, so a stop request is seen soon.
constexpr std::uint64_t kStopCheckPiece = 8u << 20;
// Fresh names are tried this many times before giving up; each is unlikely to be taken.
constexpr int kNameAttempts = 100;
// Another program replacing the same name at that moment bars the move for an instant; a
// few short retries ride that out, a file held open still fails soon.
constexpr int kBusyAttempts = 20;
constexpr auto kBusyPause = std::chrono::milliseconds(25);

constexpr const char* kCannotFlush = "cannot flush the folder";
// Where each output is flushed alone, up to this many of them are flushed at once.
constexpr std::size_t kFlushesAtOnce = 8;
// Where a run on another machine may hold a temporary without this one seeing its lock, what
// has not changed for this long is taken for a dead run's.
constexpr std::int64_t kSurelyDeadSeconds = 60 * 60;

ConversionResult failure(Outcome outcome, std::string text = {}) {
    return {outcome, std::move(text)};
}

// How a stretch is copied, and when it is sent on to the disk. The output is the input shifted
// by the header, so the kernel's copy puts each page of it together from two pages of the
// input, in two writes: for a large file on a local file system our own buffer is about twice
// as fast. Elsewhere the kernel may have the server copy, and a camera's picture is one call
// either way, except where the kernel's copy is slow at any size (kernelCopyIsSlow) or each
// request is a round trip (eachRequestIsARoundTrip). A large file's pieces are sent on to the
// disk as soon as they are copied, so that it is mostly there when flushed, as it would not be
// after a copy and a sync; a picture, smaller than a piece, waits for its group's one flush.
// `tail` is written right after the stretch, with its last piece where it fits.
ConversionResult copyStretch(InputFile& input,
                             OutputFile& output,
                             const platform::Folder& folder,
                             const BegunOutput::Stretch& stretch,
                             const std::vector<std::uint8_t>& tail) {
    std::uint64_t offset = stretch.offset, size = stretch.size, at = stretch.at;
    const std::string& type = folder.fileSystemType();
    const bool large = isLocalFileSystem(type) && size >= kStopCheckPiece;
    const OutputFile::CopyWay way = large || kernelCopyIsSlow(type) || eachRequestIsARoundTrip(type)
                                        ? OutputFile::CopyWay::ThroughBuffer
                                        : OutputFile::CopyWay::InKernel;
    do {
        if (stopRequested()) return failure(Outcome::Stopped);
        const std::uint64_t piece = size < kStopCheckPiece ? size : kStopCheckPiece;
        const bool last = piece == size;
        switch (output.copyFrom(input, offset, piece, at, way, last ? tail.data() : nullptr,
                                last ? tail.size() : 0)) {
            case OutputFile::Copied::Done: break;
            case OutputFile::Copied::InputEnded: return failure(Outcome::ChangedWhileRead);
            case OutputFile::Copied::ReadFailed:
                return failure(Outcome::ReadFailed, output.error());
            case OutputFile::Copied::WriteFailed:
                return failure(Outcome::WriteFailed, output.error());
        }
        if (piece == kStopCheckPiece) output.startWriteback(at, piece);
        offset += piece;
        at += piece;
        size -= piece;
    } while (size > 0);
    return {};
}

ConversionResult writeBytes(OutputFile& output, const OutputPiece& piece, std::uint64_t at) {
    if (stopRequested()) return failure(Outcome::Stopped);
    if (!output.write(at, piece.bytes, static_cast<std::size_t>(piece.size)))
        return failure(Outcome::WriteFailed, output.error());
    return {};
}

// Writes the pieces held in memory at their places, a last one first: the file then has its
// full size from its first write, and XFS gives it no room beyond its end, which the flush
// would allocate and the close give back, a transaction each. Where each request is a round
// trip, a last one after a stretch is kept as `tail`, to be written with that stretch instead.
// The stretches of the input are left for the copy, with their places.
ConversionResult writeBytePieces(OutputFile& output,
                                 const std::vector<OutputPiece>& pieces,
                                 bool tailWithCopy,
                                 std::vector<BegunOutput::Stretch>& stretches,
                                 std::vector<std::uint8_t>& tail) {
    std::uint64_t size = 0;
    for (const OutputPiece& piece : pieces)
        size += piece.size;
    std::size_t inOrder = pieces.size();
    if (tailWithCopy && inOrder > 1 && pieces.back().bytes && !pieces[inOrder - 2].bytes) {
        --inOrder;
        tail.assign(pieces.back().bytes, pieces.back().bytes + pieces.back().size);
    } else if (inOrder > 0 && pieces.back().bytes) {
        --inOrder;
        ConversionResult last = writeBytes(output, pieces.back(), size - pieces.back().size);
        if (!last.ok()) return last;
    }
    std::uint64_t at = 0;
    for (std::size_t i = 0; i < inOrder; at += pieces[i].size, ++i) {
        if (!pieces[i].bytes) {
            stretches.push_back({pieces[i].offset, pieces[i].size, at});
            continue;
        }
        ConversionResult written = writeBytes(output, pieces[i], at);
        if (!written.ok()) return written;
    }
    return {};
}

// An unnamed file where the system has them, so that nothing is left if the process dies;
// elsewhere a fresh hidden name, made exclusively.
ConversionResult createOutput(OutputFile& output, const InputFile& source) {
    switch (output.createUnnamed(source)) {
        case OutputFile::Created::Done: return {};
        case OutputFile::Created::Unsupported: break;
        case OutputFile::Created::NameTaken:
        case OutputFile::Created::Failed:
            return failure(Outcome::OutputNotWritable, output.error());
    }
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        switch (output.createExclusive(platform::freshName(platform::processAndMoment()), source)) {
            case OutputFile::Created::Done: return {};
            case OutputFile::Created::NameTaken: continue;
            case OutputFile::Created::Unsupported:
            case OutputFile::Created::Failed:
                return failure(Outcome::OutputNotWritable, output.error());
        }
    }
    return failure(Outcome::OutputNotWritable, "no free temporary name");
}

ConversionResult giveFreshName(OutputFile& output) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        switch (output.giveName(platform::freshName(platform::processAndMoment()))) {
            case OutputFile::Published::Done: return {};
            case OutputFile::Published::NameTaken: continue;
            case OutputFile::Published::Busy:
            case OutputFile::Published::NotWhileOpen:
            case OutputFile::Published::Failed:
                return failure(Outcome::OutputNotWritable, output.error());
        }
    }
    return failure(Outcome::OutputNotWritable, "no free temporary name");
}

// The result of a publishClosed that did not leave the file open to be published otherwise.
ConversionResult closedResult(OutputFile& output, OutputFile::Published published, bool replace) {
    switch (published) {
        case OutputFile::Published::Done: return {};
        case OutputFile::Published::NameTaken:
            if (!replace) return failure(Outcome::OutputExists);
            [[fallthrough]];
        case OutputFile::Published::Busy:
        case OutputFile::Published::NotWhileOpen:
        case OutputFile::Published::Failed: break;
    }
    return failure(Outcome::OutputNotWritable, output.error());
}

// Where the file system will not move an open file, as some network clients will not, it is
// closed, moved by name through the held folder, and opened again only where a flush of it
// would reach anything; its times can be set by name all the same.
bool reopensAfterClosedMove(const PreparedOutput& prepared) {
    return flushReachesStorage(prepared.folder->fileSystemType());
}

ConversionResult publishReplacing(PreparedOutput& prepared) {
    OutputFile& output = *prepared.file;
    const std::string& name = prepared.name;
    const bool open = movesOpenFiles(prepared.folder->fileSystemType());
    for (int attempt = 0;; ++attempt) {
        switch (open ? output.publish(name, true) : OutputFile::Published::NotWhileOpen) {
            case OutputFile::Published::Done: return {};
            case OutputFile::Published::NotWhileOpen:
                return closedResult(
                    output, output.publishClosed(name, true, reopensAfterClosedMove(prepared)),
                    true);
            case OutputFile::Published::Busy:
                if (attempt + 1 < kBusyAttempts) {
                    std::this_thread::sleep_for(kBusyPause);
                    continue;
                }
                [[fallthrough]];
            case OutputFile::Published::NameTaken:
            case OutputFile::Published::Failed:
                return failure(Outcome::OutputNotWritable, output.error());
        }
    }
}

// A new output takes its name in one step that replaces nothing, so its name is looked up
// once; only when an earlier file is there is it looked at, and then replaced.
ConversionResult publish(PreparedOutput& prepared) {
    using There = platform::NameFacts::There;
    OutputFile& output = *prepared.file;
    platform::NameFacts there;
    // An unnamed file is linked, never moved.
    const bool open = movesOpenFiles(prepared.folder->fileSystemType()) || !output.isNamed();
    switch (open ? output.publish(prepared.name, false) : OutputFile::Published::NotWhileOpen) {
        case OutputFile::Published::Done: return {};
        case OutputFile::Published::NameTaken: there = output.lookAtEarlier(prepared.name); break;
        case OutputFile::Published::NotWhileOpen: {
            // A name nobody has is taken closed, looked at once; an earlier file is replaced
            // as below.
            const OutputFile::Published closed =
                output.publishClosed(prepared.name, false, reopensAfterClosedMove(prepared));
            if (closed != OutputFile::Published::NameTaken || !output.isOpen())
                return closedResult(output, closed, false);
            there = output.lookAtEarlier(prepared.name);
            break;
        }
        case OutputFile::Published::Busy:
        case OutputFile::Published::Failed:
            return failure(Outcome::OutputNotWritable, output.error());
    }
    // Gone since it was found taken: whatever it was, it is replaced as it stands.
    if (there.there == There::Nothing) there.there = There::Something;
    const EarlierOutput earlier = earlierOutputRule(there, prepared.replace);
    switch (earlier.step) {
        case EarlierOutput::Step::Refuse: return earlier.refusal;
        // The access taken goes onto the disk with the name (flushNames).
        case EarlierOutput::Step::TakeItsAccess: output.takeAccessOfEarlier(); break;
        case EarlierOutput::Step::ReplaceIt:
        case EarlierOutput::Step::TakeTheName: break;
    }
    if (!output.isNamed()) {
        ConversionResult named = giveFreshName(output);
        if (!named.ok()) return named;
    }
    return publishReplacing(prepared);
}

// The outputs of `prepared` in `folder`, by index.
std::vector<std::size_t> outputsIn(const std::vector<PreparedOutput>& prepared,
                                   const Folder* folder) {
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < prepared.size(); ++i) {
        if (prepared[i].file && prepared[i].folder.get() == folder) indices.push_back(i);
    }
    return indices;
}

std::vector<const Folder*> foldersOf(const std::vector<PreparedOutput>& prepared) {
    std::vector<const Folder*> folders;
    for (const PreparedOutput& output : prepared) {
        const Folder* folder = output.folder.get();
        if (!output.file) continue;
        bool known = false;
        for (const Folder* seen : folders)
            known = known || seen == folder;
        if (!known) folders.push_back(folder);
    }
    return folders;
}

// Flushes each output of `which` through its own handle, several at once: FUSE daemons and
// network clients serve them together, where one after another each waits its own round trip.
// The reasons of those that failed, by place in `which` (empty for the flushed).
std::vector<std::string> flushEach(std::vector<PreparedOutput>& prepared,
                                   const std::vector<std::size_t>& which) {
    std::vector<std::string> errors(which.size());
    std::atomic<std::size_t> next{0};
    const auto flushSome = [&] {
        for (std::size_t k = next++; k < which.size(); k = next++) {
            OutputFile& file = *prepared[which[k]].file;
            if (!file.flush()) errors[k] = file.error();
        }
    };
    std::vector<std::thread> helpers;
    const std::size_t wanted = std::min(kFlushesAtOnce, which.size());
    try {
        while (helpers.size() + 1 < wanted)
            helpers.emplace_back(flushSome);
    } catch (const std::system_error&) {
        // No more threads to be had: those made, and this one, flush the rest.
    }
    flushSome();
    for (std::thread& helper : helpers)
        helper.join();
    return errors;
}

// Fails the outputs of `which` whose flush failed, and lets their files go when they were not
// yet published, so that their earlier files stay as they were.
void failFlushed(OutputGroup& group,
                 const std::vector<std::size_t>& which,
                 const std::vector<std::string>& errors,
                 bool published) {
    for (std::size_t k = 0; k < which.size(); ++k) {
        if (errors[k].empty()) continue;
        group.results[which[k]] = failure(Outcome::WriteFailed, errors[k]);
        if (!published) group.outputs[which[k]].file.reset();
    }
}

// Whether a folder's outputs go onto the disk with one flush of their whole file system: where
// that reaches the disk, and unless it stops every writer of that file system meanwhile.
bool flushedAtOnce(const Folder& folder) {
    return folder.fileSystemFlushReachesDisk() && !wholeFlushStallsWriters(folder.fileSystemType());
}

// Puts the contents of a folder's outputs on the disk: one flush of the file system where that
// reaches the disk, failing them all if it fails; else a flush of each file, failing those it
// cannot flush alone. The others go on to be published. True when the file system was flushed
// whole.
bool flushContents(OutputGroup& group, const std::vector<std::size_t>& inFolder) {
    const Folder& folder = *group.outputs[inFolder.front()].folder;
    if (!folder.fileSystemFlushReachesDisk()) {
        failFlushed(group, inFolder, flushEach(group.outputs, inFolder), false);
        return false;
    }
    OutputFile& any = *group.outputs[inFolder.front()].file;
    if (any.flushFileSystem()) return true;
    for (std::size_t i : inFolder) {
        group.results[i] = failure(Outcome::WriteFailed, any.error());
        group.outputs[i].file.reset();  // not published: goes with its file
    }
    return false;
}

// Makes the names published in a folder durable, failing the outputs whose names it cannot
// make so. Where a flush of the file system reaches the disk, that one flush carries them,
// and it must come last in any case: a file system that shut down meanwhile may still answer
// a folder's flush with success, but not that. Where that flush would stop every writer
// (btrfs commits a transaction for it), the folder's flush, which goes to its log and fails
// once it has shut down, carries them. Elsewhere the folder is flushed, and where even that
// does not reach the disk (a FUSE daemon may never pass it on), each file is flushed again,
// several at once, which carries its new name where the file system below writes a file's
// name with it, as journalling ones do. A folder that may not be flushed through its handle
// (one the user may write to but not read) has its names carried by the other flushes alone.
// True when the file system was flushed whole.
bool flushNames(OutputGroup& group, const std::vector<std::size_t>& published) {
    Folder& folder = *group.outputs[published.front()].folder;
    const auto failAll = [&](std::string error) {
        if (error.empty()) error = kCannotFlush;
        for (std::size_t i : published)
            group.results[i] = failure(Outcome::WriteFailed, error);
    };
    std::string error;
    if (!flushedAtOnce(folder)) {
        if (folder.flush(error) && folder.fileSystemFlushReachesDisk()) return false;
        if (!error.empty()) {
            failAll(error);
            return false;
        }
    }
    if (!folder.folderFlushReachesDisk()) {
        // Those moved closed and not opened again are where no flush of a file reaches.
        std::vector<std::size_t> open;
        std::copy_if(published.begin(), published.end(), std::back_inserter(open),
                     [&](std::size_t i) { return group.outputs[i].file->isOpen(); });
        failFlushed(group, open, flushEach(group.outputs, open), true);
    }
    OutputFile& any = *group.outputs[published.front()].file;
    if (any.flushFileSystem()) return folder.fileSystemFlushReachesDisk();
    failAll(any.error());
    return false;
}

// A later step's result in place of the writing's; the writing's warning still holds.
void replaceKeepingWarning(ConversionResult& result, ConversionResult later) {
    later.warning = std::move(result.warning);
    result = std::move(later);
}

// Whether the outputs of `folder` have their times once, by name, after their move, and not
// before: where they are moved closed and not opened again, no flush carries times set before
// with their contents, and the move may lose them (on a share, each setting is a round trip).
bool timesOnlyAfterName(const Folder& folder) {
    const std::string& type = folder.fileSystemType();
    return !movesOpenFiles(type) && !flushReachesStorage(type) && !keepsTimesAcrossRename(type);
}

// Gives each output of a group its times; one that cannot have them is not published.
void setTimesOf(OutputGroup& group) {
    for (std::size_t i = 0; i < group.outputs.size(); ++i) {
        PreparedOutput& output = group.outputs[i];
        if (!output.file || !output.setTimes || timesOnlyAfterName(*output.folder) ||
            output.setTimes(*output.file))
            continue;
        replaceKeepingWarning(group.results[i],
                              failure(Outcome::TimesNotSet, output.file->error()));
        output.file.reset();  // not published: goes with its file
    }
}

// Gives a folder's published outputs their times again where the file system may have stamped
// each with the time of its renaming: after the name, before the flush that carries it.
void setTimesAgain(OutputGroup& group, const std::vector<std::size_t>& published) {
    for (std::size_t i : published) {
        PreparedOutput& output = group.outputs[i];
        if (!output.setTimes || output.setTimes(*output.file)) continue;
        replaceKeepingWarning(group.results[i],
                              failure(Outcome::TimesNotSet, output.file->error()));
    }
}

// Whether the file system of `folder` is among those flushed whole since a moment: everything
// written or named in it before then is on the disk.
bool flushedWhole(const Folder& folder, const std::vector<std::uint64_t>& flushedSince) {
    return folder.fileSystemFlushReachesDisk() &&
           std::find(flushedSince.begin(), flushedSince.end(), folder.fileSystemId()) !=
               flushedSince.end();
}

// Makes the names of a published group durable, except in the file systems already flushed
// whole since it was published, and lets its files go.
void makeNamesDurable(OutputGroup& group, std::vector<std::uint64_t>& flushedSince) {
    for (const Folder* folder : foldersOf(group.outputs)) {
        if (flushedWhole(*folder, flushedSince)) continue;
        const std::vector<std::size_t> published = outputsIn(group.outputs, folder);
        if (!keepsTimesAcrossRename(folder->fileSystemType())) setTimesAgain(group, published);
        if (flushNames(group, published)) flushedSince.push_back(folder->fileSystemId());
    }
    for (PreparedOutput& output : group.outputs) {
        output.file.reset();
        output.apart.reset();
        output.folder.reset();
    }
}

// Whether what is held under a temporary's name is a dead run's, ours to remove: a file or a
// folder, owned by this user, whose proof of life no live run holds.
bool isDeadRunsOwn(const platform::Leftover& left, const Folder& folder) {
    using platform::FileKind;
    if (!left.isHeld() || !left.isOwnedByThisUser()) return false;
    if (left.kind() != FileKind::File && left.kind() != FileKind::Folder) return false;
    return folder.locksReachEveryRun() || left.secondsSinceChange() >= kSurelyDeadSeconds;
}

// Empties a dead run's hidden folder of the temporaries in it; false, touching nothing, if it
// holds anything else.
bool emptyDeadRunsFolder(platform::Leftover& left) {
    std::vector<std::string> files;
    bool foreign = false;
    const bool listed = left.forEachEntry([&](const platform::FolderEntry& entry) {
        if (entry.kind == platform::FileKind::File && platform::isFreshName(entry.name)) {
            files.push_back(entry.name);
        } else {
            foreign = true;
        }
    });
    if (!listed || foreign) return false;
    for (const std::string& file : files) {
        if (!left.removeInside(file)) return false;
    }
    return true;
}

// Removes what dead runs left in a folder about to be written into: a kill, a power cut or a
// failing disk can leave a temporary there that no system call could have taken away. Its
// removal is made durable like any other change of names.
void clearLeftovers(Folder& folder) {
    std::vector<std::string> names;
    std::string error;
    const bool listed = folder.forEachEntry(
        [&](const platform::FolderEntry& entry) {
            if (platform::isFreshName(entry.name)) names.push_back(entry.name);
        },
        error);
    if (!listed) return;  // a folder that may be written to but not read keeps them
    bool removed = false;
    for (const std::string& name : names) {
        platform::Leftover left(folder, name);
        if (!isDeadRunsOwn(left, folder)) continue;
        if (left.kind() == platform::FileKind::Folder && !emptyDeadRunsFolder(left)) continue;
        removed = left.remove() || removed;
    }
    if (removed) folder.flush(error);
}

// Clears each folder once a process, the first time an output is begun in it.
void clearLeftoversOnce(const std::string& path, Folder& folder) {
    static std::mutex lock;
    static std::set<std::string> cleared;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!cleared.insert(path).second) return;
    }
    clearLeftovers(folder);
}

}  // namespace

ConversionResult checkOpenedInput(const InputFile& input) {
    if (ConversionResult opened = input.opened(); !opened.ok()) return opened;
    // The program's sizes are 32-bit; 0xFFFFFFFF was its mark of a failed probe.
    if (input.size() >= 0xFFFFFFFFu) return failure(Outcome::TooLarge);
    return {};
}

ConversionResult readExactly(InputFile& input,
                             std::uint64_t offset,
                             std::uint8_t* buffer,
                             std::size_t count) {
    while (count > 0) {
        const std::int64_t got = input.readAt(offset, buffer, count);
        if (got < 0) return failure(Outcome::ReadFailed, input.error());
        if (got == 0) return failure(Outcome::ChangedWhileRead);
        offset += static_cast<std::uint64_t>(got);
        buffer += got;
        count -= static_cast<std::size_t>(got);
    }
    return {};
}

std::shared_ptr<Folder> HeldFolders::open(const std::string& path) {
    std::lock_guard<std::mutex> guard(m_lock);
    std::shared_ptr<Folder> folder = m_held[path].folder.lock();
    if (folder && folder->isOpen()) return folder;
    // Forget the folders let go meanwhile, so a walk of many folders holds only a few.
    for (auto held = m_held.begin(); held != m_held.end();)
        held = held->second.folder.expired() ? m_held.erase(held) : std::next(held);
    folder = heldFolder(std::make_unique<Folder>(path));
    m_held[path].folder = folder;
    return folder;
}

std::shared_ptr<Folder> heldFolder(std::unique_ptr<Folder> folder) {
    folder->rememberRefusals(refusesAlikeForEveryFile(folder->fileSystemType()));
    return folder;
}

std::shared_ptr<Folder> HeldFolders::apartIn(const std::string& path, Folder& folder) {
    std::lock_guard<std::mutex> guard(m_lock);
    std::shared_ptr<Folder> apart = m_held[path].apart.lock();
    if (apart) return apart;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        apart = std::make_shared<Folder>(folder, platform::freshName(platform::processAndMoment()));
        if (apart->isOpen()) {
            m_held[path].apart = apart;
            return apart;
        }
        if (!apart->nameWasTaken()) break;
    }
    return nullptr;
}

namespace {

// The held folder `target` goes into, or why it may not be written into: it cannot be opened.
ConversionResult openFolderOf(const Target& target,
                              HeldFolders& folders,
                              std::shared_ptr<Folder>& folder) {
    folder = target.folder ? target.folder : folders.open(platform::splitPath(target.path).folder);
    if (!folder->isOpen()) return failure(Outcome::OutputNotWritable, folder->error());
    return {};
}

}  // namespace

ConversionResult checkTarget(const Target& target, Replace replace, HeldFolders& folders) {
    const platform::PathInFolder where = platform::splitPath(target.path);
    std::shared_ptr<Folder> folder;
    if (ConversionResult opened = openFolderOf(target, folders, folder); !opened.ok())
        return opened;
    std::string error;
    if (!folder->takesNewFiles(error)) return failure(Outcome::OutputNotWritable, error);
    const EarlierOutput earlier = earlierOutputRule(folder->lookAt(where.name), replace);
    if (earlier.step == EarlierOutput::Step::Refuse) return earlier.refusal;
    return {};
}

BegunOutput beginBeside(std::unique_ptr<InputFile> input,
                        const Target& target,
                        const std::vector<OutputPiece>& pieces,
                        const std::function<bool(OutputFile&)>& setTimes,
                        Replace replace,
                        HeldFolders& folders) {
    const platform::PathInFolder where = platform::splitPath(target.path);
    BegunOutput begun;
    PreparedOutput& prepared = begun.prepared;
    if (ConversionResult opened = openFolderOf(target, folders, prepared.folder); !opened.ok())
        return BegunOutput::finished(std::move(opened));
    clearLeftoversOnce(where.folder, *prepared.folder);
    // The input is beside its output, so mostly on its file system; a hint either way.
    const bool roundTrips = eachRequestIsARoundTrip(prepared.folder->fileSystemType());
    if (roundTrips) input->readAhead();
    // Where each new name costs a reading of the whole folder, the temporary file is made in
    // a small folder of its own, so that only its published name is looked up there.
    if (prepared.folder->newNamesAreCostly())
        prepared.apart = folders.apartIn(where.folder, *prepared.folder);
    prepared.file = std::make_unique<OutputFile>(
        *prepared.folder, prepared.apart ? *prepared.apart : *prepared.folder);
    prepared.file->passAccessTime(dropsLastWriteTimeAlone(prepared.folder->fileSystemType()));
    prepared.name = where.name;
    prepared.replace = replace;
    ConversionResult written = createOutput(*prepared.file, *input);
    if (written.ok())
        written = writeBytePieces(*prepared.file, pieces, roundTrips, begun.stretches, begun.tail);
    if (!written.ok()) return BegunOutput::finished(written);
    prepared.setTimes = setTimes;
    begun.input = std::move(input);
    return begun;
}

PreparedOutput finishBeside(BegunOutput begun) {
    PreparedOutput& prepared = begun.prepared;
    if (!begun.input) return std::move(prepared);
    InputFile& input = *begun.input;
    const auto failed = [&](ConversionResult result) {
        replaceKeepingWarning(prepared.result, std::move(result));
        return PreparedOutput::finished(std::move(prepared.result));
    };
    static const std::vector<std::uint8_t> none;
    for (std::size_t i = 0; i < begun.stretches.size(); ++i) {
        const bool last = i + 1 == begun.stretches.size();
        ConversionResult copied = copyStretch(input, *prepared.file, *prepared.folder,
                                              begun.stretches[i], last ? begun.tail : none);
        if (!copied.ok()) return failed(std::move(copied));
    }
    // A file that grew, shrank or was rewritten while we read it is not the photo we copied.
    if (!unchangedSinceOpen(input)) return failed(failure(Outcome::ChangedWhileRead));
    input.close();
    return std::move(prepared);
}

PreparedOutput prepareBeside(std::unique_ptr<InputFile> input,
                             const Target& target,
                             const std::vector<OutputPiece>& pieces,
                             const std::function<bool(OutputFile&)>& setTimes,
                             Replace replace,
                             HeldFolders& folders) {
    return finishBeside(beginBeside(std::move(input), target, pieces, setTimes, replace, folders));
}

OutputGroup::OutputGroup(std::vector<PreparedOutput> prepared) : outputs(std::move(prepared)) {
    for (const PreparedOutput& output : outputs)
        results.push_back(output.result);
}

void flushGroups(OutputGroup* written, const std::vector<OutputGroup*>& published) {
    // The file systems flushed whole from here on: the names published before went there
    // before this flush, so it makes them durable too.
    std::vector<std::uint64_t> flushed;
    if (written) {
        setTimesOf(*written);
        for (const Folder* folder : foldersOf(written->outputs)) {
            if (flushedWhole(*folder, flushed)) continue;
            if (flushContents(*written, outputsIn(written->outputs, folder)))
                flushed.push_back(folder->fileSystemId());
        }
    }
    for (OutputGroup* group : published)
        makeNamesDurable(*group, flushed);
}

void publishGroup(OutputGroup& group) {
    for (std::size_t i = 0; i < group.outputs.size(); ++i) {
        PreparedOutput& output = group.outputs[i];
        if (!output.file) continue;
        replaceKeepingWarning(group.results[i],
                              stopRequested() ? failure(Outcome::Stopped) : publish(output));
        if (!group.results[i].ok()) output.file.reset();
    }
}

std::vector<ConversionResult> putInPlace(std::vector<PreparedOutput>& prepared) {
    OutputGroup group(std::move(prepared));
    prepared.clear();
    flushGroups(&group, {});
    publishGroup(group);
    flushGroups(nullptr, {&group});
    return std::move(group.results);
}

}  // namespace kestrin
