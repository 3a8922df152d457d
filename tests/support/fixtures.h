// Small files and folders the engine tests build for themselves.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kestrin::test {

using Bytes = std::vector<std::uint8_t>;

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
  public:
    TempDir();
    // A folder of the given name inside `parent` (a small test disk, say); any leftover of
    // that name is removed first.
    TempDir(const std::filesystem::path& parent, const std::string& name);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The full path of a name inside the folder, as narrow text.
    std::string path(const std::string& name) const;
    const std::filesystem::path& root() const { return m_root; }

  private:
    std::filesystem::path m_root;
};

void writeFile(const std::string& path, const Bytes& bytes);
Bytes readFile(const std::string& path);
bool exists(const std::string& path);
// Names of everything in a folder, sorted.
std::vector<std::string> listFolder(const std::filesystem::path& folder);

// A PMP file's bytes: a 124-byte header with the two date records, then the body.
// Every other header byte gets a distinct value so that misplaced copies show.
Bytes makePmp(const Bytes& body,
              const Bytes& createdAt = {11, 2, 3, 4, 5, 6},
              const Bytes& modifiedAt = {11, 2, 3, 5, 5, 6});

// A body that looks like the start and end of a JPEG stream, of the given total length.
Bytes makeBody(std::size_t size);

// What the conversions must write for a PMP file, built from its bytes alone: the body; the
// comment trailer (FF FE 00 80 0A 03 and the 124 header bytes); the full output, body + trailer.
Bytes bodyOf(const Bytes& pmp);
Bytes trailerOf(const Bytes& pmp);
Bytes fullOutputOf(const Bytes& pmp);

// Seconds since 1970 of a UTC calendar time, computed without the platform's time zone.
std::int64_t utcSeconds(int year, int month, int day, int hour, int minute, int second);

}  // namespace kestrin::test
