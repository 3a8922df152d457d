// Names for the temporary files beside an output, alike on every platform.
#pragma once

#include <cstdint>
#include <string>

namespace kestrin::platform {

// ".kestrin-" and ten letters and digits, mixed from `seed` (what tells this process and moment
// apart) and a count of the names made so far. Not secret, only unlikely to be taken: the
// exclusive create is what keeps names apart.
std::string freshName(std::uint64_t seed);

// Whether `name` has that form: a temporary file or folder of a run, never an input.
bool isFreshName(const std::string& name);

}  // namespace kestrin::platform
