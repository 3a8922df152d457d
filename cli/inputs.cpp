// Turning names into inputs, and walking folders for -r one level of listings at a time.
#include "inputs.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "conversion.h"
#include "platform/fresh_name.h"
#include "platform/platform.h"

namespace kestrin::cli {

struct InputSource::Level {
    std::string path;
    std::vector<platform::FolderEntry> entries;
    std::size_t next = 0;
    std::shared_ptr<FolderOutputs> outputs;
};

const char* const kLinkNotFollowed = "a symbolic link (add -L to follow links inside folders)";

namespace {

const char* const kFolderLoop = "a folder that the walk is already inside (mounted inside itself)";

std::string asciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

Input refused(Input::Kind kind, const std::string& path, std::string reason) {
    Input input;
    input.kind = kind;
    input.path = path;
    input.reason = std::move(reason);
    return input;
}

FileId idOf(const platform::FileIdentity& identity) {
    return {identity.fileSystem, identity.index};
}

std::string keyOf(const char* what, FileId id, const std::string& name = "") {
    return std::string(what) + std::to_string(id.device) + ":" + std::to_string(id.inode) + "/" +
           name;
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
        if (m_listFailed) return std::nullopt;
        const std::optional<std::string> name = nextName();
        if (!name) {
            if (!m_listFailed) return std::nullopt;
            return refused(
                Input::Kind::Failed, m_options.filesFrom,
                std::string("cannot read the list of names: ") + std::strerror(m_listError));
        }
        if (std::optional<Input> input = named(*name)) return input;
    }
}

std::optional<std::string> InputSource::nextName() {
    if (m_options.filesFrom.empty()) {
        if (m_nextPath == m_options.paths.size()) return std::nullopt;
        return m_options.paths[m_nextPath++];
    }
    if (!m_list) {
        m_list = m_options.filesFrom == "-" ? stdin : platform::openForReading(m_options.filesFrom);
        if (!m_list) {
            m_listFailed = true;
            m_listError = errno;
            return std::nullopt;
        }
    }
    const int separator = m_options.nulSeparated ? '\0' : '\n';
    std::string name;
    for (;;) {
        errno = 0;
        const int c = std::getc(m_list);
        if (c == EOF) {
            m_listError = errno;
            m_listFailed = std::ferror(m_list) != 0;
            if (m_listFailed || name.empty()) return std::nullopt;
            return name;  // the last name, without a separator after it
        }
        if (c != separator) {
            name.push_back(static_cast<char>(c));
        } else if (!name.empty()) {
            return name;  // an empty line names nothing
        }
    }
}

bool InputSource::moreNamesMayFollow() const {
    return !m_options.filesFrom.empty() || m_nextPath < m_options.paths.size();
}

std::optional<Input> InputSource::named(const std::string& path) {
    // Names given are followed, links included: the user chose them.
    std::string error;
    const std::optional<platform::FileFacts> info = platform::lookUp(path, true, error);
    if (!info) {
        // Also for a name that is not a PMP name: a missing file is a mistake whatever its name.
        return refused(Input::Kind::Failed, path,
                       describe(ConversionResult{Outcome::CannotOpenInput, error}));
    }
    if (info->kind == platform::FileKind::Folder) {
        if (!m_options.recursive) {
            return refused(Input::Kind::Failed, path,
                           "a folder (add -r to go through the files in it)");
        }
        return enterFolder(path);
    }
    const OutputName output = outputNameOf(path, m_options, true);
    if (!output) {
        // Before a file is read, only its name can have been refused.
        return refused(Input::Kind::Skipped, path, describe(output.refusal));
    }
    const std::optional<platform::FileFacts> folder =
        platform::lookUp(platform::splitPath(output.path).folder, true, error);
    if (!folder) return refused(Input::Kind::Failed, path, error);
    return fileInput(path, output, m_registry.folder(idOf(folder->identity), true),
                     idOf(info->identity));
}

std::optional<Input> InputSource::fileInput(const std::string& path,
                                            const OutputName& output,
                                            std::shared_ptr<FolderOutputs> outputs,
                                            FileId inputId) {
    Input input;
    input.kind = Input::Kind::File;
    input.path = path;
    input.name = platform::InputName(path);
    input.output = output.path;
    input.outputName = platform::splitPath(output.path).name;
    // A case-blind disk takes "D.jpg" and "d.jpg" for one file: such names wait for each other.
    input.keys = {keyOf("in ", inputId),
                  keyOf("out ", outputs->folder(), asciiLower(input.outputName))};
    input.outputs = std::move(outputs);
    return input;
}

std::optional<Input> InputSource::enterFolder(const std::string& path) {
    Level level;
    level.path = path;
    platform::FileIdentity folder{};
    std::string error;
    if (!platform::listFolder(path, level.entries, folder, error)) {
        return refused(Input::Kind::Failed, path, "cannot read the folder: " + error);
    }
    if (isInsideAlready(idOf(folder))) return refused(Input::Kind::Skipped, path, kFolderLoop);
    // std::string compares as unsigned bytes, so the order does not depend on the locale
    // or on the names' encoding.
    std::sort(level.entries.begin(), level.entries.end(),
              [](const platform::FolderEntry& a, const platform::FolderEntry& b) {
                  return a.name < b.name;
              });
    level.outputs = m_registry.folder(idOf(folder), moreNamesMayFollow());
    m_walk.push_back(std::move(level));
    return std::nullopt;
}

bool InputSource::isInsideAlready(FileId folder) const {
    // A folder mounted inside itself would be gone through again and again, each photo
    // converted once more under a longer name.
    return std::any_of(m_walk.begin(), m_walk.end(), [&](const Level& level) {
        const FileId entered = level.outputs->folder();
        return entered.device == folder.device && entered.inode == folder.inode;
    });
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
    const std::string path = platform::joinPath(level.path, entry.name);
    using platform::FileKind;
    std::string error;
    FileKind kind = entry.kind;
    if (kind == FileKind::Unknown) {
        const std::optional<platform::FileFacts> info = platform::lookUp(path, false, error);
        if (!info) return std::nullopt;  // gone since the listing
        kind = info->kind;
    }
    // A link to a folder is never entered, so that no walk loops or leaves its tree.
    if (kind == FileKind::Folder) return enterFolder(path);
    if (kind != FileKind::File && kind != FileKind::Link) return std::nullopt;  // pipes, devices

    const OutputName output = outputNameOf(path, m_options, false);
    if (!output) return std::nullopt;  // other files in a folder are none of our business
    std::optional<FileId> inputId;
    if (entry.index) inputId = FileId{level.outputs->folder().device, *entry.index};
    if (kind == FileKind::Link) {
        const std::optional<platform::FileFacts> target = platform::lookUp(path, true, error);
        if (!target || target->kind != FileKind::File) return std::nullopt;
        if (!m_options.followLinks) {
            return refused(Input::Kind::Skipped, path, kLinkNotFollowed);
        }
        inputId = idOf(target->identity);
    }
    if (!inputId) {
        // Where the listing gives no file numbers, the file is asked for its own.
        const std::optional<platform::FileFacts> info = platform::lookUp(path, false, error);
        if (!info) return std::nullopt;  // gone since the listing
        inputId = idOf(info->identity);
    }
    std::optional<Input> input = fileInput(path, output, level.outputs, *inputId);
    // A link or another file swapped in after the listing is never what gets read.
    input->name.followLinks = m_options.followLinks;
    input->name.listed = platform::FileIdentity{inputId->device, inputId->inode};
    return input;
}

}  // namespace kestrin::cli
