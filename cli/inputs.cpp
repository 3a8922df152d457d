// Turning names into inputs, and walking folders for -r one level of listings at a time.
#include "inputs.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "conversion.h"

namespace kestrin::cli {

struct InputSource::Entry {
    std::string name;
    unsigned char type;  // readdir's d_type; DT_UNKNOWN where the file system does not say
    std::uint64_t inode;
};

struct InputSource::Level {
    std::string path;
    std::vector<Entry> entries;
    std::size_t next = 0;
    std::shared_ptr<FolderOutputs> outputs;
};

namespace {

const char* const kFolderLoop = "a folder that the walk is already inside (mounted inside itself)";

std::string join(const std::string& folder, const std::string& name) {
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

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

FileId idOf(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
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
        m_list = m_options.filesFrom == "-" ? stdin : std::fopen(m_options.filesFrom.c_str(), "rb");
        if (!m_list) {
            m_listFailed = true;
            m_listError = errno;
            return std::nullopt;
        }
    }
    const int separator = m_options.nulSeparated ? '\0' : '\n';
    for (;;) {
        char* line = nullptr;
        std::size_t capacity = 0;
        errno = 0;
        const ssize_t length = getdelim(&line, &capacity, separator, m_list);
        if (length < 0) {
            std::free(line);
            m_listError = errno;
            m_listFailed = std::ferror(m_list) != 0;
            return std::nullopt;
        }
        std::string name(line, static_cast<std::size_t>(length));
        std::free(line);
        if (!name.empty() && name.back() == static_cast<char>(separator)) name.pop_back();
        if (!name.empty()) return name;  // an empty line names nothing
    }
}

bool InputSource::moreNamesMayFollow() const {
    return !m_options.filesFrom.empty() || m_nextPath < m_options.paths.size();
}

std::optional<Input> InputSource::named(const std::string& path) {
    // Names given are followed, links included: the user chose them.
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        // Also for a name that is not a PMP name: a missing file is a mistake whatever its name.
        return refused(Input::Kind::Failed, path,
                       describe(ConversionResult{Outcome::CannotOpenInput, std::strerror(errno)}));
    }
    if (S_ISDIR(info.st_mode)) {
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
    struct stat folder {};
    if (stat(folderOf(output.path).c_str(), &folder) != 0) {
        return refused(Input::Kind::Failed, path, std::strerror(errno));
    }
    return fileInput(path, output, m_registry.folder(idOf(folder), true), idOf(info));
}

std::optional<Input> InputSource::fileInput(const std::string& path,
                                            const OutputName& output,
                                            std::shared_ptr<FolderOutputs> outputs,
                                            FileId inputId) {
    Input input;
    input.kind = Input::Kind::File;
    input.path = path;
    input.output = output.path;
    input.outputName = nameOf(output.path);
    // A case-blind disk takes "D.jpg" and "d.jpg" for one file: such names wait for each other.
    input.keys = {keyOf("in ", inputId),
                  keyOf("out ", outputs->folder(), asciiLower(input.outputName))};
    input.outputs = std::move(outputs);
    return input;
}

std::optional<Input> InputSource::enterFolder(const std::string& path) {
    DIR* folder = opendir(path.c_str());
    if (!folder) {
        return refused(Input::Kind::Failed, path,
                       std::string("cannot read the folder: ") + std::strerror(errno));
    }
    Level level;
    level.path = path;
    struct stat info {};
    int error = fstat(dirfd(folder), &info) != 0 ? errno : 0;
    if (error == 0 && isInsideAlready(idOf(info))) {
        closedir(folder);
        return refused(Input::Kind::Skipped, path, kFolderLoop);
    }
    for (errno = 0; error == 0;) {
        const dirent* entry = readdir(folder);
        if (!entry) {
            error = errno;
            break;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        level.entries.push_back({entry->d_name, entry->d_type, entry->d_ino});
    }
    closedir(folder);
    if (error != 0) {
        return refused(Input::Kind::Failed, path,
                       std::string("cannot read the folder: ") + std::strerror(error));
    }
    // std::string compares as unsigned bytes, so the order does not depend on the locale
    // or on the names' encoding.
    std::sort(level.entries.begin(), level.entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    level.outputs = m_registry.folder(idOf(info), moreNamesMayFollow());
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
    const Entry& entry = level.entries[level.next++];
    const std::string path = join(level.path, entry.name);
    unsigned char type = entry.type;
    if (type == DT_UNKNOWN) {
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0) return std::nullopt;  // gone since the listing
        type = S_ISDIR(info.st_mode)   ? DT_DIR
               : S_ISREG(info.st_mode) ? DT_REG
               : S_ISLNK(info.st_mode) ? DT_LNK
                                       : DT_UNKNOWN;
    }
    // A link to a folder is never entered, so that no walk loops or leaves its tree.
    if (type == DT_DIR) return enterFolder(path);
    if (type != DT_REG && type != DT_LNK) return std::nullopt;  // pipes, devices, sockets

    const OutputName output = outputNameOf(path, m_options, false);
    if (!output) return std::nullopt;  // other files in a folder are none of our business
    FileId inputId{level.outputs->folder().device, entry.inode};
    if (type == DT_LNK) {
        struct stat target {};
        if (stat(path.c_str(), &target) != 0 || !S_ISREG(target.st_mode)) return std::nullopt;
        if (!m_options.followLinks) {
            return refused(Input::Kind::Skipped, path,
                           "a symbolic link (add -L to follow links inside folders)");
        }
        inputId = idOf(target);
    }
    return fileInput(path, output, level.outputs, inputId);
}

}  // namespace kestrin::cli
