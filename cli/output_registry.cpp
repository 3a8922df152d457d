// Recording outputs per folder, by name and by the written file's identity.
#include "output_registry.h"

#include "file_names.h"
#include "file_system_kinds.h"

namespace kestrin::cli {

namespace {

std::string indexKey(std::uint64_t index) {
    return std::string(reinterpret_cast<const char*>(&index), sizeof index);
}

}  // namespace

std::optional<std::string> FolderOutputs::earlierInput(const std::string& outputName,
                                                       std::optional<std::uint64_t> existingIndex) {
    std::optional<std::string> earlier;
    const std::string key = keyOf(outputName);
    m_byName.any(FingerprintIndex::of(key), [&](RecordFile::Place place) {
        std::optional<OutputRecord> record = m_records.at(place);
        if (!record || record->key != key) return false;
        earlier = std::move(record->input);
        return true;
    });
    if (earlier || !existingIndex || !m_namesIgnoreCase) return earlier;
    // Only a file already there can be a second name of an earlier output: the outputs written
    // since are looked at now, not each as it was written.
    for (const RecordFile::Place place : m_unlooked) {
        std::string error;
        const std::optional<OutputRecord> record = m_records.at(place);
        if (!record) continue;
        if (const std::optional<platform::FileFacts> info =
                platform::lookUp(record->written, true, error))
            m_byIndex.add(FingerprintIndex::of(indexKey(info->identity.index)), place);
    }
    m_unlooked.clear();
    m_byIndex.any(FingerprintIndex::of(indexKey(*existingIndex)), [&](RecordFile::Place place) {
        std::optional<OutputRecord> record = m_records.at(place);
        std::string error;
        // The file number is asked again: only the one of the very file written counts.
        const std::optional<platform::FileFacts> info =
            record ? platform::lookUp(record->written, true, error) : std::nullopt;
        if (!info || info->identity.index != *existingIndex) return false;
        earlier = std::move(record->input);
        return true;
    });
    return earlier;
}

void FolderOutputs::add(const std::string& outputName,
                        const std::string& writtenPath,
                        const std::string& inputPath) {
    const bool mayBeLookedAt = m_namesIgnoreCase && !writtenPath.empty();
    const std::string key = keyOf(outputName);
    const RecordFile::Place place =
        m_records.add({key, mayBeLookedAt ? writtenPath : std::string(), inputPath});
    m_byName.add(FingerprintIndex::of(key), place);
    if (mayBeLookedAt) m_unlooked.push_back(place);
}

std::string FolderOutputs::keyOf(const std::string& outputName) const {
    // As the disk compares them; its folding of letters beyond ASCII is its own.
    return m_namesIgnoreCase ? upperAscii(outputName) : outputName;
}

std::shared_ptr<FolderOutputs> OutputRegistry::folder(platform::Folder& folder,
                                                      bool keepForTheRun,
                                                      const std::string& knownName) {
    // Only the thread that lists the inputs calls this, but records are shared with workers.
    std::lock_guard<std::mutex> guard(m_lock);
    const std::optional<platform::FileIdentity>& id = folder.identity();
    if (id) {
        if (auto found = m_kept.find(*id); found != m_kept.end()) return found->second;
    }
    auto record = std::make_shared<FolderOutputs>(id.value_or(platform::FileIdentity{0, 0}),
                                                  namesIgnoreCaseIn(folder, knownName), m_records);
    // A folder the system does not tell apart from others keeps its record to itself.
    if (keepForTheRun && id) m_kept.emplace(*id, record);
    return record;
}

}  // namespace kestrin::cli
