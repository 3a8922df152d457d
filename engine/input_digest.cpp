// Digests read through the held input, never more than a buffer of it at once.
#include "input_digest.h"

#include "stop_request.h"

namespace kestrin {

// The pieces are hashed in list order as one stream, so their order decides the result. `digest`
// is assigned only at the end: a stop or a failed read returns early and leaves it as the caller
// had it.
ConversionResult digestOf(platform::InputFile& input,
                          const std::vector<OutputPiece>& pieces,
                          PmpDigest& digest) {
    Sha256 sha;
    std::vector<std::uint8_t> buffer(platform::OutputFile::kCopyPiece);
    for (const OutputPiece& piece : pieces) {
        // A piece with `bytes` is hashed from memory and its offset ignored; without, it is a
        // range of the input.
        if (piece.bytes) {
            sha.add(piece.bytes, static_cast<std::size_t>(piece.size));
            continue;
        }
        for (std::uint64_t done = 0; done < piece.size;) {
            if (stopRequested()) return {Outcome::Stopped, {}};
            const std::uint64_t left = piece.size - done;
            // Narrowed only once known to be smaller than the buffer, so a 64-bit remainder is
            // never cut short. A piece of two and a half buffers takes three reads, the last of
            // half a buffer.
            const std::size_t count =
                left < buffer.size() ? static_cast<std::size_t>(left) : buffer.size();
            const ConversionResult read =
                readExactly(input, piece.offset + done, buffer.data(), count);
            if (!read.ok()) return read;
            sha.add(buffer.data(), count);
            done += count;
        }
    }
    digest = sha.finish128();
    return {};
}

}  // namespace kestrin
