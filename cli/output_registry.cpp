// Recording outputs per folder, by name and by the written file's identity.
#include "output_registry.h"

#include "file_names.h"
#include "file_system_kinds.h"
#include "platform/platform.h"

namespace kestrin::cli {

const std::string* FolderOutputs::earlierInput(const std::string& outputName,
                                               std::optional<std::uint64_t> existingInode) {
    if (auto found = m_byName.find(keyOf(outputName)); found != m_byName.end())
        return &found->second;
    if (!existingInode) return nullptr;
    // Only a file already there can be a second name of an earlier output: the outputs written
    // since are looked at now, not each as it was written.
    for (const auto& [outputPath, inputPath] : m_unlooked) {
        std::string error;
        if (const std::optional<platform::FileFacts> info =
                platform::lookUp(outputPath, true, error))
            m_byInode.emplace(info->identity.index, inputPath);
    }
    m_unlooked.clear();
    if (auto found = m_byInode.find(*existingInode); found != m_byInode.end())
        return &found->second;
    return nullptr;
}

void FolderOutputs::add(const std::string& outputName,
                        const std::string& writtenPath,
                        const std::string& inputPath) {
    m_byName.emplace(keyOf(outputName), inputPath);
    if (!writtenPath.empty()) m_unlooked.emplace_back(writtenPath, inputPath);
}

std::string FolderOutputs::keyOf(const std::string& outputName) const {
    // As the disk compares them; its folding of letters beyond ASCII is its own.
    return m_namesIgnoreCase ? upperAscii(outputName) : outputName;
}

std::shared_ptr<FolderOutputs> OutputRegistry::folder(FileId id,
                                                      bool keepForTheRun,
                                                      const std::string& path,
                                                      const std::string& knownName) {
    // Only the thread that lists the inputs calls this, but records are shared with workers.
    std::lock_guard<std::mutex> guard(m_lock);
    if (auto found = m_kept.find(id); found != m_kept.end()) return found->second;
    auto record = std::make_shared<FolderOutputs>(id, namesIgnoreCaseAt(path, knownName));
    if (keepForTheRun) m_kept.emplace(id, record);
    return record;
}

}  // namespace kestrin::cli
