// Helpers shared by the fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// A file path private to this process, in a memory-backed folder when there
// is one; the file is rewritten for every input.
const std::string& scratch_path(const char* suffix);
void write_bytes(const std::string& path, const std::uint8_t* data, std::size_t size);

}  // namespace fuzz
