// Expanding the command line's paths, and walking folders for -r.
#include "inputs.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "convert.h"

namespace fs = std::filesystem;

namespace kestrin::cli {

namespace {

struct Entry {
    std::string name;
    bool isFolder;  // a real folder; a symbolic link to one is never entered, so no walk loops
    bool isFile;    // a regular file, also through a symbolic link
};

bool listFolder(const fs::path& folder, std::vector<Entry>& entries) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        std::error_code ignored;
        const bool isFolder = !it->is_symlink(ignored) && it->is_directory(ignored);
        const bool isFile = it->is_regular_file(ignored);
        entries.push_back({it->path().filename().native(), isFolder, isFile});
    }
    return !error;
}

void walk(const fs::path& folder, std::vector<Input>& inputs) {
    std::vector<Entry> entries;
    if (!listFolder(folder, entries)) {
        inputs.push_back({Input::Kind::UnreadableFolder, folder.native()});
        return;
    }
    // std::string compares as unsigned bytes, so the order does not depend on the locale
    // or on the names' encoding.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    for (const Entry& entry : entries) {
        const fs::path path = folder / entry.name;
        if (entry.isFolder) {
            walk(path, inputs);
        } else if (entry.isFile && droppedOutputName(path.native())) {
            inputs.push_back({Input::Kind::File, path.native()});
        }
    }
}

}  // namespace

std::vector<Input> collectInputs(const std::vector<std::string>& paths, bool recursive) {
    std::vector<Input> inputs;
    for (const std::string& path : paths) {
        std::error_code error;
        if (!fs::is_directory(path, error)) {
            inputs.push_back({Input::Kind::File, path});
        } else if (recursive) {
            walk(path, inputs);
        } else {
            inputs.push_back({Input::Kind::SkippedFolder, path});
        }
    }
    return inputs;
}

}  // namespace kestrin::cli
