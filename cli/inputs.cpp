// Turning names into inputs, and walking folders for -r one level of listings at a time.
#include "inputs.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "console.h"
#include "conversion.h"
#include "file_names.h"
#include "platform/fresh_name.h"
#include "platform/platform.h"
#include "write_beside.h"

namespace kestrin::cli {

struct InputSource::Level {
    std::shared_ptr<platform::Folder> folder;  // held while the walk is inside it
    std::string path;
    std::string shown;
    std::vector<platform::FolderEntry> entries;
    std::size_t next = 0;
    std::shared_ptr<FolderOutputs> outputs;
};

const char* const kLinkNotFollowed = "a symbolic link (add -L to follow links inside folders)";

namespace {

const char* const kFolderLoop = "a folder that the walk is already inside (mounted inside itself)";

Input refused(Input::Kind kind, const std::string& shown, std::string reason) {
    Input input;
    input.kind = kind;
    input.shown = shown;
    input.reason = std::move(reason);
    return input;
}

void appendUtf8(std::string& text, std::uint32_t code) {
    const auto byte = [&](std::uint32_t value) { text.push_back(static_cast<char>(value)); };
    if (code < 0x80) {
        byte(code);
    } else if (code < 0x800) {
        byte(0xC0 | code >> 6);
        byte(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        byte(0xE0 | code >> 12);
        byte(0x80 | (code >> 6 & 0x3F));
        byte(0x80 | (code & 0x3F));
    } else {
        byte(0xF0 | code >> 18);
        byte(0x80 | (code >> 12 & 0x3F));
        byte(0x80 | (code >> 6 & 0x3F));
        byte(0x80 | (code & 0x3F));
    }
}

// A lone surrogate keeps its three bytes, which are not UTF-8: such a name is reported as it
// is and opens no file, where a stand-in character could name another one.
std::string utf8FromUtf16(const std::u16string& units) {
    std::string text;
    for (std::size_t i = 0; i < units.size(); ++i) {
        std::uint32_t code = units[i];
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (units[++i] - 0xDC00);
        }
        appendUtf8(text, code);
    }
    return text;
}

// Names in the order dir gives them on Windows: letter case aside, as the file system compares.
bool comesBefore(const std::string& a, const std::string& b) {
    const std::string upperA = upperAscii(a);
    const std::string upperB = upperAscii(b);
    return upperA != upperB ? upperA < upperB : a < b;
}

std::string keyOf(const char* what, platform::FileIdentity id, const std::string& name = "") {
    return std::string(what) + std::to_string(id.fileSystem) + ":" + std::to_string(id.index) +
           "/" + name;
}

}  // namespace

InputSource::InputSource(const Options& options, OutputRegistry& registry)
    : m_options(options), m_registry(registry) {}

InputSource::~InputSource() {
    if (m_list && m_list != stdin) std::fclose(m_list);
}

std::optional<Input> InputSource::next() {
    for (;;) {
        if (!m_walk.empty()) {
            if (std::optional<Input> input = fromWalk()) return input;
            continue;
        }
        if (m_nextMatch < m_matches.size()) {
            if (std::optional<Input> input = named(m_matches[m_nextMatch++])) return input;
            continue;
        }
        if (m_listFailed) return std::nullopt;
        const std::optional<std::string> name = nextName();
        if (!name) {
            if (!m_listFailed) return std::nullopt;
            return refused(
                Input::Kind::Failed, m_options.filesFrom,
                std::string("cannot read the list of names: ") + std::strerror(m_listError));
        }
        // Only the command line's names are patterns, as the shells there would expand them.
        if (m_options.filesFrom.empty()) {
            std::vector<std::string> matches;
            std::string error;
            switch (platform::expandPattern(*name, matches, error)) {
                case platform::Expansion::AsIs: break;
                case platform::Expansion::Failed:
                    return refused(Input::Kind::Failed, *name, "cannot read the folder: " + error);
                case platform::Expansion::Expanded:
                    if (matches.empty())
                        return refused(Input::Kind::Failed, *name, "no file matches the pattern");
                    std::sort(matches.begin(), matches.end(), comesBefore);
                    m_matches = std::move(matches);
                    m_nextMatch = 0;
                    continue;
            }
        }
        if (std::optional<Input> input = named(*name)) return input;
    }
}

std::optional<std::string> InputSource::nextName() {
    if (m_options.filesFrom.empty()) {
        if (m_nextPath == m_options.paths.size()) return std::nullopt;
        return m_options.paths[m_nextPath++];
    }
    return nextListedName();
}

bool InputSource::openList() {
    m_list = m_options.filesFrom == "-" ? stdin : platform::openForReading(m_options.filesFrom);
    if (!m_list) {
        m_listFailed = true;
        m_listError = errno;
        return false;
    }
    // A byte-order mark, as Windows' editors and PowerShell write one, says how the list is
    // written; without one it is UTF-8, or the names' own bytes.
    char head[3];
    m_listHead.assign(head, std::fread(head, 1, sizeof head, m_list));
    if (m_listHead.compare(0, 2, "\xFF\xFE") == 0) {
        m_listIsUtf16 = true;
        m_listHeadTaken = 2;
    } else if (m_listHead == "\xEF\xBB\xBF") {
        m_listHeadTaken = 3;
    }
    return true;
}

// The next byte of the list, or in a UTF-16 list the next unit (a lone last byte as one); EOF at
// the end or on an error, with errno set by the read.
int InputSource::listUnit() {
    const auto byte = [&]() -> int {
        if (m_listHeadTaken < m_listHead.size())
            return static_cast<unsigned char>(m_listHead[m_listHeadTaken++]);
        errno = 0;
        return std::getc(m_list);
    };
    const int low = byte();
    if (!m_listIsUtf16 || low == EOF) return low;
    const int high = byte();
    return high == EOF ? low : low | high << 8;
}

std::optional<std::string> InputSource::nextListedName() {
    if (!m_list && !openList()) return std::nullopt;
    const int separator = m_options.nulSeparated ? '\0' : '\n';
    std::u16string units;
    const auto name = [&] {
        return m_listIsUtf16 ? utf8FromUtf16(units) : std::string(units.begin(), units.end());
    };
    for (;;) {
        const int unit = listUnit();
        if (unit == EOF) {
            m_listError = errno;
            m_listFailed = std::ferror(m_list) != 0;
            if (m_listFailed || units.empty()) return std::nullopt;
            return name();  // the last name, without a separator after it
        }
        if (unit != separator) {
            units.push_back(static_cast<char16_t>(unit));
            continue;
        }
        // Windows ends each line with CR LF; elsewhere a CR is a byte of the name.
        if (separator == '\n' && kListLinesEndInCrLf && !units.empty() && units.back() == '\r')
            units.pop_back();
        if (!units.empty()) return name();  // an empty line names nothing
    }
}

bool InputSource::moreNamesMayFollow() const {
    return !m_options.filesFrom.empty() || m_nextPath < m_options.paths.size();
}

std::optional<Input> InputSource::named(const std::string& shown) {
    const std::string path = platform::wholePath(shown);
    // Names given are followed, links included: the user chose them.
    std::string error;
    const std::optional<platform::FileFacts> info = platform::lookUp(path, true, error);
    if (!info) {
        // Also for a name that is not a PMP name: a missing file is a mistake whatever its name.
        return refused(Input::Kind::Failed, shown,
                       describe(ConversionResult{Outcome::CannotOpenInput, error}));
    }
    if (info->kind == platform::FileKind::Folder) {
        if (!m_options.recursive) {
            return refused(Input::Kind::Failed, shown,
                           "a folder (add -r to go through the files in it)");
        }
        return enterFolder(std::make_unique<platform::Folder>(path), path, shown);
    }
    const OutputName output = outputNameOf(path, m_options, true);
    if (!output) {
        // Before a file is read, only its name can have been refused.
        return refused(Input::Kind::Skipped, shown, describe(*output.refusal));
    }
    const platform::PathInFolder where = platform::splitPath(output.path);
    // Names given one after another are mostly in one folder: it is opened once for them all,
    // and their outputs go into that very folder, whatever takes its name meanwhile.
    if (!m_namedFolder || where.folder != m_namedFolderPath) {
        m_namedFolder = heldFolder(std::make_unique<platform::Folder>(where.folder));
        if (!m_namedFolder->isOpen()) {
            const std::string why = m_namedFolder->error();
            m_namedFolder.reset();
            return refused(Input::Kind::Failed, shown, why);
        }
        m_namedOutputs = m_registry.folder(*m_namedFolder, true, platform::splitPath(path).name);
        m_namedFolderPath = where.folder;
    }
    return fileInput(path, shown, output, m_namedFolder, m_namedOutputs, info->identity);
}

std::optional<Input> InputSource::fileInput(const std::string& path,
                                            const std::string& shown,
                                            const OutputName& output,
                                            std::shared_ptr<platform::Folder> folder,
                                            std::shared_ptr<FolderOutputs> outputs,
                                            platform::FileIdentity inputId) {
    Input input;
    input.kind = Input::Kind::File;
    input.name = platform::InputName(path);
    input.shown = shown;
    input.output = output.path;
    input.outputName = platform::splitPath(output.path).name;
    // Beside the input as it was given: "C:b5.PMP" gives "C:b5.jpg".
    input.shownOutput =
        shown.substr(0, shown.size() - platform::splitPath(shown).name.size()) + input.outputName;
    // A case-blind disk takes "D.jpg" and "d.jpg" for one file: such names wait for each other.
    input.keys = {keyOf("in ", inputId),
                  keyOf("out ", outputs->folder(), upperAscii(input.outputName))};
    input.outputs = std::move(outputs);
    input.folder = std::move(folder);
    return input;
}

std::optional<Input> InputSource::enterFolder(std::unique_ptr<platform::Folder> opened,
                                              const std::string& path,
                                              const std::string& shown) {
    Level level;
    level.folder = heldFolder(std::move(opened));
    level.path = path;
    level.shown = shown;
    std::string error;
    // Listed through the handle it is held by, so that the names listed are those of the very
    // folder whose files are opened and whose outputs are written.
    const auto list = [&](const platform::FolderEntry& entry) { level.entries.push_back(entry); };
    if (!level.folder->isOpen() || !level.folder->forEachEntry(list, error)) {
        const std::string why = level.folder->isOpen() ? error : level.folder->error();
        return refused(Input::Kind::Failed, shown, "cannot read the folder: " + why);
    }
    const std::optional<platform::FileIdentity>& folder = level.folder->identity();
    if (folder && isInsideAlready(*folder))
        return refused(Input::Kind::Skipped, shown, kFolderLoop);
    // std::string compares as unsigned bytes, so the order does not depend on the locale
    // or on the names' encoding.
    std::sort(level.entries.begin(), level.entries.end(),
              [](const platform::FolderEntry& a, const platform::FolderEntry& b) {
                  return a.name < b.name;
              });
    level.outputs =
        m_registry.folder(*level.folder, moreNamesMayFollow(),
                          level.entries.empty() ? std::string() : level.entries[0].name);
    m_walk.push_back(std::move(level));
    return std::nullopt;
}

bool InputSource::isInsideAlready(platform::FileIdentity folder) const {
    // A folder mounted inside itself would be gone through again and again, each photo
    // converted once more under a longer name.
    return std::any_of(m_walk.begin(), m_walk.end(),
                       [&](const Level& level) { return level.outputs->folder() == folder; });
}

std::optional<Input> InputSource::fromWalk() {
    Level& level = m_walk.back();
    if (level.next == level.entries.size()) {
        m_walk.pop_back();
        return std::nullopt;
    }
    const platform::FolderEntry& entry = level.entries[level.next++];
    // A run's temporary file or folder, maybe this run's own, made apart while the walk went on.
    if (platform::isFreshName(entry.name)) return std::nullopt;
    platform::Folder& folder = *level.folder;
    const std::string path = platform::joinPath(level.path, entry.name);
    const std::string shown = platform::joinPath(level.shown, entry.name);
    using platform::FileKind;
    FileKind kind = entry.kind;
    if (kind == FileKind::Unknown) {
        const platform::NameFacts there = folder.lookAt(entry.name);
        if (there.there != platform::NameFacts::There::Something) return std::nullopt;  // gone
        kind = there.kind;
    }
    // A link to a folder is never entered, so that no walk loops or leaves its tree.
    if (kind == FileKind::Folder) {
        auto inside =
            std::make_unique<platform::Folder>(folder, entry.name, platform::Folder::Existing{});
        // Something else than a folder in its place since the listing is passed over.
        if (!inside->isOpen() && inside->wasNotAFolder()) return std::nullopt;
        return enterFolder(std::move(inside), path, shown);
    }
    if (kind != FileKind::File && kind != FileKind::Link) return std::nullopt;  // pipes, devices

    const OutputName output = outputNameOf(path, m_options, false);
    if (!output) return std::nullopt;  // other files in a folder are none of our business
    std::optional<platform::FileIdentity> inputId;
    if (entry.index && folder.identity())
        inputId = platform::FileIdentity{folder.identity()->fileSystem, *entry.index};
    if (kind == FileKind::Link) {
        const std::optional<platform::FileFacts> target = folder.lookUp(entry.name, true);
        if (!target || target->kind != FileKind::File) return std::nullopt;
        if (!m_options.followLinks) {
            return refused(Input::Kind::Skipped, shown, kLinkNotFollowed);
        }
        inputId = target->identity;
    }
    if (!inputId) {
        // Where the listing gives no file numbers, the file is asked for its own.
        const std::optional<platform::FileFacts> info = folder.lookUp(entry.name, false);
        if (!info) return std::nullopt;  // gone since the listing
        inputId = info->identity;
    }
    std::optional<Input> input =
        fileInput(path, shown, output, level.folder, level.outputs, *inputId);
    // Opened in the folder listed, as the file listed: a link or another file swapped in after
    // the listing is never what gets read.
    input->name.followLinks = m_options.followLinks;
    input->name.listed = *inputId;
    input->name.foundIn = level.folder;
    return input;
}

}  // namespace kestrin::cli
