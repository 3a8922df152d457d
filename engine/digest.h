// A digest of the bytes that make up a PMP file, so that an output can later prove that what a
// restore would write is the file it was made from.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kestrin {

// The first 128 bits of SHA-256: EXIF's ImageUniqueID holds 128 bits, and an edit by accident
// or by a tool is all it must tell apart.
using PmpDigest = std::array<std::uint8_t, 16>;

// SHA-256 over bytes fed in any number of pieces.
class Sha256 {
  public:
    Sha256();
    void add(const std::uint8_t* bytes, std::size_t count);
    PmpDigest finish128();

  private:
    void compress(const std::uint8_t* block);

    std::array<std::uint32_t, 8> m_state;
    std::array<std::uint8_t, 64> m_block{};
    std::size_t m_filled = 0;
    std::uint64_t m_length = 0;  // bytes so far
};

}  // namespace kestrin
