// The things a run handles, one at a time, from the command line, a list of names, or a walk.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "convert.h"
#include "options.h"
#include "output_registry.h"
#include "platform/platform.h"

namespace kestrin::cli {

struct Input {
    enum class Kind {
        File,     // to convert (or restore): a name given, or one found in a folder
        Skipped,  // not ours to convert; `reason` says why
        Failed,   // cannot be taken at all; `reason` says why
    };
    Kind kind;
    // The name as the user gave it (or its folder, with the name found in it), for the report.
    std::string shown;
    std::string reason;
    // For a file: where its output goes, the record of outputs in that folder, and names
    // for what it touches (its input file, its output) that two inputs share exactly when
    // they must not run at the same time.
    std::string output;
    std::string shownOutput;
    std::string outputName;
    std::shared_ptr<FolderOutputs> outputs;
    std::shared_ptr<platform::Folder> folder;  // held since the input was found in it
    std::vector<std::string> keys;
    // The name the system is given, made whole, and how the file is opened: as the walk
    // listed it, or as the name given leads.
    platform::InputName name{std::string()};
};

// Why a walk passes over a link it was not told to follow.
extern const char* const kLinkNotFollowed;

// Hands out the inputs in order: each name as given (on Windows a name with wildcards as the
// files it matches, in order of their names), and with -r each folder's entries in byte order
// of their names, depth first. The walk holds one sorted listing per folder level
// that it is inside, never the whole tree.
class InputSource {
  public:
    InputSource(const Options& options, OutputRegistry& registry);
    ~InputSource();
    InputSource(const InputSource&) = delete;
    InputSource& operator=(const InputSource&) = delete;

    // The next input, or none at the end.
    std::optional<Input> next();

  private:
    struct Level;

    std::optional<std::string> nextName();
    std::optional<std::string> nextListedName();
    bool openList();
    int listUnit();
    std::optional<Input> named(const std::string& shown);
    std::optional<Input> enterFolder(std::unique_ptr<platform::Folder> folder,
                                     const std::string& path,
                                     const std::string& shown);
    bool isInsideAlready(platform::FileIdentity folder) const;
    std::optional<Input> fromWalk();
    std::optional<Input> fileInput(const std::string& path,
                                   const std::string& shown,
                                   const OutputName& output,
                                   std::shared_ptr<platform::Folder> folder,
                                   std::shared_ptr<FolderOutputs> outputs,
                                   platform::FileIdentity input);
    bool moreNamesMayFollow() const;

    const Options& m_options;
    OutputRegistry& m_registry;
    std::size_t m_nextPath = 0;
    std::vector<std::string> m_matches;  // of the last pattern given
    std::size_t m_nextMatch = 0;
    std::FILE* m_list = nullptr;  // --files-from
    bool m_listIsUtf16 = false;
    std::string m_listHead;  // the bytes read to look for a byte-order mark, yet to be taken
    std::size_t m_listHeadTaken = 0;
    bool m_listFailed = false;
    int m_listError = 0;
    std::vector<Level> m_walk;
    // The folder of the last name given, held, and the record of its outputs.
    std::string m_namedFolderPath;
    std::shared_ptr<platform::Folder> m_namedFolder;
    std::shared_ptr<FolderOutputs> m_namedOutputs;
};

}  // namespace kestrin::cli
