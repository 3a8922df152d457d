// The digest of a PMP file as it stands, or as the pieces of a held file would make it again.
#pragma once

#include <vector>

#include "digest.h"
#include "write_beside.h"

namespace kestrin {

// The digest of the file that `pieces` make of the held input, read a buffer at a time.
ConversionResult digestOf(platform::InputFile& input,
                          const std::vector<OutputPiece>& pieces,
                          PmpDigest& digest);

}  // namespace kestrin
