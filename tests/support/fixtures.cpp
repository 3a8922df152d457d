// Small files and folders the engine tests build for themselves.
#include "fixtures.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kestrin::test {

namespace fs = std::filesystem;

// Makes the folders and byte strings that tests feed in and compare against. A TempDir owns its
// folder from construction to destruction. makePmp joins a 124-byte header and a body, bodyOf and
// trailerOf take the same bytes apart again, and fullOutputOf puts those pieces in output order,
// so the expected bytes come from the input without running a conversion. The header length must
// stay the same in all of these.
TempDir::TempDir() {
    // The counter keeps apart two folders made at the same clock reading.
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    m_root = fs::temp_directory_path() /
             ("kestrin-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    fs::create_directories(m_root);
}

TempDir::TempDir(const fs::path& parent, const std::string& name) : m_root(parent / name) {
    fs::remove_all(m_root);
    fs::create_directories(m_root);
}

TempDir::~TempDir() {
    // Passed to the calls below so that a failed permission change or removal does not throw out
    // of the destructor.
    std::error_code ignored;
    // Tests may leave read-only files behind; make them removable first.
    for (auto& entry : fs::recursive_directory_iterator(m_root, ignored)) {
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(m_root, ignored);
}

std::string TempDir::path(const std::string& name) const {
    return (m_root / name).string();
}

void writeFile(const std::string& path, const Bytes& bytes) {
    // Binary mode keeps Windows from turning each 0x0A byte into two bytes.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write fixture " + path);
}

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    // Stream buffer iterators take the bytes as they are, without skipping whitespace; an empty
    // file gives an empty vector.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool exists(const std::string& path) {
    std::error_code ignored;
    return fs::exists(path, ignored);
}

std::vector<std::string> listFolder(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no specified order, so sorting is what makes the result comparable.
    std::sort(names.begin(), names.end());
    return names;
}

Bytes makePmp(const Bytes& body, const Bytes& createdAt, const Bytes& modifiedAt) {
    Bytes file(124);
    // The values run from 0x80 to 0xFB, so none repeats or wraps.
    for (std::size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<std::uint8_t>(0x80 + i);
    // Offsets 76 and 84 leave 8 bytes for the first record; the second is copied later and would
    // overwrite anything longer.
    std::copy(createdAt.begin(), createdAt.end(), file.begin() + 76);
    std::copy(modifiedAt.begin(), modifiedAt.end(), file.begin() + 84);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

Bytes makeBody(std::size_t size) {
    Bytes body(size);
    // The pattern starts 3, 10, 17 and repeats only after 256 bytes, so shifted or lost data shows
    // up in a comparison.
    for (std::size_t i = 0; i < size; ++i)
        body[i] = static_cast<std::uint8_t>(i * 7 + 3);
    // Below 4 bytes the two markers would overlap or not fit, so the plain pattern stays; at
    // exactly 4 the body is FF D8 FF D9.
    if (size >= 4) {
        body[0] = 0xFF;
        body[1] = 0xD8;
        body[size - 2] = 0xFF;
        body[size - 1] = 0xD9;
    }
    return body;
}

// Needs at least 124 bytes; exactly 124 gives an empty body.
Bytes bodyOf(const Bytes& pmp) {
    return Bytes(pmp.begin() + 124, pmp.end());
}

Bytes trailerOf(const Bytes& pmp) {
    // FF FE opens a JPEG comment segment, whose big-endian length counts itself: 2 length bytes +
    // 0A 03 + 124 header bytes = 128 = 0x0080.
    Bytes trailer = {0xFF, 0xFE, 0x00, 0x80, 0x0A, 0x03};
    trailer.insert(trailer.end(), pmp.begin(), pmp.begin() + 124);
    return trailer;
}

Bytes fullOutputOf(const Bytes& pmp) {
    Bytes out = bodyOf(pmp);
    const Bytes trailer = trailerOf(pmp);
    out.insert(out.end(), trailer.begin(), trailer.end());
    return out;
}

std::int64_t utcSeconds(int year, int month, int day, int hour, int minute, int second) {
    // Days from civil date, proleptic Gregorian (H. Hinnant's algorithm).
    year -= month <= 2;
    // Years start in March here, so a leap day falls last. For 1970-01-01 the year becomes 1969:
    // era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 = 0 days.
    const int era = (year >= 0 ? year : year - 399) / 400;
    const int yoe = year - era * 400;
    const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const std::int64_t days = static_cast<std::int64_t>(era) * 146097 + doe - 719468;
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

}  // namespace kestrin::test
