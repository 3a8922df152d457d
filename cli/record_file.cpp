// Records as three lengths and their bytes, each record starting on a multiple of 8 bytes, so
// that a place fits in few bits.
#include "record_file.h"

#include <cstring>

namespace kestrin::cli {

namespace {

// The newest records held in memory before they go to the file together.
constexpr std::size_t kHeldInMemory = 64 * 1024;
constexpr std::size_t kAlignment = 8;
constexpr std::uint64_t kMostBytes = (std::uint64_t{1} << 32) * kAlignment;
// Far more than the records of every input a run has under way at once (a few thousand, of at
// most a few pages each).
constexpr std::uint64_t kRoomForThoseUnderWay = std::uint64_t{256} << 20;

using Lengths = std::uint32_t[3];

}  // namespace

bool RecordFile::full() const {
    return m_spilled + m_newest.size() > kMostBytes - kRoomForThoseUnderWay;
}

RecordFile::Place RecordFile::add(const OutputRecord& record) {
    // Room for the records that fill it once: never more than the records need.
    if (m_newest.capacity() == 0) m_newest.reserve(kHeldInMemory + 4096);
    const std::uint64_t offset = m_spilled + m_newest.size();
    const Lengths lengths = {static_cast<std::uint32_t>(record.key.size()),
                             static_cast<std::uint32_t>(record.written.size()),
                             static_cast<std::uint32_t>(record.input.size())};
    const auto put = [&](const void* bytes, std::size_t count) {
        const char* from = static_cast<const char*>(bytes);
        m_newest.insert(m_newest.end(), from, from + count);
    };
    put(lengths, sizeof lengths);
    put(record.key.data(), record.key.size());
    put(record.written.data(), record.written.size());
    put(record.input.data(), record.input.size());
    m_newest.resize((m_newest.size() + kAlignment - 1) / kAlignment * kAlignment);
    if (m_newest.size() >= kHeldInMemory) spill();
    return static_cast<Place>(offset / kAlignment);
}

void RecordFile::spill() {
    if (m_fileFailed) return;
    if (!m_file) m_file = std::make_unique<platform::ScratchFile>();
    if (!m_file->isOpen() || !m_file->writeAt(m_spilled, m_newest.data(), m_newest.size())) {
        m_fileFailed = true;
        return;
    }
    m_spilled += m_newest.size();
    m_newest.clear();
}

std::optional<OutputRecord> RecordFile::at(Place place) {
    std::uint64_t offset = std::uint64_t{place} * kAlignment;
    const auto get = [&](void* bytes, std::size_t count) {
        if (offset >= m_spilled) {
            std::memcpy(bytes, m_newest.data() + (offset - m_spilled), count);
        } else if (!m_file->readAt(offset, bytes, count)) {
            return false;
        }
        offset += count;
        return true;
    };
    Lengths lengths;
    if (!get(lengths, sizeof lengths)) return std::nullopt;
    OutputRecord record;
    for (auto [field, length] :
         {std::pair{&record.key, lengths[0]}, std::pair{&record.written, lengths[1]},
          std::pair{&record.input, lengths[2]}}) {
        field->resize(length);
        if (!get(field->data(), length)) return std::nullopt;
    }
    return record;
}

}  // namespace kestrin::cli
